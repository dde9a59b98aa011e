#pragma once
// The encoder restated plainly, for the round-trip target: each earlier
// position with the same first three bytes, nearest first; the longest match
// wins, ties to the nearest, and the search stops at the first of 18 bytes.

#include <cstdint>
#include <vector>

namespace zum::fuzz {

// The whole ZUM stream of input.
[[nodiscard]] std::vector<std::uint8_t> plainEncode(const std::vector<std::uint8_t>& input);

}  // namespace zum::fuzz
