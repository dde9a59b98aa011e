#pragma once
// Constants of the ZUM stream (docs/FORMATS.md) and its size bound.

#include <cstdint>
#include <cstring>

namespace zum {

inline constexpr std::uint32_t kWindowSize = 4096;  // farthest match distance
inline constexpr std::uint32_t kMinMatch = 3;
inline constexpr std::uint32_t kMaxMatch = 18;
inline constexpr std::uint32_t kGroupItems = 8;  // items per flag byte

// The header: the length field at kLengthFieldAt, then the first kMinMatch
// data bytes, as they are, at kLeadingBytesAt.
inline constexpr std::uint32_t kLengthFieldAt = 0;
inline constexpr std::uint32_t kLengthFieldSize = 4;
inline constexpr std::uint32_t kLeadingBytesAt = kLengthFieldAt + kLengthFieldSize;
inline constexpr std::uint32_t kHeaderSize = kLeadingBytesAt + kMinMatch;
static_assert(kHeaderSize == 7);

// The most bytes a group takes: its flag byte and kGroupItems matches of two
// bytes each.
inline constexpr std::uint32_t kLargestGroup = 1 + 2 * kGroupItems;
static_assert(kLargestGroup == 17);

// The header's length field: the declared size, little-endian. The one
// reading and the one writing of it.
[[nodiscard]] constexpr std::uint32_t lengthFieldOf(const std::uint8_t* header) noexcept {
    const std::uint8_t* const field = header + kLengthFieldAt;
    return static_cast<std::uint32_t>(field[0]) | static_cast<std::uint32_t>(field[1]) << 8 |
           static_cast<std::uint32_t>(field[2]) << 16 | static_cast<std::uint32_t>(field[3]) << 24;
}
constexpr void storeLengthField(std::uint8_t* header, std::uint32_t declared) noexcept {
    std::uint8_t* const field = header + kLengthFieldAt;
    for (std::uint32_t i = 0; i < kLengthFieldSize; ++i) field[i] = static_cast<std::uint8_t>(declared >> 8 * i);
}

// The whole header: the length field and the leading bytes, of which a file
// of fewer than kMinMatch bytes has only available, the rest zeros; nothing
// is read beyond them.
constexpr void writeHeader(std::uint8_t* out, std::uint32_t declared, const std::uint8_t* first,
                           std::uint32_t available) noexcept {
    storeLengthField(out, declared);
    for (std::uint32_t i = 0; i < kMinMatch; ++i) out[kLeadingBytesAt + i] = i < available ? first[i] : 0;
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
static_assert(detail::encodes(1, 3, 0x00, 0x00));      // the nearest and shortest
static_assert(detail::encodes(4096, 18, 0xFF, 0xFF));  // the farthest and longest
static_assert(detail::encodes(1, 18, 0x00, 0xF0) && detail::encodes(4096, 3, 0xFF, 0x0F));
static_assert(detail::encodes(0x234, 7, 0x33, 0x42));  // distance - 1 = 0x233, length - 3 = 4
static_assert(detail::encodes(257, 3, 0x00, 0x01));    // the distance's ninth bit in the second byte
static_assert(matchFlag(0x81, 0) == 1 && matchFlag(0x81, 1) == 0 && matchFlag(0x81, 7) == 1);
static_assert(matchBit(0) == 0x01 && matchBit(7) == 0x80);

// The groups of a stream, written at out from length on: each its flag byte,
// then its items, item j a match when bit j is set. Every encoder path
// writes its groups through these, so that the layout is written once; a
// caller keeps the writer in a local (its fields then live in registers) and
// may leave a group open between calls, its flags stored by endGroup.
struct GroupWriter {
    std::uint8_t* out;
    std::uint32_t length;      // bytes written at out
    std::uint32_t flagAt = 0;  // the open group's flag byte
    std::uint32_t flags = 0;   // the open group's flags so far
};

[[gnu::always_inline]] inline void beginGroup(GroupWriter& w) noexcept {
    w.flagAt = w.length++;
    w.flags = 0;
}

// Stores the open group's flags; the group may take more items after.
[[gnu::always_inline]] inline void endGroup(GroupWriter& w) noexcept {
    w.out[w.flagAt] = static_cast<std::uint8_t>(w.flags);
}

[[gnu::always_inline]] inline void putLiteral(GroupWriter& w, std::uint8_t byte) noexcept { w.out[w.length++] = byte; }

// Item j of the open group, a match.
[[gnu::always_inline]] inline void putMatch(GroupWriter& w, std::uint32_t j, std::uint32_t distance,
                                            std::uint32_t length) noexcept {
    const MatchBytes b = matchBytes(distance, length);
    w.flags |= matchBit(j);
    w.out[w.length] = b.first;
    w.out[w.length + 1] = b.second;
    w.length += 2;
}

// A literal's byte, or a match's two, with one store pattern and no branch:
// a literal's byte is its value, as the first byte of a match of distance
// value + 1, and its second byte is stored too, for the next item to
// overwrite (one byte of room past the last item). 1 for a match, else 0.
[[gnu::always_inline]] inline std::uint32_t storeItem(std::uint8_t* at, std::uint32_t value,
                                                      std::uint32_t length) noexcept {
    const std::uint32_t match = length > 1 ? 1 : 0;
    const MatchBytes b = matchBytes(value + 1 - match, length);
    at[0] = b.first;
    at[1] = b.second;
    return match;
}

// Item j of the open group: a literal (length 1, value its byte) or a match
// (value its distance), stored as storeItem stores it.
[[gnu::always_inline]] inline void putItem(GroupWriter& w, std::uint32_t j, std::uint32_t value,
                                           std::uint32_t length) noexcept {
    const std::uint32_t match = storeItem(w.out + w.length, value, length);
    w.flags |= match << j;
    w.length += 1 + match;
}

// Item j of the open group already in its bytes: a match's two at bytes, or
// a literal's one.
[[gnu::always_inline]] inline void putStoredItem(GroupWriter& w, std::uint32_t j, const std::uint8_t* bytes,
                                                 std::uint32_t match) noexcept {
    w.flags |= match << j;
    w.out[w.length] = bytes[0];
    if (match != 0) w.out[w.length + 1] = bytes[1];
    w.length += 1 + match;
}

// A whole group of items already in their bytes, size of them after the
// flag byte flags; 2 * kGroupItems bytes are copied, so that many must be
// readable at bytes and writable after the flag byte.
[[gnu::always_inline]] inline void putStoredGroup(GroupWriter& w, std::uint32_t flags, const std::uint8_t* bytes,
                                                  std::uint32_t size) noexcept {
    w.out[w.length] = static_cast<std::uint8_t>(flags);
    std::memcpy(w.out + w.length + 1, bytes, 2 * kGroupItems);
    w.length += 1 + size;
}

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
