#include "codec/parallel_encoder.h"

#include <cassert>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "base/heap_bytes.h"
#include "base/worker_thread.h"
#include "codec/match_finder.h"
#include "codec/match_finder_inline.h"
#include "codec/stream_format.h"

namespace zum {
namespace {

// A chunk is entered at one of its first kMaxMatch positions: the item before
// it began below the chunk and was at most kMaxMatch long.
constexpr std::uint32_t kEntries = kMaxMatch;
constexpr std::uint32_t kNone = 0xFFFFFFFFu;  // no item yet
constexpr std::uint32_t kExit = 0xFFFFFFFEu;  // the path leaves the chunk after this item
constexpr std::uint8_t kNoEntry = 0xFF;

// The live paths of a chunk all lie within kMaxMatch + 1 positions of the
// lowest one, so a ring of 32 holds each at a slot of its own.
constexpr std::uint32_t kPendingSlots = 32;
static_assert(kPendingSlots > kMaxMatch + 1 && (kPendingSlots & (kPendingSlots - 1)) == 0);

// A path waiting at pos: the items whose next item is the one at pos, linked
// through their next fields, and the entry that starts there, if any.
struct Pending {
    std::uint32_t pos = 0;
    std::uint32_t waiters = kNone;
    std::uint8_t entry = kNoEntry;
    bool live = false;
};

// One chunk's coded paths: items in the order of their positions, each with
// the index of the item after it on its path. Written by one worker, read by
// the calling thread once done is set under the lock.
struct ChunkSlot {
    HeapBytes itemBytes;  // chunkSize items
    HeapBytes nextBytes;  // chunkSize links
    CodedItem* items = nullptr;
    std::uint32_t* next = nullptr;
    std::uint32_t entryItem[kEntries] = {};
    // From this item on, once all the paths are one, the items follow one
    // another to the last, count - 1, whose path leaves at lastExit; their
    // links are not written.
    std::uint32_t singleFrom = kNone;
    std::uint32_t count = 0;
    std::uint32_t lastExit = 0;
    std::uint32_t chunk = 0;
    bool done = false;
};

struct Job {
    std::span<const std::uint8_t> view;
    std::uint32_t from = 0, to = 0;  // positions within view
    std::uint32_t chunkSize = 0;
    std::uint32_t chunks = 0;
    std::uint32_t slotCount = 0;
    ChunkSlot* slots = nullptr;

    std::mutex lock;
    std::condition_variable workReady;  // a slot is free for the next chunk
    std::condition_variable chunkDone;
    std::uint32_t nextChunk = 0;  // the next one to claim
    std::uint32_t followed = 0;   // chunks the calling thread is done with
};

struct Worker {
    Job* job = nullptr;
    MatchFinderPtr finder;
    WorkerThread thread;
};

std::uint32_t chunkStart(const Job& job, std::uint32_t chunk) noexcept { return job.from + chunk * job.chunkSize; }

std::uint32_t chunkEnd(const Job& job, std::uint32_t chunk) noexcept {
    const std::uint32_t start = chunkStart(job, chunk);
    return job.to - start > job.chunkSize ? start + job.chunkSize : job.to;
}

// The item at pos: a literal unless a match of three or more begins there.
// Positions come in increasing order; the ones skipped are indexed first.
inline CodedItem itemAt(MatchFinder& finder, const std::uint8_t* in, std::uint32_t n, std::uint32_t pos) noexcept {
    if (n - pos >= kMinMatch) {
        if (finder.shortIndexed < pos) indexBelow(finder, pos);
        const Match match = findMatchIndexed<true>(finder, pos);
        if (match.length >= kMinMatch) {
            return CodedItem{static_cast<std::uint16_t>(match.length), static_cast<std::uint16_t>(match.distance)};
        }
    }
    return CodedItem{1, in[pos]};
}

// The one path left, from pos to the chunk's end, its items from count on.
void codeSinglePath(const Job& job, MatchFinder& finder, ChunkSlot& slot, std::uint32_t pos, std::uint32_t count,
                    std::uint32_t end) noexcept {
    const std::uint8_t* in = job.view.data();
    const auto n = static_cast<std::uint32_t>(job.view.size());
    slot.singleFrom = count;
    do {
        const CodedItem item = itemAt(finder, in, n, pos);
        slot.items[count++] = item;
        pos += item.length;
    } while (pos < end);
    slot.count = count;
    slot.lastExit = pos;
}

// Codes the paths of one chunk from each of its entries to their first
// position at or past its end. Positions are searched in increasing order
// whichever path they belong to, so one finder serves all, and a position two
// paths reach is searched once: there they join.
void codeChunk(const Job& job, MatchFinder& finder, ChunkSlot& slot, std::uint32_t chunk) noexcept {
    const std::uint8_t* in = job.view.data();
    const auto n = static_cast<std::uint32_t>(job.view.size());
    const std::uint32_t first = chunkStart(job, chunk);
    const std::uint32_t end = chunkEnd(job, chunk);
    // The first chunk is entered where the path starts; the others anywhere
    // in their first kEntries positions.
    const std::uint32_t entries = chunk == 0 ? 1 : end - first < kEntries ? end - first : kEntries;
    slot.singleFrom = kNone;
    if (entries == 1) {
        slot.entryItem[0] = 0;
        codeSinglePath(job, finder, slot, first, 0, end);
        return;
    }
    Pending pending[kPendingSlots];
    for (std::uint32_t e = 0; e < entries; ++e) {
        Pending& p = pending[(first + e) & (kPendingSlots - 1)];
        p.pos = first + e;
        p.waiters = kNone;
        p.entry = static_cast<std::uint8_t>(e);
        p.live = true;
    }
    std::uint32_t live = entries;
    std::uint32_t count = 0;
    std::uint32_t pos = first;
    for (;;) {
        Pending& here = pending[pos & (kPendingSlots - 1)];
        const CodedItem item = itemAt(finder, in, n, pos);
        const std::uint32_t k = count++;
        slot.items[k] = item;
        for (std::uint32_t w = here.waiters; w != kNone;) {
            const std::uint32_t after = slot.next[w];
            slot.next[w] = k;
            w = after;
        }
        if (here.entry != kNoEntry) slot.entryItem[here.entry] = k;
        here.live = false;

        const std::uint32_t to = pos + item.length;
        bool goesOn = false;
        if (to >= end) {
            slot.next[k] = kExit;
            --live;
        } else {
            Pending& there = pending[to & (kPendingSlots - 1)];
            if (there.live && there.pos == to) {
                slot.next[k] = there.waiters;
                there.waiters = k;
                --live;
            } else {
                there.pos = to;
                there.waiters = k;
                there.entry = kNoEntry;
                there.live = true;
                slot.next[k] = kNone;
                goesOn = true;
            }
        }
        if (live == 0) break;
        if (goesOn && live == 1) {
            // All the paths are one now: the rest needs no bookkeeping.
            slot.next[k] = count;
            codeSinglePath(job, finder, slot, to, count, end);
            return;
        } else {
            do ++pos;
            while (!pending[pos & (kPendingSlots - 1)].live || pending[pos & (kPendingSlots - 1)].pos != pos);
        }
    }
}

void runWorker(void* context) {
    Worker& worker = *static_cast<Worker*>(context);
    Job& job = *worker.job;
    clearMatchFinder(*worker.finder);
    for (;;) {
        std::uint32_t chunk = 0;
        {
            std::unique_lock<std::mutex> hold(job.lock);
            job.workReady.wait(hold, [&] {
                return job.nextChunk == job.chunks || job.nextChunk < job.followed + job.slotCount;
            });
            if (job.nextChunk == job.chunks) return;
            chunk = job.nextChunk++;
        }
        ChunkSlot& slot = job.slots[chunk % job.slotCount];
        codeChunk(job, *worker.finder, slot, chunk);
        {
            const std::lock_guard<std::mutex> hold(job.lock);
            slot.chunk = chunk;
            slot.done = true;
        }
        job.chunkDone.notify_all();
    }
}

// Hands on the path through one chunk from pos, a run of consecutive items
// at a time, and returns the position it leaves the chunk at.
std::uint32_t followChunk(const Job& job, const ChunkSlot& slot, std::uint32_t chunk, std::uint32_t pos,
                          ItemSink sink) noexcept {
    std::uint32_t k = slot.entryItem[pos - chunkStart(job, chunk)];
    std::uint32_t runStart = k;
    for (;;) {
        if (k >= slot.singleFrom) {
            sink.take(sink.context, std::span<const CodedItem>(slot.items + runStart, slot.count - runStart));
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

bool allocateSlot(ChunkSlot& slot, std::uint32_t chunkSize) noexcept {
    slot.itemBytes = allocateBytes(chunkSize * static_cast<std::uint32_t>(sizeof(CodedItem)));
    if (!slot.itemBytes) return false;
    slot.nextBytes = allocateBytes(chunkSize * static_cast<std::uint32_t>(sizeof(std::uint32_t)));
    if (!slot.nextBytes) return false;
    // malloc's bytes are suitably aligned and these are implicit-lifetime types.
    slot.items = reinterpret_cast<CodedItem*>(slot.itemBytes.get());
    slot.next = reinterpret_cast<std::uint32_t*>(slot.nextBytes.get());
    return true;
}

}  // namespace

std::uint32_t resolveThreadCount(std::uint32_t requested) noexcept {
    return requested == 0 ? processorCount() : requested;
}

// The memory of the workers: slots and finders, taken once and used by one
// call after another, so that a stream coded block by block touches the same
// pages each time (the allocator would hand large blocks back to the system).
struct ParallelCoder {
    ParallelPlan plan;
    std::uint32_t workerCount = 0;
    std::uint32_t slotCount = 0;
    std::unique_ptr<ChunkSlot[]> slots;
    std::unique_ptr<Worker[]> workers;
};

void ParallelCoderDeleter::operator()(ParallelCoder* coder) const noexcept { delete coder; }

ParallelCoderPtr createParallelCoder(ParallelPlan plan, std::uint32_t span) noexcept {
    assert(plan.chunkSize > 0);
    if (plan.chunkSize > kMaxChunkSize) plan.chunkSize = kMaxChunkSize;
    if (allocationShouldFail()) return nullptr;
    ParallelCoderPtr coder(new (std::nothrow) ParallelCoder);
    if (!coder) return nullptr;
    const std::uint32_t chunks = span / plan.chunkSize + (span % plan.chunkSize != 0 ? 1 : 0);
    std::uint32_t threads = plan.threads == 0 ? 1 : plan.threads < kMaxWorkers ? plan.threads : kMaxWorkers;
    if (threads > chunks) threads = chunks == 0 ? 1 : chunks;
    coder->plan = plan;
    coder->workerCount = threads;
    // Two chunks in hand per worker: one being coded, one done and waiting to
    // be followed, so that a worker seldom waits for the calling thread.
    coder->slotCount = 2 * threads < chunks ? 2 * threads : chunks == 0 ? 1 : chunks;
    coder->slots = allocateTable<ChunkSlot>(coder->slotCount);
    coder->workers = allocateTable<Worker>(threads);
    if (!coder->slots || !coder->workers) return nullptr;
    for (std::uint32_t i = 0; i < coder->slotCount; ++i) {
        if (!allocateSlot(coder->slots[i], plan.chunkSize)) return nullptr;
    }
    for (std::uint32_t i = 0; i < threads; ++i) {
        // Cleared by its own thread: the pages are first touched there, in
        // parallel, not here one finder after the other.
        coder->workers[i].finder = allocateMatchFinder({});
        if (!coder->workers[i].finder) return nullptr;
    }
    return coder;
}

bool codeInParallel(ParallelCoder& coder, std::span<const std::uint8_t> view, std::uint32_t base,
                    std::uint32_t from, std::uint32_t to, ItemSink sink) noexcept {
    assert(from >= base && to >= from);
    Job job;
    job.view = view;
    job.from = from - base;
    job.to = to - base;
    if (job.to <= job.from) return true;
    job.chunkSize = coder.plan.chunkSize;
    const std::uint32_t span = job.to - job.from;
    job.chunks = span / job.chunkSize + (span % job.chunkSize != 0 ? 1 : 0);
    const std::uint32_t threads = coder.workerCount < job.chunks ? coder.workerCount : job.chunks;
    job.slotCount = coder.slotCount < job.chunks ? coder.slotCount : job.chunks;
    job.slots = coder.slots.get();
    Worker* const workers = coder.workers.get();
    // The finders see positions within view, which begins at the window of
    // from or at the input's start, so every search answers as over the whole.
    for (std::uint32_t i = 0; i < threads; ++i) {
        workers[i].job = &job;
        moveFinderWindow(*workers[i].finder, view.data(), 0, static_cast<std::uint32_t>(view.size()));
    }
    for (std::uint32_t i = 0; i < job.slotCount; ++i) job.slots[i].done = false;

    std::uint32_t started = 0;
    while (started < threads && startWorker(workers[started].thread, runWorker, &workers[started])) ++started;
    if (started == 0) clearMatchFinder(*workers[0].finder);

    std::uint32_t pos = job.from;
    for (std::uint32_t chunk = 0; chunk < job.chunks; ++chunk) {
        ChunkSlot& slot = job.slots[chunk % job.slotCount];
        if (started == 0) {
            // No thread could be had: the chunks are coded here, in turn.
            codeChunk(job, *workers[0].finder, slot, chunk);
        } else {
            std::unique_lock<std::mutex> hold(job.lock);
            job.chunkDone.wait(hold, [&] { return slot.done && slot.chunk == chunk; });
        }
        // A chunk of fewer than kMaxMatch bytes may be jumped over whole.
        if (pos < chunkEnd(job, chunk)) pos = followChunk(job, slot, chunk, pos, sink);
        if (started != 0) {
            {
                const std::lock_guard<std::mutex> hold(job.lock);
                slot.done = false;
                ++job.followed;
            }
            job.workReady.notify_all();
        }
    }
    for (std::uint32_t i = 0; i < started; ++i) joinWorker(workers[i].thread);
    return true;
}

bool codeInParallel(std::span<const std::uint8_t> view, std::uint32_t base, std::uint32_t from, std::uint32_t to,
                    ParallelPlan plan, ItemSink sink) noexcept {
    assert(from >= base && to >= from && plan.chunkSize > 0);
    if (to <= from) return true;
    // Everything is taken here, on the calling thread, before any worker
    // starts: a failure then leaves nothing running and nothing handed on.
    ParallelCoderPtr coder = createParallelCoder(plan, to - from);
    if (!coder) return false;
    return codeInParallel(*coder, view, base, from, to, sink);
}

}  // namespace zum
