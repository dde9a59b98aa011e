#include "tests/support/memory_codec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "batch/file_compress.h"
#include "codec/encoder.h"
#include "codec/stream_format.h"
#include "tests/support/memory_stream.h"

namespace zum::testing {

Bytes compressed(const Bytes& input) {
    std::uint32_t size = 0;
    HeapBytes stream = compressBytes(input, size);
    EXPECT_TRUE(stream);
    return stream ? Bytes(stream.get(), stream.get() + size) : Bytes{};
}

}  // namespace zum::testing

namespace zum {

HeapBytes compressFile(const char* path, std::uint32_t& packedSize, StatusPanel status, std::uint32_t threads) {
    // Measured here without the file form's measuring, so that a test's hook
    // on that runs once, as the file form measures.
    std::error_code ec;
    const std::uintmax_t length = std::filesystem::file_size(path, ec);
    std::uint32_t bound = 0;
    MemoryWriter writer;
    // A length that cannot be read or is too large is no failure yet: the writer just starts
    // without room, and compressFileTo decides.
    if (!ec && length <= kLargestInput && streamBound(static_cast<std::uint32_t>(length), bound)) {
        writer.bytes = allocateBytes(bound);
        if (!writer.bytes) return nullptr;
        writer.capacity = bound;
    }
    EncoderContextPtr context = createEncoderContext(threads);
    if (!context) return nullptr;
    std::uint64_t streamLength = 0;
    // Both checks are needed, since the writer records its own failure apart from the outcome.
    // packedSize is set only after them.
    if (!compressFileTo(*context, path, sinkOf(writer), streamLength, &status).ok() || writer.failed) return nullptr;
    (void)resizeBytes(writer.bytes, writer.size);
    packedSize = writer.size;
    // The move is written out because a member, unlike a local variable, is not moved implicitly
    // on return.
    return std::move(writer.bytes);
}

}  // namespace zum
