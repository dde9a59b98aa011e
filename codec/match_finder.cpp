#include "codec/match_finder.h"

#include "codec/match_finder_inline.h"

#include <bit>
#include <cstring>

#include "base/heap_bytes.h"
#include "codec/stream_format.h"
#include "codec/tuning.h"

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

using namespace finder_detail;

static_assert(std::endian::native == std::endian::little, "word loads take the first bytes as the low ones");

// The walks' limits and the running mean of their steps (walkMean) are
// knobs: kWalkLimit, kBusy, kBusyWalk, kCoinToss, kWideWalkLimit and
// kWalkMeanScale, in codec/tuning.h.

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

namespace {

// The nearest position in the window of pos whose first length bytes equal
// those at pos, or pos itself when there is none. length <= n - pos.
std::uint32_t nearestWithPrefix(MatchFinder& f, std::uint32_t length, std::uint32_t pos) noexcept {
    const std::uint32_t which = length - kMinMatch - 1;
    std::uint32_t* heads = f.table + kLongAt + which * kLongTableSize;
    std::uint32_t* ring = heads + kLongHeads;
    // Never asked before: positions searched are never 0, so a table once
    // asked has longIndexed above 0.
    if (f.longIndexed[which] == 0) std::memset(heads, 0, kLongHeads * sizeof *heads);
    const std::uint8_t* const block = f.block;
    const std::uint32_t base = f.base;
    const std::uint32_t n = f.n;
    const std::uint32_t start = windowStart(pos);
    for (std::uint32_t i = f.longIndexed[which] > start ? f.longIndexed[which] : start; i < pos; ++i) {
        const std::uint32_t h = hashLong(byteAt(block, base, i), length, n - i);
        ring[i & kRingMask] = heads[h];
        heads[h] = i;
    }
    f.longIndexed[which] = pos;

    const std::uint8_t* cur = byteAt(block, base, pos);
    std::uint32_t j = heads[hashLong(cur, length, n - pos)];
    while (j >= start) {
        if (std::memcmp(byteAt(block, base, j), cur, length) == 0) return j;
        const std::uint32_t next = ring[j & kRingMask];
        if (next >= j) break;  // the end of the chain: links always go back
        j = next;
    }
    return pos;
}

}  // namespace

void MatchFinderDeleter::operator()(MatchFinder* finder) const noexcept { deleteRecord(finder); }

MatchFinderPtr allocateMatchFinder(std::span<const std::uint8_t> input) noexcept {
    if (allocationShouldFail()) return nullptr;
    MatchFinderPtr finder(newRecord<MatchFinder>());
    if (!finder) return nullptr;
    finder->block = input.data();
    finder->base = 0;
    finder->n = static_cast<std::uint32_t>(input.size());
    return finder;
}

void clearMatchFinder(MatchFinder& finder) noexcept {
    // All of the search's state, so that a finder can serve one block after
    // another.
    finder.walkMean = 0;
    finder.shortIndexed = 0;
    for (std::uint32_t& indexed : finder.longIndexed) indexed = 0;
    std::memset(finder.table, 0, kLongAt * sizeof finder.table[0]);
}

void moveFinderWindow(MatchFinder& finder, const std::uint8_t* block, std::uint32_t base, std::uint32_t end) noexcept {
    finder.block = block;
    finder.base = base;
    finder.n = end;
}

namespace {

// How far the walk got: the best so far, the next candidate and the steps.
struct Walk {
    Match best;
    std::uint32_t next = 0;
    std::uint32_t steps = 0;
    bool cut = false;  // stopped at the limit with candidates left
};

// One step of a walk from j to the next older candidate on its ring. False
// where the walk ends: at the chain's end (links always go back), or at limit
// steps with candidates left, which marks the walk cut.
bool stepBack(const std::uint32_t* ring, std::uint32_t& j, Walk& w, std::uint32_t limit, std::uint32_t start) noexcept {
    const std::uint32_t next = ring[j & kRingMask];
    if (next >= j) return false;
    j = next;
    if (++w.steps >= limit && j >= start) {
        w.cut = true;
        return false;
    }
    return true;
}

// The walk along the three-byte chain from j, nearest first, for at most
// limit steps. Only a candidate that also agrees at the best length can beat
// it, so that byte is tested first.
Walk walkGuessing(const MatchFinder& finder, std::uint32_t pos, std::uint32_t j, std::uint32_t limit) noexcept {
    const std::uint8_t* cur = byteAt(finder, pos);
    const std::uint32_t readable = finder.n - pos;
    const std::uint32_t most = readable < kMaxMatch ? readable : kMaxMatch;
    const std::uint32_t start = windowStart(pos);
    const std::uint32_t* ring = finder.table + kShortHeads;
    Walk w;
    while (j >= start) {
        const std::uint8_t* cand = byteAt(finder, j);
        if (cand[w.best.length] == cur[w.best.length] && cand[0] == cur[0] && cand[1] == cur[1] && cand[2] == cur[2]) {
            const std::uint32_t length = commonLength(cand, cur, most, readable);
            if (length > w.best.length) {
                w.best = Match{length, pos - j};
                if (length == most) break;
            }
        }
        if (!stepBack(ring, j, w, limit, start)) break;
    }
    w.next = j;
    return w;
}

// The same walk where the test of one byte would be a coin toss (few letters,
// long chains): every candidate's common length is worked out in whole words
// and kept or dropped without a branch. Needs the full 18 bytes at pos.
// stop is the length at which the walk may end: no candidate is longer.
Walk walkCounting(const MatchFinder& finder, std::uint32_t pos, std::uint32_t j, std::uint32_t limit,
                  const std::uint32_t* ring, std::uint32_t stop) noexcept {
    const std::uint8_t* cur = byteAt(finder, pos);
    const std::uint64_t c0 = load64(cur);
    const std::uint64_t c1 = load64(cur + 8);
    const std::uint32_t c2 = cur[16] | std::uint32_t{cur[17]} << 8;
    const std::uint32_t start = windowStart(pos);
    std::uint32_t best = kMinMatch - 1;  // a candidate must agree in three bytes at least
    std::uint32_t bestAt = pos;
    Walk w;
    while (j >= start) {
        const std::uint8_t* cand = byteAt(finder, j);
        const auto l0 = static_cast<std::uint32_t>(std::countr_zero(load64(cand) ^ c0)) / 8;
        const auto l1 = static_cast<std::uint32_t>(std::countr_zero(load64(cand + 8) ^ c1)) / 8;
        const std::uint32_t x2 = (cand[16] | std::uint32_t{cand[17]} << 8) ^ c2;
        const auto l2 = static_cast<std::uint32_t>(std::countr_zero(x2 | 0x10000u)) / 8;
        const std::uint32_t tail = l1 == 8 ? 8 + l2 : l1;
        const std::uint32_t length = l0 == 8 ? 8 + tail : l0;
        const bool better = length > best;
        best = better ? length : best;
        bestAt = better ? j : bestAt;
        if (best >= stop) break;
        if (!stepBack(ring, j, w, limit, start)) break;
    }
    if (best >= kMinMatch) w.best = Match{best, pos - bestAt};
    w.next = j;
    return w;
}

// Nearest first along the three-byte chain from j, to the first candidate
// that agrees in three bytes.
Match nearestOfThree(const MatchFinder& finder, std::uint32_t pos, std::uint32_t j) noexcept {
    const std::uint8_t* cur = byteAt(finder, pos);
    const std::uint32_t start = windowStart(pos);
    const std::uint32_t* ring = finder.table + kShortHeads;
    while (j >= start) {
        const std::uint8_t* cand = byteAt(finder, j);
        if (cand[0] == cur[0] && cand[1] == cur[1] && cand[2] == cur[2]) return Match{kMinMatch, pos - j};
        const std::uint32_t next = ring[j & kRingMask];
        if (next >= j) break;
        j = next;
    }
    return Match{};
}

// From the nearest candidate of length best.length on (no nearer one is as
// long), each longer length is one table question.
Match climbTables(MatchFinder& finder, std::uint32_t pos, Match best) noexcept {
    const std::uint32_t readable = finder.n - pos;
    const std::uint32_t most = readable < kMaxMatch ? readable : kMaxMatch;
    const std::uint8_t* cur = byteAt(finder, pos);
    while (best.length < most) {
        const std::uint32_t at = nearestWithPrefix(finder, best.length + 1, pos);
        if (at == pos) break;
        best = Match{commonLength(byteAt(finder, at), cur, most, readable), pos - at};
    }
    return best;
}

// The search over all candidates of the three-byte chain, with the tables
// where the walk grows long.
Match searchShort(MatchFinder& finder, std::uint32_t pos, std::uint32_t first) noexcept;

}  // namespace

// Every candidate of eight or more bytes is in the eight-byte chain, and of
// four or more in the four-byte one: when the longer chain holds one, the
// shorter chains cannot hold a longer or nearer answer of that length, and
// when it holds none, every candidate is shorter than its prefix.
Match searchFrom(MatchFinder& finder, std::uint32_t pos, std::uint32_t first, std::uint32_t four,
                 std::uint32_t eight) noexcept {
    const std::uint32_t readable = finder.n - pos;
    if (readable < kWordReach) return searchShort(finder, pos, first);
    const std::uint32_t start = windowStart(pos);
    const std::uint32_t* const t = finder.table;
    // Without a candidate of four bytes there is none of eight either.
    if (four < start) return nearestOfThree(finder, pos, first);
    if (eight >= start) {
        const Walk w = walkCounting(finder, pos, eight, kWideWalkLimit, t + kEightAt + kWideHeads, kMaxMatch);
        // Cut short, the walk still found the nearest candidate of its length
        // when that is eight or more: every such one is in this chain.
        if (w.best.length >= 8) return w.cut ? climbTables(finder, pos, w.best) : w.best;
        if (w.cut) return searchShort(finder, pos, first);
    }
    const Walk w = walkCounting(finder, pos, four, kWideWalkLimit, t + kFourAt + kWideHeads, 7);
    if (w.best.length >= 4) return w.cut ? climbTables(finder, pos, w.best) : w.best;
    if (w.cut) return searchShort(finder, pos, first);
    return nearestOfThree(finder, pos, first);
}

namespace {

Match searchShort(MatchFinder& finder, std::uint32_t pos, std::uint32_t first) noexcept {
    const std::uint32_t readable = finder.n - pos;
    const std::uint32_t limit = finder.walkMean > kBusy ? kBusyWalk : kWalkLimit;
    // A zero link stands for position 0 whether or not it holds this prefix;
    // the byte tests sort that out.
    Walk w = finder.walkMean > kCoinToss && readable >= kWordReach
                 ? walkCounting(finder, pos, first, limit, finder.table + kShortHeads, kMaxMatch)
                 : walkGuessing(finder, pos, first, limit);
    // Until a candidate of three bytes turns up, only the chain holds them all.
    while (w.cut && w.best.length < kMinMatch) {
        const std::uint32_t steps = w.steps;
        w = walkGuessing(finder, pos, w.next, 1);
        w.steps += steps;
    }
    if (!w.cut) {
        finder.walkMean += w.steps - finder.walkMean / kWalkMeanScale;
        return w.best;
    }
    // Counted as a long walk, so that a busy stretch stays busy.
    finder.walkMean += kCutWalkSteps - finder.walkMean / kWalkMeanScale;
    return climbTables(finder, pos, w.best);
}

}  // namespace

}  // namespace zum
