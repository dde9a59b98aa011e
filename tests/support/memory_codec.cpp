#include "tests/support/memory_codec.h"

#include <gtest/gtest.h>

#include "codec/encoder.h"

namespace zum::testing {

Bytes compressed(const Bytes& input) {
    std::uint32_t size = 0;
    HeapBytes stream = compressBytes(input, size);
    EXPECT_TRUE(stream);
    return stream ? Bytes(stream.get(), stream.get() + size) : Bytes{};
}

}  // namespace zum::testing
