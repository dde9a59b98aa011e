#pragma once
// One chunk of the threaded coder's input coded from every position the
// path can enter it at, into a slot, and the one path through it that the
// calling thread follows. What the threads share of a slot, and when, is the
// threaded coder's (codec/parallel_encoder.cpp); here a slot is one
// thread's at a time.

#include <cstdint>

#include "base/heap_bytes.h"
#include "codec/match_finder.h"
#include "codec/parallel_encoder.h"
#include "codec/stream_format.h"

namespace zum {

// A chunk is entered at one of its first kMaxMatch positions: the item before
// it began below the chunk and was at most kMaxMatch long.
inline constexpr std::uint32_t kEntries = kMaxMatch;
inline constexpr std::uint32_t kNoItem = 0xFFFFFFFFu;  // no item yet

// One chunk's coded paths: items in the order of their positions, each with
// the index of the item after it on its path. Chunk c goes to slot
// c % job.slotCount; a worker claims c only once chunk c - slotCount, the
// slot's last, is followed (job.followed), so one thread at a time writes a
// slot and the calling thread reads it only after. With no worker started,
// the calling thread does both.
struct ChunkSlot {
    // Set by the calling thread when the slot is made, before job.slotCount
    // (written under the lock) lets a worker claim a chunk of it; then fixed.
    HeapBytes itemBytes;     // room items
    HeapBytes nextBytes;     // room links
    std::uint32_t room = 0;  // the most items a chunk of it holds: the coder's chunk size
    CodedItem* items = nullptr;
    std::uint32_t* next = nullptr;

    // The chunk's paths, and the bytes items and next point at: written
    // without the lock by the worker that claimed the chunk, before it sets
    // done under the lock; read by the calling thread once it has seen done
    // under the lock.
    std::uint32_t entryItem[kEntries] = {};
    // From this item on, once all the paths are one, the items follow one
    // another to the last, count - 1, whose path leaves at lastExit; their
    // links are not written.
    std::uint32_t singleFrom = kNoItem;
    std::uint32_t count = 0;
    std::uint32_t lastExit = 0;
    // Packed, the items from singleFrom on are kept as PackedItems: their
    // bytes and lengths in itemBytes past the items before them.
    const std::uint8_t* packedBytes = nullptr;
    const std::uint8_t* packedLengths = nullptr;

    // Guarded by job.gate's lock. The worker sets both once the chunk is
    // coded; the calling thread clears done once it has followed the chunk,
    // and for every slot when a stream starts.
    std::uint32_t chunk = 0;  // the chunk the slot holds, when done
    bool done = false;
};

// The slot's buffers for chunks of up to room items. False when they cannot
// be had.
[[nodiscard]] bool allocateSlot(ChunkSlot& slot, std::uint32_t room) noexcept;

// Codes the paths of the chunk from first to end, entered at each of its
// first entries positions (1 at the stream's start), to their first
// position at or past end, into slot; packed, the one path they become is
// kept as PackedItems. finder points at the chunk's block; positions are the
// stream's own.
void codeChunk(MatchFinder& finder, ChunkSlot& slot, std::uint32_t first, std::uint32_t end, std::uint32_t entries,
               bool packed) noexcept;

// Hands on the path through a coded chunk from its entry-th entry, at pos,
// a run of consecutive items at a time, and returns the position it leaves
// the chunk at.
std::uint32_t followChunk(const ChunkSlot& slot, std::uint32_t entry, std::uint32_t pos, ItemSink sink) noexcept;

}  // namespace zum
