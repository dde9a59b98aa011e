#pragma once
// The codec in memory, for tests that compare streams and sources.

#include <cstdint>
#include <vector>

#include "base/byte_stream.h"
#include "base/shell.h"
#include "tests/support/memory_compress.h"
#include "tests/support/memory_stream.h"

namespace zum::testing {

using Bytes = std::vector<std::uint8_t>;

// The ZUM stream of input, coded on one thread; empty (and a failed
// expectation) when memory cannot be had.
Bytes compressed(const Bytes& input);

// A source that hands out at most `most` bytes per read, as a pipe or a
// slow disk might.
struct Trickle {
    MemoryReader reader;
    std::uint32_t most = 1;
    static std::uint32_t read(void* context, std::uint8_t* out, std::uint32_t size, Outcome& why) noexcept {
        auto& self = *static_cast<Trickle*>(context);
        return sourceOf(self.reader).read(&self.reader, out, size < self.most ? size : self.most, why);
    }
};

}  // namespace zum::testing

namespace zum {

// The stream of the file at path in memory, through the batch's file form
// with a context of its own on threads: the output, with room for the bound
// of the length the file has now, first, then the context, the stream and
// the shrink, as compressBytes. Null, packedSize as it was, when the file
// cannot be compressed or memory cannot be had.
[[nodiscard]] HeapBytes compressFile(const char* path, std::uint32_t& packedSize, StatusPanel status,
                                     std::uint32_t threads = 1);

}  // namespace zum
