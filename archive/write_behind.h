#pragma once
// A sink that writes behind its caller: from the second write on, the bytes
// given are copied into one of two buffers, and a thread of its own writes
// each full one into the sink it wraps, so that a coder waits on a write only
// when both buffers are full. The wrapped sink sees the same bytes in the
// same order, and the same first write, on the calling thread (a file is
// created and named there); everything it does as it writes after that is
// done on the writer's thread. When the buffers or the thread cannot be had,
// every write goes straight through. The writer thread only reads a buffer
// handed on.

#include <cstdint>

#include "base/byte_stream.h"
#include "base/heap_bytes.h"
#include "base/worker_thread.h"

namespace zum {

// Bytes of each of the two buffers a sink written behind fills while its
// thread writes the other: the larger, the fewer hand-overs and the longer a
// slow write may take before the coder waits, against twice this in memory.
// The large file's drop (the corpus four times, 226 MB, all threads),
// medians of 7 alternated: 256 KiB 0.62 s, 1 MiB 0.55, 4 MiB 0.65, without
// 0.67, on a busy host.
inline constexpr std::uint32_t kWriteBehindBuffer = 1u << 20;

struct WriteBehind {
    // Set by the calling thread before the writer starts, then fixed until
    // it is joined.
    ByteSink target;
    HeapBytes buffers[2];
    WorkGatePtr gate;
    WorkerThread writer;

    // The calling thread's alone: whether the writer runs (if not, writes go
    // straight to target) and was asked for, whether the first write went
    // on, the bytes in buffers[handed % 2] and whether the writer is known to
    // be done with that buffer.
    bool behind = false;
    bool asked = false;
    bool wroteFirst = false;
    std::uint32_t filled = 0;
    bool free = true;

    // Guarded by gate's lock. The calling thread hands buffer handed % 2 on
    // with its size and counts it; the writer counts the buffers it has
    // written; closing, set by the calling thread, ends the writer once all
    // are written.
    std::uint32_t sizes[2] = {};
    std::uint32_t handed = 0;
    std::uint32_t written = 0;
    bool closing = false;

    WriteBehind() = default;
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;
    ~WriteBehind();
};

// Wraps target. The buffers (through base/heap_bytes.h) and the writer are
// taken at the second write; when either cannot be had, behind stays false.
void startWriteBehind(WriteBehind& behind, ByteSink target) noexcept;

// The sink to write through. rewriteStart waits until every byte given
// before it is written, then rewrites the target's start on the calling
// thread, so it comes after those writes and before the ones after it.
[[nodiscard]] ByteSink sinkOf(WriteBehind& behind) noexcept;

// Writes what is still buffered, waits for it and ends the writer: from then
// on the target holds every byte given, and may be read or closed. Later
// writes go straight through. Idempotent.
void finishWriteBehind(WriteBehind& behind) noexcept;

}  // namespace zum
