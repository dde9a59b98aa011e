#include "codec/match_finder.h"

#include <bit>
#include <cstring>

#include "base/heap_bytes.h"
#include "codec/stream_format.h"

// The search walks a hash chain of the three-byte prefix, nearest first, like
// the plain scan but over the candidates only. Where one prefix recurs so often
// that the walk grows long, it stops walking and asks, for each length above
// the best found so far, one table of nearest occurrences of that length's
// prefix. Both give exactly the plain scan's answer:
// - the walk goes nearest first, so the first candidate of a new best length
//   is the nearest one of at least that length;
// - a candidate longer than the best shares the best's length + 1 prefix, so
//   the nearest occurrence of that prefix, if any lies in the window, is the
//   nearest longer candidate, and the walk over the lengths ends when none
//   does. Every candidate is checked against the bytes themselves, so a hash
//   collision costs a step but never changes the result.
// The tables are kept up to date lazily: each one indexes the window only when
// it is asked, so data that never needs it never pays for it.

namespace zum {
namespace {

static_assert(std::endian::native == std::endian::little, "word loads take the first bytes as the low ones");

// Every chain is a ring of exactly the window: a position in the window has
// its own slot, and a slot is reused only once its position has left it.
constexpr std::uint32_t kRingMask = kWindowSize - 1;
static_assert((kWindowSize & kRingMask) == 0);

constexpr std::uint32_t kShortBits = 15;  // buckets of the three-byte chain
constexpr std::uint32_t kLongBits = 12;   // buckets of each longer length
constexpr std::uint32_t kLongTables = kMaxMatch - kMinMatch;  // lengths 4 to 18

constexpr std::uint32_t kShortHeads = 1u << kShortBits;
constexpr std::uint32_t kLongHeads = 1u << kLongBits;
constexpr std::uint32_t kLongTableSize = kLongHeads + kWindowSize;
constexpr std::uint32_t kTableEntries = kShortHeads + kWindowSize + kLongTables * kLongTableSize;
static_assert(kTableEntries < 0x40000000u / sizeof(std::uint32_t), "safe with a 32-bit size_t");

// Candidates of the three-byte walk before the tables take over. A step costs
// about one byte compare, but a table asked now and then costs indexing up to
// a window for its length, so the walk goes far before it gives up.
constexpr std::uint32_t kWalkLimit = 1024;
// Where the walks have been very long of late (walkMean, 16 times a running
// mean of the steps per search, above kBusy), as in data of two letters, the
// tables are asked after kBusyWalk steps instead.
constexpr std::uint32_t kBusy = 16 * 128;
constexpr std::uint32_t kBusyWalk = 32;

std::uint64_t load64(const std::uint8_t* p) noexcept {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The first count (<= 8) bytes at p as a number; readable bytes at p tell
// whether a whole word may be loaded.
std::uint64_t firstBytes(const std::uint8_t* p, std::uint32_t count, std::uint32_t readable) noexcept {
    if (readable >= 8) {
        const std::uint64_t v = load64(p);
        return count >= 8 ? v : v & ((std::uint64_t{1} << (8 * count)) - 1);
    }
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < count; ++i) v |= std::uint64_t{p[i]} << (8 * i);
    return v;
}

std::uint32_t hashShort(const std::uint8_t* p) noexcept {
    const std::uint32_t v = p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
    return (v * 2654435761u) >> (32 - kShortBits);
}

// The same for a position with a fourth byte after it.
std::uint32_t hashShortWide(const std::uint8_t* p) noexcept {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return ((v & 0xFFFFFF) * 2654435761u) >> (32 - kShortBits);
}

// Hash of the first length (4 to 18) bytes at p; readable bytes at p are at
// least length.
std::uint32_t hashLong(const std::uint8_t* p, std::uint32_t length, std::uint32_t readable) noexcept {
    std::uint64_t v = firstBytes(p, length < 8 ? length : 8, readable);
    if (length > 8) {
        const std::uint32_t more = length - 8;
        v ^= firstBytes(p + 8, more < 8 ? more : 8, readable - 8) * 0x9E3779B97F4A7C15ull;
    }
    if (length > 16) v ^= firstBytes(p + 16, length - 16, readable - 16) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<std::uint32_t>((v * 0xD6E8FEB86659FD93ull) >> (64 - kLongBits));
}

// How many of the first limit bytes at a and b agree; b lies after a, and
// readable bytes at b (at least limit) bound the word loads.
std::uint32_t commonLength(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t limit,
                           std::uint32_t readable) noexcept {
    std::uint32_t k = 0;
    while (k + 8 <= readable) {
        const std::uint64_t x = load64(a + k) ^ load64(b + k);
        if (x != 0) {
            k += static_cast<std::uint32_t>(std::countr_zero(x)) / 8;
            return k < limit ? k : limit;
        }
        k += 8;
        if (k >= limit) return limit;
    }
    while (k < limit && a[k] == b[k]) ++k;
    return k;
}

}  // namespace

struct MatchFinder {
    const std::uint8_t* in = nullptr;
    std::uint32_t n = 0;
    std::uint32_t walkMean = 0;                     // see kBusy
    std::uint32_t shortIndexed = 0;                 // positions below are in the three-byte chain
    std::uint32_t longIndexed[kLongTables] = {};    // the same for each longer length
    // Heads and rings of all the chains, in one block so that one allocation
    // (one the fault seam sees) holds everything. Zero stands for position 0.
    std::uint32_t table[kTableEntries] = {};
};

namespace {

// The lowest position a candidate of pos may start at.
std::uint32_t windowStart(std::uint32_t pos) noexcept { return pos > kWindowSize ? pos - kWindowSize : 0; }

// Puts positions up to pos - 1 into the three-byte chain. Positions that have
// already left the window by now are never asked for, so they are skipped.
void indexShort(MatchFinder& f, std::uint32_t pos) noexcept {
    std::uint32_t* heads = f.table;
    std::uint32_t* ring = heads + kShortHeads;
    const std::uint32_t start = windowStart(pos);
    // Every i below pos has four bytes, since pos has three.
    for (std::uint32_t i = f.shortIndexed > start ? f.shortIndexed : start; i < pos; ++i) {
        const std::uint32_t h = hashShortWide(f.in + i);
        ring[i & kRingMask] = heads[h];
        heads[h] = i;
    }
    f.shortIndexed = pos;
}

// The nearest position in the window of pos whose first length bytes equal
// those at pos, or pos itself when there is none. length <= n - pos.
std::uint32_t nearestWithPrefix(MatchFinder& f, std::uint32_t length, std::uint32_t pos) noexcept {
    const std::uint32_t which = length - kMinMatch - 1;
    std::uint32_t* heads = f.table + kShortHeads + kWindowSize + which * kLongTableSize;
    std::uint32_t* ring = heads + kLongHeads;
    const std::uint32_t start = windowStart(pos);
    for (std::uint32_t i = f.longIndexed[which] > start ? f.longIndexed[which] : start; i < pos; ++i) {
        const std::uint32_t h = hashLong(f.in + i, length, f.n - i);
        ring[i & kRingMask] = heads[h];
        heads[h] = i;
    }
    f.longIndexed[which] = pos;

    const std::uint8_t* cur = f.in + pos;
    std::uint32_t j = heads[hashLong(cur, length, f.n - pos)];
    while (j >= start) {
        if (std::memcmp(f.in + j, cur, length) == 0) return j;
        const std::uint32_t next = ring[j & kRingMask];
        if (next >= j) break;  // the end of the chain: links always go back
        j = next;
    }
    return pos;
}

}  // namespace

void MatchFinderDeleter::operator()(MatchFinder* finder) const noexcept { delete finder; }

MatchFinderPtr createMatchFinder(std::span<const std::uint8_t> input) noexcept {
    if (allocationShouldFail()) return nullptr;
    MatchFinderPtr finder(new (std::nothrow) MatchFinder());
    if (!finder) return nullptr;
    finder->in = input.data();
    finder->n = static_cast<std::uint32_t>(input.size());
    return finder;
}

namespace {

// The search once the three-byte chain has a candidate in the window, out of
// line so that the common call that finds none stays short.
[[gnu::noinline]] Match searchFrom(MatchFinder& finder, std::uint32_t pos, std::uint32_t first) noexcept {
    const std::uint8_t* cur = finder.in + pos;
    const std::uint32_t readable = finder.n - pos;
    const std::uint32_t most = readable < kMaxMatch ? readable : kMaxMatch;
    const std::uint32_t start = windowStart(pos);
    const std::uint32_t* ring = finder.table + kShortHeads;

    Match best;
    std::uint32_t steps = 0;
    const std::uint32_t limit = finder.walkMean > kBusy ? kBusyWalk : kWalkLimit;
    // A zero link stands for position 0 whether or not it holds this prefix;
    // the byte test below sorts that out.
    std::uint32_t j = first;
    while (j >= start) {
        const std::uint8_t* cand = finder.in + j;
        // Only a candidate that also agrees at the best length can beat it.
        if (cand[best.length] == cur[best.length] && cand[0] == cur[0] && cand[1] == cur[1] && cand[2] == cur[2]) {
            const std::uint32_t length = commonLength(cand, cur, most, readable);
            if (length > best.length) {
                best = Match{length, pos - j};
                if (length == most) break;
            }
        }
        const std::uint32_t next = ring[j & kRingMask];
        if (next >= j) break;
        j = next;
        if (++steps >= limit && best.length >= kMinMatch) {
            // Counted as a long walk, so that a busy stretch stays busy.
            finder.walkMean += kWalkLimit / 4 - finder.walkMean / 16;
            // From here on, each longer length is one table question.
            while (best.length < most) {
                const std::uint32_t at = nearestWithPrefix(finder, best.length + 1, pos);
                if (at == pos) break;
                best = Match{commonLength(finder.in + at, cur, most, readable), pos - at};
            }
            return best;
        }
    }
    finder.walkMean += steps - finder.walkMean / 16;
    return best;
}

}  // namespace

Match findMatch(MatchFinder& finder, std::uint32_t pos) noexcept {
    indexShort(finder, pos);
    // A zero head stands for position 0 whether or not it holds this prefix;
    // the byte test sorts that out.
    const std::uint32_t first = finder.table[hashShort(finder.in + pos)];
    if (first < windowStart(pos)) return Match{};
    return searchFrom(finder, pos, first);
}

}  // namespace zum
