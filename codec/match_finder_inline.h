#pragma once
// The match finder's working state and the short part of its search, for the
// coding loop to inline: indexing each position and the look at its chain's
// head, which at most positions of most data already says there is no match.
// The rest of the search lives in match_finder.cpp. Include only from codec/.

#include <cstdint>
#include <cstring>

#include "codec/match_finder.h"
#include "codec/stream_format.h"
#include "codec/tuning.h"

namespace zum {
namespace finder_detail {

// Every chain is a ring of exactly the window: a position in the window has
// its own slot, and a slot is reused only once its position has left it.
inline constexpr std::uint32_t kRingMask = kWindowSize - 1;
static_assert((kWindowSize & kRingMask) == 0);

// The hashes' widths are knobs: kShortBits, kWideBits and kLongBits, in
// codec/tuning.h.
inline constexpr std::uint32_t kLongTables = kMaxMatch - kMinMatch;  // lengths 4 to 18

inline constexpr std::uint32_t kShortHeads = 1u << kShortBits;
inline constexpr std::uint32_t kLongHeads = 1u << kLongBits;
inline constexpr std::uint32_t kLongTableSize = kLongHeads + kWindowSize;
// Two more chains, of the four-byte and the eight-byte prefix: a search first
// walks the longest one that can hold its answer.
inline constexpr std::uint32_t kWideHeads = 1u << kWideBits;
inline constexpr std::uint32_t kWideChainSize = kWideHeads + kWindowSize;
inline constexpr std::uint32_t kFourAt = kShortHeads + kWindowSize;  // where the chains lie in the table
inline constexpr std::uint32_t kEightAt = kFourAt + kWideChainSize;
inline constexpr std::uint32_t kLongAt = kEightAt + kWideChainSize;
inline constexpr std::uint32_t kTableEntries = kLongAt + kLongTables * kLongTableSize;
static_assert(kTableEntries < 0x40000000u / sizeof(std::uint32_t), "safe with a 32-bit size_t");

inline std::uint32_t hashShort(const std::uint8_t* p) noexcept {
    const std::uint32_t v = p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
    return (v * 2654435761u) >> (32 - kShortBits);
}

// The same from the first bytes as one little-endian word.
inline std::uint32_t hashShortOf(std::uint32_t v) noexcept {
    return ((v & 0xFFFFFF) * 2654435761u) >> (32 - kShortBits);
}
inline std::uint32_t hashFourOf(std::uint32_t v) noexcept { return (v * 2246822519u) >> (32 - kWideBits); }
inline std::uint32_t hashEightOf(std::uint64_t v) noexcept {
    return static_cast<std::uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - kWideBits));
}

// The same for a position with a fourth byte after it.
inline std::uint32_t hashShortWide(const std::uint8_t* p) noexcept {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return hashShortOf(v);
}

inline std::uint32_t hashFour(const std::uint8_t* p) noexcept {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return hashFourOf(v);
}

inline std::uint32_t hashEight(const std::uint8_t* p) noexcept {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return hashEightOf(v);
}

// Puts position i at the head of one chain and returns the head before it.
inline std::uint32_t pushChain(std::uint32_t* heads, std::uint32_t* ring, std::uint32_t h, std::uint32_t i) noexcept {
    const std::uint32_t old = heads[h];
    ring[i & kRingMask] = old;
    heads[h] = i;
    return old;
}

// The lowest position a candidate of pos may start at.
inline std::uint32_t windowStart(std::uint32_t pos) noexcept { return pos > kWindowSize ? pos - kWindowSize : 0; }

}  // namespace finder_detail

struct MatchFinder {
    // The bytes from position base up to position n lie at block. Positions
    // stay absolute over the whole input; a pointer is formed only to a byte
    // inside the block (byteAt).
    const std::uint8_t* block = nullptr;
    std::uint32_t base = 0;
    std::uint32_t n = 0;
    std::uint32_t walkMean = 0;                                  // kWalkMeanScale times the mean steps of a walk
    std::uint32_t shortIndexed = 0;                              // positions below are in the three-byte chain
    std::uint32_t longIndexed[finder_detail::kLongTables] = {};  // the same for each longer length
    // Heads and rings of all the chains, in one block so that one allocation
    // (one the fault seam sees) holds everything. Zero stands for position 0.
    // Only the three chains are zeroed at the start, each longer length's
    // heads when it is first asked: a small input does not pay for a
    // megabyte it never touches. A ring slot is read only once its position
    // is in the chain. On a cache line of its own: 4 bytes off one, the
    // incompressible files coded 0.75 to 0.97 as fast (bench/ab.sh), the
    // table's offset being whatever the fields before it add up to.
    alignas(64) std::uint32_t table[finder_detail::kTableEntries];
};

// The byte at position pos, which lies in the block from position base at
// block. The loops take block and base into locals first: their stores into
// the table could otherwise stand for the finder's fields.
inline const std::uint8_t* byteAt(const std::uint8_t* block, std::uint32_t base, std::uint32_t pos) noexcept {
    return block + (pos - base);
}
inline const std::uint8_t* byteAt(const MatchFinder& f, std::uint32_t pos) noexcept {
    return byteAt(f.block, f.base, pos);
}

// The search at pos once the three-byte chain's head, first, lies in the
// window; pos itself is already in the chains, and four and eight are the
// old heads of the longer chains.
[[nodiscard]] Match searchFrom(MatchFinder& finder, std::uint32_t pos, std::uint32_t first, std::uint32_t four,
                               std::uint32_t eight) noexcept;

// Indexes the positions below pos that are not yet in the chains (the ones a
// match covered), as far as they are still in the window of pos. Every one of
// them has four bytes after it when pos has three.
inline void indexBelow(MatchFinder& f, std::uint32_t pos) noexcept {
    using namespace finder_detail;
    std::uint32_t* const t = f.table;
    const std::uint8_t* const block = f.block;
    const std::uint32_t base = f.base;
    const std::uint32_t n = f.n;
    const std::uint32_t start = windowStart(pos);
    std::uint32_t i = f.shortIndexed > start ? f.shortIndexed : start;
    // All but the last seven positions of the input go into all three chains,
    // their hashes taken from one word.
    const std::uint32_t wideEnd = n < 8 ? 0 : n - 7 < pos ? n - 7 : pos;
    for (; i < wideEnd; ++i) {
        std::uint64_t v;
        std::memcpy(&v, byteAt(block, base, i), sizeof v);
        pushChain(t, t + kShortHeads, hashShortOf(static_cast<std::uint32_t>(v)), i);
        pushChain(t + kFourAt, t + kFourAt + kWideHeads, hashFourOf(static_cast<std::uint32_t>(v)), i);
        pushChain(t + kEightAt, t + kEightAt + kWideHeads, hashEightOf(v), i);
    }
    for (; i < pos; ++i) {
        pushChain(t, t + kShortHeads, hashShortWide(byteAt(block, base, i)), i);
        pushChain(t + kFourAt, t + kFourAt + kWideHeads, hashFour(byteAt(block, base, i)), i);
    }
    if (f.shortIndexed < pos) f.shortIndexed = pos;
}

// The match at pos (match_finder.h says which one) once every position of
// the window below pos is indexed, as after a literal at pos - 1 or
// indexBelow(pos). Called at strictly increasing positions with pos + 3 at
// most the input's end. With wholeHeadFirst, the eight-byte chain's head is
// tried for all 18 bytes before anything else: the threaded coder's workers,
// which search every position of runs and periodic data, gain by it; the
// one-thread loop, which skips those positions, would only pay for the test
// elsewhere.
template <bool wholeHeadFirst = false>
[[nodiscard]] inline Match findMatchIndexed(MatchFinder& f, std::uint32_t pos) noexcept {
    using namespace finder_detail;
    std::uint32_t* const t = f.table;
    const std::uint32_t n = f.n;
    const std::uint32_t start = windowStart(pos);
    const std::uint8_t* const block = f.block;
    const std::uint32_t base = f.base;
    const std::uint8_t* const cur = byteAt(block, base, pos);
    // pos goes in at once: the walk from its old head never reads pos's own
    // link except as that of the candidate at distance 4096, which shares the
    // slot and ends the walk anyway.
    f.shortIndexed = pos + 1;
    const std::uint32_t readable = n - pos;
    if (readable < 8) {
        const std::uint32_t first =
            pushChain(t, t + kShortHeads, readable > kMinMatch ? hashShortWide(cur) : hashShort(cur), pos);
        if (readable > kMinMatch) pushChain(t + kFourAt, t + kFourAt + kWideHeads, hashFour(cur), pos);
        if (first < start) return Match{};
        return searchFrom(f, pos, first, 0, 0);
    }
    const std::uint32_t first = pushChain(t, t + kShortHeads, hashShortWide(cur), pos);
    const std::uint32_t four = pushChain(t + kFourAt, t + kFourAt + kWideHeads, hashFour(cur), pos);
    const std::uint32_t eight = pushChain(t + kEightAt, t + kEightAt + kWideHeads, hashEight(cur), pos);
    // A zero head stands for position 0 whether or not it holds this prefix;
    // the byte tests sort that out.
    if (first < start) return Match{};
    // Every candidate of eight bytes or more is on the eight-byte chain, none
    // nearer than its head: a head that holds all 18 is the answer. In runs
    // and periodic data that is every search.
    if constexpr (wholeHeadFirst) {
        if (readable >= kWordReach && eight >= start && std::memcmp(byteAt(block, base, eight), cur, kMaxMatch) == 0) {
            return Match{kMaxMatch, pos - eight};
        }
    }
    // No candidate of four bytes: the answer is the nearest of three, most
    // often the head itself, which any nearer one would have replaced.
    if (four < start) {
        const std::uint8_t* const head = byteAt(block, base, first);
        if (head[0] == cur[0] && head[1] == cur[1] && head[2] == cur[2]) {
            return Match{kMinMatch, pos - first};
        }
        // Most often the head only shares the hash, and nothing older in
        // the window does.
        const std::uint32_t next = t[kShortHeads + (first & kRingMask)];
        if (next < start || next >= first) return Match{};
    }
    return searchFrom(f, pos, first, four, eight);
}

}  // namespace zum
