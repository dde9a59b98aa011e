#pragma once
// The byte-at-a-time decoder: every match copied one byte after the other,
// every bound tested at every byte. Slow and obviously right, it is the oracle
// the real decoder is compared with.

#include <cstdint>
#include <optional>
#include <vector>

namespace zum::testing {

// The bytes the stream stands for, or nothing where the real decoder gives
// null: a stream shorter than its header, an item cut off by the stream's end,
// a match reaching before the first byte, or a stream used up before its
// declared size.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> expandSimply(const std::uint8_t* stream,
                                                                    std::uint32_t streamSize);

}  // namespace zum::testing
