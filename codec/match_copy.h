#pragma once
// The decoder's copies of a match's bytes: whole words where the buffer has
// room past the match, with the result of a copy one byte at a time.

#include <cstdint>
#include <cstring>

#include "codec/stream_format.h"

namespace zum::match_copy {

// kPhase.of[distance][k] is k % distance, for the periods shorter than a word,
// and kPhase.step[distance] the whole periods in a word: a division costs
// more than the copy.
struct PhaseTable {
    std::uint8_t of[8][8] = {};
    std::uint8_t step[8] = {};
};
constexpr PhaseTable makePhaseTable() {
    PhaseTable table;
    for (std::uint32_t distance = 1; distance < 8; ++distance) {
        for (std::uint32_t k = 0; k < 8; ++k) table.of[distance][k] = static_cast<std::uint8_t>(k % distance);
        table.step[distance] = static_cast<std::uint8_t>(8 - 8 % distance);
    }
    return table;
}
constexpr PhaseTable kPhase = makePhaseTable();

// The most copyMatch writes past its start, and the fast loop's copies:
// two 16-byte words (a pattern's three words end at 2 * step + 8 <= 24).
constexpr std::uint32_t kCopyWord = 16;
constexpr std::uint32_t kCopyReach = 2 * kCopyWord;
static_assert(kCopyReach >= kMaxMatch && kCopyReach >= 3 * 8);

// Copies count (<= 18) bytes to dst from distance back (inside dst's
// buffer) so that the result is the one of copying them one at a time from
// the lowest position up: when distance < count the copy repeats the bytes
// it has just produced, which a plain block copy would not. Where room (the
// bytes left in the buffer from dst on) allows, it writes whole words and
// may run up to kCopyReach bytes past dst; those bytes are not produced yet
// and later items overwrite them. Inlined: both loops call it per item, and
// the compiler would not.
[[gnu::always_inline]] inline void copyMatch(std::uint8_t* dst, std::uint32_t distance, std::uint32_t count,
                                             std::uint32_t room) noexcept {
    const std::uint8_t* src = dst - distance;
    if (room < kCopyReach) {
        for (std::uint32_t k = 0; k < count; ++k) dst[k] = src[k];
        return;
    }
    if (distance >= 16) {
        // Each 16-byte chunk reads only bytes that exist before it is written.
        std::memcpy(dst, src, 16);
        std::memcpy(dst + 16, src + 16, 16);
    } else if (distance >= count) {
        // No overlap within the match: one word through a copy, so that the
        // bytes after the match's end may take anything.
        std::uint8_t word[16];
        std::memcpy(word, src, 16);
        std::memcpy(dst, word, 16);
    } else if (distance >= 8) {
        std::memcpy(dst, src, 8);
        std::memcpy(dst + 8, src + 8, 8);
        std::memcpy(dst + 16, src + 16, 8);
    } else {
        // A period shorter than a word: build one word of the pattern and
        // lay it down three times, in steps of a whole number of periods
        // (at least 5 bytes, so at least the 18 bytes of the longest match).
        std::uint8_t pattern[8];
        for (std::uint32_t k = 0; k < 8; ++k) pattern[k] = src[kPhase.of[distance][k]];
        const std::uint32_t step = kPhase.step[distance];
        std::memcpy(dst, pattern, 8);
        std::memcpy(dst + step, pattern, 8);
        std::memcpy(dst + 2 * step, pattern, 8);
    }
}

// An 8- or 16-byte copy through a register.
[[gnu::always_inline]] inline void copy8(std::uint8_t* dst, const std::uint8_t* src) noexcept {
    std::uint64_t word;
    std::memcpy(&word, src, 8);
    std::memcpy(dst, &word, 8);
}
[[gnu::always_inline]] inline void copy16(std::uint8_t* dst, const std::uint8_t* src) noexcept {
    std::uint8_t word[16];
    std::memcpy(word, src, 16);
    std::memcpy(dst, word, 16);
}

}  // namespace zum::match_copy
