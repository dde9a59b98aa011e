#pragma once
// The simple decoder: the format read back item by item, written out again
// from the format alone, with its own bit layout and no call into codec/,
// every bound tested where an item is read. Slow and obviously right, it is
// the oracle that says which streams are broken and why, in the tests, the
// fuzz targets and the benchmark.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/outcome.h"

namespace zum::testing {

struct SimpleExpansion {
    Fault fault = Fault::none;        // why the stream is broken, as the real decoder says it
    std::vector<std::uint8_t> bytes;  // the bytes it stands for, when it is whole

    [[nodiscard]] bool ok() const noexcept { return fault == Fault::none; }
};

// The stream's bytes, or the reason it is broken: shorter than its header
// (shortHeader), declaring more than its bytes can stand for
// (impossibleSize), an item cut off by its end (itemPastEnd), a match
// reaching before the first byte (distanceTooFar), or used up before its
// declared size (endedEarly).
[[nodiscard]] SimpleExpansion expandSimply(const std::uint8_t* stream, std::size_t streamSize);

// The most data bytes a stream of streamSize bytes can stand for, walked
// group by group as the format lays them out: the three leading bytes, then
// as many matches of 18 as two bytes each allow, a lone last byte a literal.
[[nodiscard]] std::uint64_t mostProducibleSimply(std::uint64_t streamSize) noexcept;

}  // namespace zum::testing
