#pragma once
// The codec in memory, for tests that compare streams and sources.

#include <cstdint>
#include <vector>

#include "base/byte_stream.h"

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
    static std::uint32_t read(void* context, std::uint8_t* out, std::uint32_t size, bool& failed) noexcept {
        auto& self = *static_cast<Trickle*>(context);
        return sourceOf(self.reader).read(&self.reader, out, size < self.most ? size : self.most, failed);
    }
};

}  // namespace zum::testing
