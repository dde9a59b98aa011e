#pragma once
// The encoder's match search, kept behind one narrow interface so that the way
// it searches can change while its result stays the same.
//
// The result at pos is fully defined: among distances 1..min(pos, 4096) whose
// first three bytes equal those at pos, the longest match (at most 18 bytes,
// never past the input's end); ties go to the nearest distance; the search
// stops at the first candidate of length 18. Length 0 means no match.

#include <cstdint>
#include <memory>
#include <span>

#include "codec/stream_format.h"

namespace zum {

// Bytes ahead of a position that a search's word loads read: the longest
// match in whole words of 8 bytes. Where fewer lie ahead, the search goes
// byte by byte, to the same answer.
inline constexpr std::uint32_t kWordReach = (kMaxMatch + 7) / 8 * 8;
static_assert(kWordReach == 24);

struct Match {
    std::uint32_t length = 0;
    std::uint32_t distance = 0;
};

// Working state of one search over one input, allocated once per compression
// before the coding loop.
struct MatchFinder;
struct MatchFinderDeleter {
    void operator()(MatchFinder* finder) const noexcept;
};
using MatchFinderPtr = std::unique_ptr<MatchFinder, MatchFinderDeleter>;

// In two steps, so that a worker thread clears (and so first touches) the
// memory the calling thread allocated: allocateMatchFinder takes the memory
// (null when it cannot be had), clearMatchFinder makes it ready for its
// first search (and, called again, for a new input).
[[nodiscard]] MatchFinderPtr allocateMatchFinder(std::span<const std::uint8_t> input) noexcept;
void clearMatchFinder(MatchFinder& finder) noexcept;

// Points the finder at a block of the input: the bytes from position base to
// position end lie at block. Positions stay absolute over the whole input.
// Every position a search at pos looks at, the window behind it and
// kWordReach bytes ahead (or up to end, where the input ends there), must lie
// in the block.
void moveFinderWindow(MatchFinder& finder, const std::uint8_t* block, std::uint32_t base, std::uint32_t end) noexcept;

// The search itself, the match at pos, is indexBelow and findMatchIndexed
// (codec/match_finder_inline.h), inlined into the coding loops.

}  // namespace zum
