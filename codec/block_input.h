#pragma once
// The input buffer of a streamed compression and its reads from the source.

#include <cstdint>

#include "base/byte_stream.h"
#include "codec/match_finder.h"
#include "codec/stream_format.h"

namespace zum {

// Bytes that must lie loaded past the end a block's coding stops at (its
// last group begins before it), so that every search of that group sees
// what it would see over the whole input: the group's last item begins at
// most (kGroupItems - 1) * kMaxMatch bytes into it, and its search reads
// kWordReach bytes ahead. 149 would do; a whole group and 32 make 176, the
// decoder's room margin, so that one figure bounds both coders' overreach.
inline constexpr std::uint32_t kLookaheadNeeded = (kGroupItems - 1) * kMaxMatch + kWordReach - 1;
inline constexpr std::uint32_t kLookahead = kGroupItems * kMaxMatch + 32;
static_assert(kLookahead >= kLookaheadNeeded);

// The input buffer of a streamed compression: the window behind the position,
// one block, and the look ahead, filled from the source and slid along it.
// Positions stay absolute over the whole input; base is the position of the
// buffer's first byte.
struct BlockInput {
    ByteSource source;
    std::uint8_t* bytes = nullptr;
    std::uint32_t capacity = 0;
    std::uint32_t size = 0;  // the most bytes to read in all
    std::uint32_t base = 0;
    std::uint32_t loaded = 0;   // the end of the bytes read, as a position
    bool ended = false;         // every byte there will be is loaded
    Outcome why;                // the source's failure, when it failed
    bool sizeUnknown = false;   // size is only the most there may be: the progress counts the bytes read
    std::uint32_t shortBy = 0;  // room the next fill leaves: threaded, the first reads are short
};

// Reads from the source into the room after the bytes loaded, up to size
// bytes in all: ended once every byte there will be is loaded, why set when
// the source fails.
void fill(BlockInput& in) noexcept;

// Keeps the window behind pos and the bytes ahead of it, moved to the
// buffer's start, so that the next fill has a block's room.
void slide(BlockInput& in, std::uint32_t pos) noexcept;

// The total the progress shows: the size, or the bytes read so far when the
// size is not known.
inline std::uint32_t progressTotal(const BlockInput& in, std::uint32_t declared) noexcept {
    return in.sizeUnknown ? in.loaded : declared;
}

// Where the coding of the bytes loaded stops: at the input's end, or
// kLookahead before the end of what is loaded.
inline std::uint32_t codingEnd(const BlockInput& in) noexcept { return in.ended ? in.loaded : in.loaded - kLookahead; }

// Loads the next block into into, a buffer of in's capacity: the window
// before the last block's end and the bytes loaded past it, then a block
// read from the source. The last block's buffer is left as it is, for the
// workers that may still code from it; into becomes in's buffer.
void fillInto(BlockInput& in, std::uint8_t* into) noexcept;

// The bytes of the input buffer for blocks of blockSize.
inline constexpr std::uint32_t inputCapacity(std::uint32_t blockSize) noexcept {
    return kWindowSize + kLookahead + blockSize;
}

}  // namespace zum
