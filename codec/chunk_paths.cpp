#include "codec/chunk_paths.h"

#include <cassert>

#include "codec/match_finder_inline.h"

namespace zum {
namespace {

constexpr std::uint32_t kExit = 0xFFFFFFFEu;  // the path leaves the chunk after this item
constexpr std::uint8_t kNoEntry = 0xFF;

// The live paths of a chunk all lie within kMaxMatch + 1 positions of the
// lowest one, so a ring of 32 holds each at a slot of its own.
constexpr std::uint32_t kPendingSlots = 32;
static_assert(kPendingSlots > kMaxMatch + 1 && (kPendingSlots & (kPendingSlots - 1)) == 0);

// A path waiting at pos: the items whose next item is the one at pos, linked
// through their next fields, and the entry that starts there, if any. On the
// stack of the thread coding the chunk: never shared.
struct Pending {
    std::uint32_t pos = 0;
    std::uint32_t waiters = kNoItem;
    std::uint8_t entry = kNoEntry;
    bool live = false;
};

// The item at pos: a literal unless a match of three or more begins there.
// Positions come in increasing order; the ones skipped are indexed first.
inline CodedItem itemAt(MatchFinder& finder, std::uint32_t pos) noexcept {
    if (finder.n - pos >= kMinMatch) {
        if (finder.shortIndexed < pos) indexBelow(finder, pos);
        const Match match = findMatchIndexed<true>(finder, pos);
        if (match.length >= kMinMatch) {
            return CodedItem{static_cast<std::uint16_t>(match.length), static_cast<std::uint16_t>(match.distance)};
        }
    }
    return CodedItem{1, *byteAt(finder, pos)};
}

// Packed, a slot's room of room items of s = sizeof(CodedItem) bytes,
// and kPackedSlack bytes past it, holds from item count on the bytes of the
// n = room - count items at most left (two each, and a stray one past
// the last), then kPackedGap bytes further their n lengths. The bytes are
// read up to 16 past their last, the lengths up to 8 past theirs
// (PackedItems), so the reads end at most
// count * s + 2n + kPackedGap + n + 8 <= room * s + kPackedSlack,
// that is 3n + kPackedGap + 8 <= s * n + kPackedSlack: true for every n when
// s >= 3 and kPackedGap + 8 <= kPackedSlack.
constexpr std::uint32_t kPackedBytesOverread = 16;
constexpr std::uint32_t kPackedLengthsOverread = 8;
constexpr std::uint32_t kPackedGap = 32;
constexpr std::uint32_t kPackedSlack = 64;
static_assert(sizeof(CodedItem) >= 3, "two bytes and a length an item fit in an item's room");
static_assert(kPackedGap >= 1 + kPackedBytesOverread, "the bytes' stray store and reads stay before the lengths");
static_assert(kPackedGap + kPackedLengthsOverread <= kPackedSlack, "the lengths' reads stay in the slot");
static_assert(std::uint64_t{kMaxChunkSize} * sizeof(CodedItem) + kPackedSlack <= 0xFFFFFFFFu);

// The one path left, from pos to the chunk's end, its items from count on;
// packed, as PackedItems. A packed item's second byte is stored for literals
// too, and overwritten by the next item: one store pattern for both.
void codeSinglePath(bool packed, MatchFinder& finder, ChunkSlot& slot, std::uint32_t pos, std::uint32_t count,
                    std::uint32_t end) noexcept {
    slot.singleFrom = count;
    if (!packed) {
        do {
            const CodedItem item = itemAt(finder, pos);
            slot.items[count++] = item;
            pos += item.length;
        } while (pos < end);
    } else {
        // At most room - count items are left: their bytes (two each at
        // most, and a stray one) and lengths fit in the items' room.
        std::uint8_t* const bytes = slot.itemBytes.get() + count * sizeof(CodedItem);
        std::uint8_t* const lengths = bytes + 2 * (slot.room - count) + kPackedGap;
        std::uint32_t i = 0;
        std::uint32_t length = 0;
        do {
            const CodedItem item = itemAt(finder, pos);
            // The items' bytes as a group holds them, without the flag
            // bytes, which the packer makes from the lengths.
            length += 1 + storeItem(bytes + length, item.value, item.length);
            lengths[i++] = static_cast<std::uint8_t>(item.length);
            pos += item.length;
        } while (pos < end);
        count += i;
        slot.packedBytes = bytes;
        slot.packedLengths = lengths;
    }
    slot.count = count;
    slot.lastExit = pos;
}

// The paths of the chunk being coded, each live one waiting at a slot of
// its own in a ring. On the stack of the thread coding the chunk.
struct ChunkPaths {
    Pending pending[kPendingSlots];
    std::uint32_t live = 0;
};

[[gnu::always_inline]] inline Pending& pendingAt(ChunkPaths& paths, std::uint32_t pos) noexcept {
    return paths.pending[pos & (kPendingSlots - 1)];
}

// A path from each of the chunk's first entries positions, waiting there.
void enterPaths(ChunkPaths& paths, std::uint32_t first, std::uint32_t entries) noexcept {
    for (std::uint32_t e = 0; e < entries; ++e) {
        Pending& p = pendingAt(paths, first + e);
        p.pos = first + e;
        p.waiters = kNoItem;
        p.entry = static_cast<std::uint8_t>(e);
        p.live = true;
    }
    paths.live = entries;
}

// Item k is coded at here's position: the items that waited for it link to
// it, and the entry that starts there, if any, begins with it.
[[gnu::always_inline]] inline void arriveAt(ChunkSlot& slot, Pending& here, std::uint32_t k) noexcept {
    for (std::uint32_t w = here.waiters; w != kNoItem;) {
        const std::uint32_t after = slot.next[w];
        slot.next[w] = k;
        w = after;
    }
    if (here.entry != kNoEntry) slot.entryItem[here.entry] = k;
    here.live = false;
}

// Where item k's path goes, to: out of the chunk, where it ends; onto a
// path already waiting there, which it joins; or to a position no path
// waits at yet, where it waits. True only for the last: it goes on.
[[gnu::always_inline]] inline bool leadTo(ChunkPaths& paths, ChunkSlot& slot, std::uint32_t k, std::uint32_t to,
                                          std::uint32_t end) noexcept {
    if (to >= end) {
        slot.next[k] = kExit;
        --paths.live;
        return false;
    }
    Pending& there = pendingAt(paths, to);
    if (there.live && there.pos == to) {
        slot.next[k] = there.waiters;
        there.waiters = k;
        --paths.live;
        return false;
    }
    there.pos = to;
    there.waiters = k;
    there.entry = kNoEntry;
    there.live = true;
    slot.next[k] = kNoItem;
    return true;
}

// The lowest position past pos where a live path waits.
[[gnu::always_inline]] inline std::uint32_t nextWaiting(ChunkPaths& paths, std::uint32_t pos) noexcept {
    do ++pos;
    while (!pendingAt(paths, pos).live || pendingAt(paths, pos).pos != pos);
    return pos;
}

}  // namespace

// Positions are searched in increasing order whichever path they belong to,
// so one finder serves all, and a position two paths reach is searched once:
// there they join.
void codeChunk(MatchFinder& finder, ChunkSlot& slot, std::uint32_t first, std::uint32_t end, std::uint32_t entries,
               bool packed) noexcept {
    slot.singleFrom = kNoItem;
    if (entries == 1) {
        slot.entryItem[0] = 0;
        codeSinglePath(packed, finder, slot, first, 0, end);
        return;
    }
    ChunkPaths paths;
    enterPaths(paths, first, entries);
    std::uint32_t count = 0;
    for (std::uint32_t pos = first;; pos = nextWaiting(paths, pos)) {
        Pending& here = pendingAt(paths, pos);
        const CodedItem item = itemAt(finder, pos);
        const std::uint32_t k = count++;
        slot.items[k] = item;
        arriveAt(slot, here, k);
        const std::uint32_t to = pos + item.length;
        const bool goesOn = leadTo(paths, slot, k, to, end);
        if (paths.live == 0) return;
        if (goesOn && paths.live == 1) {
            // All the paths are one now: the rest needs no bookkeeping.
            slot.next[k] = count;
            codeSinglePath(packed, finder, slot, to, count, end);
            return;
        }
    }
}

std::uint32_t followChunk(const ChunkSlot& slot, std::uint32_t entry, std::uint32_t pos, ItemSink sink) noexcept {
    std::uint32_t k = slot.entryItem[entry];
    std::uint32_t runStart = k;
    for (;;) {
        if (k >= slot.singleFrom) {
            if (sink.takePacked == nullptr) {
                sink.take(sink.context, std::span<const CodedItem>(slot.items + runStart, slot.count - runStart));
                return slot.lastExit;
            }
            // The one path is entered at its first item only: every other
            // path joined it before it began.
            assert(k == slot.singleFrom);
            if (runStart < k) sink.take(sink.context, std::span<const CodedItem>(slot.items + runStart, k - runStart));
            PackedItems run;
            run.bytes = slot.packedBytes;
            run.lengths = slot.packedLengths;
            run.start = pos;
            run.count = slot.count - k;
            run.end = slot.lastExit;
            sink.takePacked(sink.context, run);
            return slot.lastExit;
        }
        pos += slot.items[k].length;
        const std::uint32_t after = slot.next[k];
        if (after == k + 1) {
            k = after;
            continue;
        }
        sink.take(sink.context, std::span<const CodedItem>(slot.items + runStart, k + 1 - runStart));
        if (after == kExit) return pos;
        k = runStart = after;
    }
}

bool allocateSlot(ChunkSlot& slot, std::uint32_t room) noexcept {
    slot.itemBytes = allocateBytes(room * static_cast<std::uint32_t>(sizeof(CodedItem)) + kPackedSlack);
    if (!slot.itemBytes) return false;
    slot.nextBytes = allocateBytes(room * static_cast<std::uint32_t>(sizeof(std::uint32_t)));
    if (!slot.nextBytes) return false;
    slot.room = room;
    // malloc's bytes are suitably aligned and these are implicit-lifetime types.
    slot.items = reinterpret_cast<CodedItem*>(slot.itemBytes.get());
    slot.next = reinterpret_cast<std::uint32_t*>(slot.nextBytes.get());
    return true;
}

}  // namespace zum
