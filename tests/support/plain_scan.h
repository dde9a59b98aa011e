#pragma once
// The plain encoder: the format's greedy coder written out again from the
// format alone, with its own bit layout and no call into codec/, so that a
// wrong layout or bound in the codec is not shared by its check. Slow and
// obviously right, it is the oracle the match finder and every encoder path
// are compared with, in the tests, the fuzz targets and the benchmark.

#include <cstdint>
#include <span>
#include <vector>

namespace zum::testing {

// A match of the format: 3 to 18 bytes from 1 to 4096 back; length 0 for none.
struct PlainMatch {
    std::uint32_t length = 0;
    std::uint32_t distance = 0;
};

// The match at pos (pos + 3 <= input.size()), found by testing every distance
// from 1 to min(pos, 4096) in order: the longest, ties to the nearest.
[[nodiscard]] PlainMatch plainScanMatch(std::span<const std::uint8_t> input, std::uint32_t pos) noexcept;

// How plainScanCompress finds each match: every distance in turn
// (plainScanMatch), or the same answer through a chain of the earlier
// positions with the same first three bytes, nearest first, which is fast
// enough for a fuzzer's every input.
enum class PlainSearch : std::uint8_t { everyDistance, chains };

// The whole stream of input, coded greedily.
[[nodiscard]] std::vector<std::uint8_t> plainScanCompress(std::span<const std::uint8_t> input,
                                                          PlainSearch search = PlainSearch::everyDistance);

}  // namespace zum::testing
