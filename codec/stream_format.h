#pragma once
// Constants of the ZUM stream (docs/FORMATS.md) and its size bound.

#include <cstdint>

namespace zum {

inline constexpr std::uint32_t kWindowSize = 4096;  // farthest match distance
inline constexpr std::uint32_t kMinMatch = 3;
inline constexpr std::uint32_t kMaxMatch = 18;
inline constexpr std::uint32_t kHeaderSize = 7;     // length field and three leading bytes
inline constexpr std::uint32_t kGroupItems = 8;     // items per flag byte

// The longest stream the encoder writes for size data bytes: every item a
// literal. Computed in 64 bits; false when it does not fit in 32 bits, which
// callers treat as a failed allocation.
[[nodiscard]] constexpr bool streamBound(std::uint32_t size, std::uint32_t& bound) noexcept {
    if (size < kMinMatch) {
        bound = kHeaderSize;
        return true;
    }
    const std::uint64_t n = size;
    const std::uint64_t b = n + 4 + (n + 4) / 8;
    if (b > 0xFFFFFFFFull) return false;
    bound = static_cast<std::uint32_t>(b);
    return true;
}

namespace detail {
constexpr std::uint32_t boundOf(std::uint32_t size) {
    std::uint32_t b = 0;
    return streamBound(size, b) ? b : 0;
}
}  // namespace detail
static_assert(detail::boundOf(0) == 7 && detail::boundOf(2) == 7 && detail::boundOf(3) == 7);
static_assert(detail::boundOf(11) == 16);  // 0123456789A: no repeats, exactly the bound
static_assert(detail::boundOf(0xFFFFFFFFu) == 0);

}  // namespace zum
