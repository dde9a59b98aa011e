#pragma once
// The greedy path coded on several threads, item for item the one-thread
// coder's.
//
// The match at a position depends only on the input (the window behind it and
// the 18 bytes ahead), so the path is a fixed function: from p it goes to p +
// the match's length, or p + 1. The input is cut into chunks; a worker, with
// its own match finder that has indexed the window before its chunk, codes the
// chunk from every position the path can enter it at (its first 18), all in
// one pass over the positions in order, so that paths that land on the same
// position become one. On most data they are one within a few dozen items; in
// runs and periodic data (every match 18 long) they stay apart, and the worker
// then searches every position, which the threads more than make up for. The
// calling thread follows the one path that enters each chunk, in order, and
// hands its items to a consumer as each chunk is done.

#include <cstdint>
#include <memory>
#include <span>

#include "base/worker_thread.h"
#include "codec/tuning.h"

namespace zum {

// One item of the path: a literal (length 1, value the byte) or a match
// (length 3 to 18, value its distance).
struct CodedItem {
    std::uint16_t length;
    std::uint16_t value;
};

// Items a worker has packed already, past the point where a chunk's paths are
// one: each item's stream bytes one after the other (a literal's byte, a
// match's two), and its length (1 for a literal, 3 to 18 for a match), a
// byte each, from which the positions follow. bytes may be read 16 bytes
// and lengths 8 bytes past their last.
struct PackedItems {
    const std::uint8_t* bytes = nullptr;
    const std::uint8_t* lengths = nullptr;
    std::uint32_t count = 0;  // at least 1
    std::uint32_t start = 0;  // the position of the first item
    std::uint32_t end = 0;    // the position after the last item
};

// Receives the items in order, on the calling thread, a run at a time. With
// takePacked set, the long runs come packed (the workers do that work) and
// only the ones where paths joined come as items.
struct ItemSink {
    void* context = nullptr;
    void (*take)(void* context, std::span<const CodedItem> items) = nullptr;
    void (*takePacked)(void* context, const PackedItems& items) = nullptr;
};

struct ParallelPlan {
    std::uint32_t threads = 1;    // workers; the calling thread only follows and hands on
    std::uint32_t chunkSize = 0;  // input bytes per chunk, at least 1
};

// The chunk's size, the least input for threads and the largest chunk are
// knobs: kDefaultChunkSize, kParallelMinInput and kMaxChunkSize, in
// codec/tuning.h.
// More workers than this are not started (kMaxThreads says why).
inline constexpr std::uint32_t kMaxWorkers = kMaxThreads;

// The worker count for a requested one: 0 means one per processor, less one
// in kProcessorsPerSpare (codec/tuning.h says why).
[[nodiscard]] std::uint32_t resolveThreadCount(std::uint32_t requested) noexcept;

// The threaded coder, its memory taken once for many blocks: a ParallelCoder
// holds the workers' finders and chunk slots for a plan and calls whose
// from-to span is at most span bytes, and its threads once started. It holds plan.threads (at most
// kMaxWorkers) times kSlotsPerWorker * chunkSize * 8 bytes of slots and one match finder
// each. Null when its memory cannot be had.
struct ParallelCoder;
struct ParallelCoderDeleter {
    void operator()(ParallelCoder* coder) const noexcept;
};
using ParallelCoderPtr = std::unique_ptr<ParallelCoder, ParallelCoderDeleter>;
[[nodiscard]] ParallelCoderPtr createParallelCoder(ParallelPlan plan, std::uint32_t span) noexcept;
// Makes coder's room, between its streams, for calls of up to span bytes:
// the memory of the workers and slots a larger span needs is added, and the
// threads already running stay. False when that memory cannot be had; the
// coder then still serves the span it had.
[[nodiscard]] bool growParallelCoder(ParallelCoder& coder, std::uint32_t span) noexcept;

// Codes the greedy path of a stream read block by block, handing every item
// to sink in order, with no block's end a barrier: the workers start once,
// and go on to the next block's chunks while the calling thread follows the
// current one's and reads the next. The path starts at from. Each block
// covers from its from until its first position at or after its to, at most
// the coder's span; a block's from is the last one's to. Its view holds the
// input bytes at positions base to base + view.size(); it must hold the
// window before from (or start at position 0) and end at the input's end or
// at least 18 bytes past to. The memory is coder's, taken when it was made,
// so this never fails for memory. Threads that cannot be started mean fewer
// workers; with none, the calling thread codes the chunks itself. At most two blocks are in hand: the caller adds
// a third only after followParallelBlock, which hands on the path through
// the oldest block and releases its view. finishParallelStream follows the
// rest; it must end every stream started. The stream ends at to at the
// latest: no more workers start than it has chunks. The workers stay for the
// coder's next stream, and end with it.
void startParallelStream(ParallelCoder& coder, std::uint32_t from, ItemSink sink, std::uint32_t to) noexcept;
// Near the stream's end (the to it was started with) a block's chunks are
// cut smaller, so that the workers end together.
void addParallelBlock(ParallelCoder& coder, std::span<const std::uint8_t> view, std::uint32_t base, std::uint32_t from,
                      std::uint32_t to) noexcept;
void followParallelBlock(ParallelCoder& coder) noexcept;
void finishParallelStream(ParallelCoder& coder) noexcept;

}  // namespace zum
