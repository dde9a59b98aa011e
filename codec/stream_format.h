#pragma once
// Constants of the ZUM stream (docs/FORMATS.md) and its size bound.

#include <cstdint>

namespace zum {

inline constexpr std::uint32_t kWindowSize = 4096;  // farthest match distance
inline constexpr std::uint32_t kMinMatch = 3;
inline constexpr std::uint32_t kMaxMatch = 18;
inline constexpr std::uint32_t kHeaderSize = 7;     // length field and three leading bytes
inline constexpr std::uint32_t kGroupItems = 8;     // items per flag byte

// The header's length field: the declared size, little-endian, in its first
// four bytes.
[[nodiscard]] constexpr std::uint32_t lengthFieldOf(const std::uint8_t* header) noexcept {
    return static_cast<std::uint32_t>(header[0]) | static_cast<std::uint32_t>(header[1]) << 8 |
           static_cast<std::uint32_t>(header[2]) << 16 | static_cast<std::uint32_t>(header[3]) << 24;
}
constexpr void storeLengthField(std::uint8_t* header, std::uint32_t declared) noexcept {
    header[0] = static_cast<std::uint8_t>(declared);
    header[1] = static_cast<std::uint8_t>(declared >> 8);
    header[2] = static_cast<std::uint8_t>(declared >> 16);
    header[3] = static_cast<std::uint8_t>(declared >> 24);
}

// An item is a literal, its one byte, or a match of kMinMatch to kMaxMatch
// bytes from 1 to kWindowSize back, two bytes: the low eight bits of
// distance - 1, then length - kMinMatch above its high four bits. Bit j of a
// group's flag byte is set when its item j is a match. Forced inline: these
// sit in the coders' hot loops, where a call would cost more than the item.
struct MatchBytes {
    std::uint8_t first;
    std::uint8_t second;
};

// Outside the ranges the bytes carry only the bits that fit: the threaded
// packers store a literal's second byte too, and overwrite it.
[[gnu::always_inline]] constexpr MatchBytes matchBytes(std::uint32_t distance, std::uint32_t length) noexcept {
    const std::uint32_t d = distance - 1;
    return MatchBytes{static_cast<std::uint8_t>(d), static_cast<std::uint8_t>((length - kMinMatch) << 4 | d >> 8)};
}

struct MatchFields {
    std::uint32_t distance;
    std::uint32_t length;
};

// From a match's two bytes, each read as a value below 256.
[[gnu::always_inline]] constexpr MatchFields matchFields(std::uint32_t first, std::uint32_t second) noexcept {
    return MatchFields{first + 256 * (second & 0x0F) + 1, (second >> 4) + kMinMatch};
}

// 1 when item j of the group of flags is a match, else 0.
[[gnu::always_inline]] constexpr std::uint32_t matchFlag(std::uint32_t flags, std::uint32_t j) noexcept {
    return flags >> j & 1u;
}

// The flag bit that marks item j a match.
[[gnu::always_inline]] constexpr std::uint32_t matchBit(std::uint32_t j) noexcept { return 1u << j; }

namespace detail {
constexpr bool encodes(std::uint32_t distance, std::uint32_t length, std::uint8_t first, std::uint8_t second) {
    const MatchBytes b = matchBytes(distance, length);
    const MatchFields f = matchFields(b.first, b.second);
    return b.first == first && b.second == second && f.distance == distance && f.length == length;
}
}  // namespace detail
static_assert(detail::encodes(1, 3, 0x00, 0x00));           // the nearest and shortest
static_assert(detail::encodes(4096, 18, 0xFF, 0xFF));       // the farthest and longest
static_assert(detail::encodes(1, 18, 0x00, 0xF0) && detail::encodes(4096, 3, 0xFF, 0x0F));
static_assert(detail::encodes(0x234, 7, 0x33, 0x42));       // distance - 1 = 0x233, length - 3 = 4
static_assert(detail::encodes(257, 3, 0x00, 0x01));         // the distance's ninth bit in the second byte
static_assert(matchFlag(0x81, 0) == 1 && matchFlag(0x81, 1) == 0 && matchFlag(0x81, 7) == 1);
static_assert(matchBit(0) == 0x01 && matchBit(7) == 0x80);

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
