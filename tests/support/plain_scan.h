#pragma once
// The plain nearest-first scan of the window and a greedy coder built on it:
// slow, obviously right, kept as the oracle that the indexed match finder and
// the encoder are compared with.

#include <cstdint>
#include <span>
#include <vector>

#include "codec/match_finder.h"

namespace zum::testing {

// The match at pos (pos + 3 <= input.size()), found by testing every distance
// from 1 to min(pos, 4096) in order.
[[nodiscard]] Match plainScanMatch(std::span<const std::uint8_t> input, std::uint32_t pos) noexcept;

// The whole stream of input, coded greedily with plainScanMatch.
[[nodiscard]] std::vector<std::uint8_t> plainScanCompress(std::span<const std::uint8_t> input);

}  // namespace zum::testing
