#include "codec/parallel_encoder.h"

#include <cassert>

#include "base/heap_bytes.h"
#include "base/worker_thread.h"
#include "codec/chunk_paths.h"
#include "codec/match_finder.h"
#include "codec/tuning.h"

namespace zum {
namespace {

// One block of a stream: the input from position base to end lies at bytes,
// and its chunks cover from to to: chunkSize bytes each up to tailFrom (the
// last of them maybe fewer), then tailSize bytes each (the last maybe fewer).
// A value: made by the calling thread, published whole in job.blocks under
// the lock, and copied from there by a worker, under the lock, as it claims
// a chunk of it. The bytes at bytes are the caller's, unchanged until the
// calling thread has followed the block.
struct BlockRange {
    const std::uint8_t* bytes = nullptr;
    std::uint32_t base = 0, end = 0;
    std::uint32_t from = 0, to = 0;
    std::uint32_t firstChunk = 0;  // the stream's count of chunks before it
    std::uint32_t chunks = 0;
    std::uint32_t chunkSize = 0;   // at most the slots' room
    std::uint32_t bodyChunks = 0;  // the chunks below tailFrom
    std::uint32_t tailFrom = 0;
    std::uint32_t tailSize = 1;
    std::uint32_t serial = 0;  // the block's number in the stream
};

// The chunks of a stream, numbered from its start across its blocks, so that
// a worker goes on to the next block's chunks while the calling thread still
// follows the last ones of a block and reads the next: no block's end is a
// barrier. Two blocks are in hand at most; the calling thread adds one only
// once it has followed the block whose buffer it refills. Shared by the
// calling thread (the one that calls the coder's functions) and the workers.
struct Job {
    // Set by the calling thread when the coder is made, before any worker
    // starts; then fixed.
    std::uint32_t chunkSize = 0;
    ChunkSlot* slots = nullptr;

    // Written by the calling thread under the lock, and only between
    // streams, when no worker holds a chunk. Workers read them under the
    // lock as they claim a chunk, and without it while they code the chunk
    // claimed, which the calling thread sees done before the next write.
    std::uint32_t slotCount = 0;
    bool packed = false;  // the sink takes PackedItems

    // Written by the calling thread under the lock: block s at blocks[s % 2],
    // once block s - 2 is followed and no worker can still claim a chunk of
    // it. Workers copy one under the lock; the calling thread, the only
    // writer, reads them without it.
    BlockRange blocks[2];

    WorkGate* gate = nullptr;       // fixed like chunkSize; its lock guards what follows, and signals:
    std::uint32_t nextChunk = 0;    // the next one to claim: a worker's claim moves it on; reset by the calling thread
    std::uint32_t addedChunks = 0;  // chunks of the blocks added so far; written by the calling thread
    std::uint32_t followed = 0;     // chunks the calling thread is done with; written by it
    std::uint32_t stream = 0;       // the streams started so far; written by the calling thread
    bool quit = false;              // the coder is going: the workers end; written by the calling thread
};

constexpr std::uint32_t kWorkReady = 0;  // a chunk to claim, or the coder's end
constexpr std::uint32_t kChunkDone = 1;

// One worker's record. Its thread, once started, is the only one to use the
// finder's memory and blockSerial and stream; until then (with no worker
// started at all) the calling thread codes with the first record's. A
// thread starts after its record is made, so it sees what was set before.
struct Worker {
    // Set by the calling thread before the worker's thread starts; then fixed.
    Job* job = nullptr;
    MatchFinderPtr finder;

    std::uint32_t blockSerial = 0xFFFFFFFFu;  // the block finder is pointed at
    std::uint32_t stream = 0;                 // the stream finder is cleared for

    // Started and joined by the calling thread (base/worker_thread.h says
    // what the new thread reads of it).
    WorkerThread thread;
};

// Pieces of at most size that count bytes make (size > 0).
std::uint32_t piecesOf(std::uint32_t count, std::uint32_t size) noexcept {
    return count / size + (count % size != 0 ? 1 : 0);
}

// most, but no more than one per chunk, and at least one.
std::uint32_t upToOnePerChunk(std::uint32_t most, std::uint32_t chunks) noexcept {
    const std::uint32_t count = chunks < most ? chunks : most;
    return count == 0 ? 1 : count;
}

std::uint32_t chunkStart(const BlockRange& block, std::uint32_t chunk) noexcept {
    const std::uint32_t i = chunk - block.firstChunk;
    return i < block.bodyChunks ? block.from + i * block.chunkSize
                                : block.tailFrom + (i - block.bodyChunks) * block.tailSize;
}

std::uint32_t chunkEnd(const BlockRange& block, std::uint32_t chunk) noexcept {
    const std::uint32_t start = chunkStart(block, chunk);
    const bool body = chunk - block.firstChunk < block.bodyChunks;
    const std::uint32_t size = body ? block.chunkSize : block.tailSize;
    const std::uint32_t limit = body ? block.tailFrom : block.to;
    return limit - start > size ? start + size : limit;
}

const BlockRange& blockOfChunk(const Job& job, std::uint32_t chunk) noexcept {
    const BlockRange& a = job.blocks[0];
    return chunk - a.firstChunk < a.chunks ? a : job.blocks[1];
}

// Codes a claimed chunk of the stream-th stream with worker's finder,
// cleared first when the worker's last chunk lay in another stream (nothing
// of that input may be found in this one), and pointed at the chunk's block
// when its last chunk lay in another block. A worker's chunks of a stream
// come in increasing order, so its finder's positions only grow.
void codeClaimed(Worker& worker, std::uint32_t stream, const BlockRange& block, std::uint32_t chunk) noexcept {
    Job& job = *worker.job;
    if (worker.stream != stream) {
        clearMatchFinder(*worker.finder);
        worker.blockSerial = 0xFFFFFFFFu;
        worker.stream = stream;
    }
    if (worker.blockSerial != block.serial) {
        moveFinderWindow(*worker.finder, block.bytes, block.base, block.end);
        worker.blockSerial = block.serial;
    }
    const std::uint32_t first = chunkStart(block, chunk);
    const std::uint32_t end = chunkEnd(block, chunk);
    // The stream's first chunk is entered where the path starts; the others
    // anywhere in their first kEntries positions.
    const std::uint32_t entries = chunk == 0 ? 1 : end - first < kEntries ? end - first : kEntries;
    codeChunk(*worker.finder, job.slots[chunk % job.slotCount], first, end, entries, job.packed);
}

// The workers stay from the first stream to the coder's end, so that a drop
// of many files starts its threads once; between streams they wait.
void runWorker(void* context) {
    Worker& worker = *static_cast<Worker*>(context);
    Job& job = *worker.job;
    for (;;) {
        std::uint32_t chunk = 0;
        std::uint32_t stream = 0;
        BlockRange block;
        {
            const GateHold hold(*job.gate);
            std::uint32_t spins = kGateSpins;
            while (!job.quit && !(job.nextChunk < job.addedChunks && job.nextChunk < job.followed + job.slotCount)) {
                waitGate(*job.gate, kWorkReady, spins);
            }
            if (job.quit) return;
            chunk = job.nextChunk++;
            stream = job.stream;
            // Its record stays until the chunk is followed, but is read
            // under the lock, where the calling thread writes records.
            block = blockOfChunk(job, chunk);
        }
        codeClaimed(worker, stream, block, chunk);
        ChunkSlot& slot = job.slots[chunk % job.slotCount];
        {
            const GateHold hold(*job.gate);
            slot.chunk = chunk;
            slot.done = true;
        }
        // Only the calling thread waits for chunks.
        wakeOne(*job.gate, kChunkDone);
    }
}

}  // namespace

std::uint32_t resolveThreadCount(std::uint32_t requested) noexcept {
    if (requested != 0) return requested;
    const std::uint32_t processors = processorCount();
    return processors - processors / kProcessorsPerSpare;
}

// The memory of the workers, slots and finders, taken once, and the state of
// the stream they code. The threads start with the first stream that wants
// them and run until the coder goes. Only the calling thread touches the
// fields here; what the workers share is in job and in the records slots
// and workers point at, each of which says how.
struct ParallelCoder {
    ParallelPlan plan;
    std::uint32_t workerCount = 0;  // workers with a finder
    std::uint32_t slotCount = 0;    // slots with their buffers; job.slotCount is the workers' copy
    std::uint32_t workerRoom = 0;   // records, for the plan's largest span; slots twice as many
    OwnedTable<ChunkSlot> slots;
    OwnedTable<Worker> workers;
    WorkGatePtr gate;

    Job job;  // shared with the workers
    ItemSink sink;
    std::uint32_t started = 0;  // workers running, the first ones of workers
    std::uint32_t blocks = 0;   // blocks added
    std::uint32_t followedBlocks = 0;
    std::uint32_t pos = 0;       // where the path goes on
    std::uint32_t streamTo = 0;  // where the stream is to end
};

void ParallelCoderDeleter::operator()(ParallelCoder* coder) const noexcept {
    if (coder->started != 0) {
        {
            const GateHold hold(*coder->gate);
            coder->job.quit = true;
        }
        wakeAll(*coder->gate, kWorkReady);
        for (std::uint32_t i = 0; i < coder->started; ++i) joinWorker(coder->workers[i].thread);
    }
    deleteRecord(coder);
}

ParallelCoderPtr createParallelCoder(ParallelPlan plan, std::uint32_t span) noexcept {
    // The count comes resolved and capped (createEncoderContext).
    assert(plan.chunkSize > 0 && plan.threads >= 1 && plan.threads <= kMaxWorkers);
    if (plan.chunkSize > kMaxChunkSize) plan.chunkSize = kMaxChunkSize;
    if (allocationShouldFail()) return nullptr;
    ParallelCoderPtr coder(newRecord<ParallelCoder>());
    if (!coder) return nullptr;
    const std::uint32_t threads = plan.threads;
    coder->plan = plan;
    // The records are few bytes each: they are there for the largest span
    // at once, so that the coder grows in place, its threads running.
    coder->workerRoom = threads;
    coder->slots = allocateTable<ChunkSlot>(kSlotsPerWorker * threads);
    coder->workers = allocateTable<Worker>(threads);
    coder->gate = createWorkGate();
    if (!coder->slots || !coder->workers || !coder->gate) return nullptr;
    coder->job.gate = coder->gate.get();
    for (std::uint32_t i = 0; i < threads; ++i) coder->workers[i].job = &coder->job;
    coder->job.chunkSize = plan.chunkSize;
    coder->job.slots = coder->slots.get();
    if (!growParallelCoder(*coder, span)) return nullptr;
    return coder;
}

bool growParallelCoder(ParallelCoder& coder, std::uint32_t span) noexcept {
    const std::uint32_t chunks = piecesOf(span, coder.plan.chunkSize);
    const std::uint32_t threads = upToOnePerChunk(coder.workerRoom, chunks);
    // kSlotsPerWorker chunks in hand per worker: one being coded, the others
    // done and waiting to be followed, so that a worker seldom waits for the
    // calling thread.
    const std::uint32_t slots = upToOnePerChunk(kSlotsPerWorker * threads, chunks);
    bool fits = true;
    while (fits && coder.slotCount < slots) {
        fits = allocateSlot(coder.slots[coder.slotCount], coder.plan.chunkSize);
        if (fits) ++coder.slotCount;
    }
    while (fits && coder.workerCount < threads) {
        // Cleared by its own thread: the pages are first touched there, in
        // parallel, not here one finder after the other. No thread runs on
        // this record yet.
        Worker& worker = coder.workers[coder.workerCount];
        worker.finder = allocateMatchFinder({});
        fits = worker.finder != nullptr;
        if (fits) ++coder.workerCount;
    }
    // Between streams the workers hold no chunk; they read the count under
    // the lock when they claim the next.
    const GateHold hold(*coder.gate);
    coder.job.slotCount = coder.slotCount;
    return fits;
}

void startParallelStream(ParallelCoder& coder, std::uint32_t from, ItemSink sink, std::uint32_t to) noexcept {
    Job& job = coder.job;
    {
        // Every chunk of the last stream is followed: the workers wait, and
        // hold nothing of it.
        const GateHold hold(*job.gate);
        job.blocks[0] = job.blocks[1] = BlockRange{};
        job.nextChunk = job.addedChunks = job.followed = 0;
        for (std::uint32_t i = 0; i < coder.slotCount; ++i) coder.slots[i].done = false;
        job.packed = sink.takePacked != nullptr;
        ++job.stream;
    }
    coder.sink = sink;
    coder.blocks = coder.followedBlocks = 0;
    coder.pos = from;
    coder.streamTo = to;
    // No more workers than the stream has chunks: a coder made for a larger
    // stream serves a smaller one too, and a later, larger one starts more.
    const std::uint32_t span = to > from ? to - from : 0;
    const std::uint32_t chunks = piecesOf(span, job.chunkSize);
    const std::uint32_t wanted = upToOnePerChunk(coder.workerCount, chunks);
    Worker* const workers = coder.workers.get();
    while (coder.started < wanted && startWorker(workers[coder.started].thread, runWorker, &workers[coder.started])) {
        ++coder.started;
    }
}

void addParallelBlock(ParallelCoder& coder, std::span<const std::uint8_t> view, std::uint32_t base, std::uint32_t from,
                      std::uint32_t to) noexcept {
    Job& job = coder.job;
    assert(coder.blocks - coder.followedBlocks < 2 && to >= from && from >= base);
    assert(coder.blocks == 0 || from == job.blocks[(coder.blocks - 1) % 2].to);
    BlockRange block;
    block.bytes = view.data();
    block.base = base;
    block.end = base + static_cast<std::uint32_t>(view.size());
    block.from = from;
    block.to = to;
    block.serial = coder.blocks;
    const std::uint32_t span = to - from;
    // Near the stream's end the chunks shrink with what is left, down to
    // kTailChunksPerWorker a worker of it (kLastBlockTailChunksPerWorker in
    // the last block), and the very last bytes go in the smallest chunks, so
    // that the workers end at about the same time rather than one coding a
    // whole chunk while the others wait. A block smaller than a chunk a
    // worker, as the stream's first is, still has a chunk for every worker.
    const std::uint32_t workers = coder.started == 0 ? 1 : coder.started;
    const std::uint32_t left = coder.streamTo > from && coder.streamTo - from > span ? coder.streamTo - from : span;
    const bool last = to >= coder.streamTo;
    const std::uint32_t even = piecesOf(left, (last ? kLastBlockTailChunksPerWorker : kTailChunksPerWorker) * workers);
    const std::uint32_t spread = piecesOf(span, workers);
    const std::uint32_t least = job.chunkSize / kSmallestChunkParts == 0 ? 1 : job.chunkSize / kSmallestChunkParts;
    const std::uint32_t size = even < spread ? even : spread;
    block.chunkSize = size < least ? least : size < job.chunkSize ? size : job.chunkSize;
    const std::uint32_t smallest = last ? kLastChunksPerWorker * workers * least : 0;
    const std::uint32_t tail = smallest < span ? smallest : span;
    block.tailFrom = to - tail;
    block.tailSize = least;
    block.bodyChunks = piecesOf(span - tail, block.chunkSize);
    block.chunks = block.bodyChunks + piecesOf(tail, least);
    {
        const GateHold hold(*job.gate);
        block.firstChunk = job.addedChunks;
        job.blocks[coder.blocks % 2] = block;
        job.addedChunks += block.chunks;
    }
    ++coder.blocks;
    wakeAll(*job.gate, kWorkReady);
}

void followParallelBlock(ParallelCoder& coder) noexcept {
    Job& job = coder.job;
    assert(coder.followedBlocks < coder.blocks);
    const BlockRange& block = job.blocks[coder.followedBlocks % 2];
    for (std::uint32_t chunk = block.firstChunk; chunk < block.firstChunk + block.chunks; ++chunk) {
        ChunkSlot& slot = job.slots[chunk % job.slotCount];
        if (coder.started == 0) {
            // No thread could be had: the chunks are coded here, in turn,
            // with the first worker's finder.
            codeClaimed(coder.workers[0], job.stream, block, chunk);
        } else {
            const GateHold hold(*job.gate);
            std::uint32_t spins = kGateSpins;
            while (!slot.done || slot.chunk != chunk) waitGate(*job.gate, kChunkDone, spins);
        }
        // A chunk of fewer than kMaxMatch bytes may be jumped over whole.
        const std::uint32_t end = chunkEnd(block, chunk);
        if (coder.pos < end) {
            const std::uint32_t entry = coder.pos - chunkStart(block, chunk);
            coder.pos = followChunk(slot, entry, coder.pos, coder.sink);
        }
        if (coder.started != 0) {
            {
                const GateHold hold(*job.gate);
                slot.done = false;
                ++job.followed;
            }
            // One slot is free: one more chunk may be claimed.
            wakeOne(*job.gate, kWorkReady);
        }
    }
    ++coder.followedBlocks;
}

void finishParallelStream(ParallelCoder& coder) noexcept {
    while (coder.followedBlocks < coder.blocks) followParallelBlock(coder);
}

}  // namespace zum
