#include "archive/write_behind.h"

#include <cstring>

namespace zum {
namespace {

constexpr std::uint32_t kFilled = 0;   // a buffer handed on, or closing
constexpr std::uint32_t kEmptied = 1;  // a buffer written

// The writer sleeps as soon as it has nothing to write: it waits for most of
// a buffer's coding each time, and polling would take a processor from the
// coders. The calling thread, which waits only when the writes fall behind,
// polls first, as the coder's waits do.
void runWriter(void* context) {
    WriteBehind& behind = *static_cast<WriteBehind*>(context);
    for (;;) {
        std::uint32_t buffer = 0;
        std::uint32_t size = 0;
        {
            const GateHold hold(*behind.gate);
            std::uint32_t spins = 0;
            while (behind.written == behind.handed && !behind.closing) waitGate(*behind.gate, kFilled, spins);
            if (behind.written == behind.handed) return;
            buffer = behind.written % 2;
            size = behind.sizes[buffer];
        }
        behind.target.write(behind.target.context, behind.buffers[buffer].get(), size);
        {
            const GateHold hold(*behind.gate);
            ++behind.written;
        }
        wakeOne(*behind.gate, kEmptied);
    }
}

// Hands the buffer being filled to the writer; the next one is free once
// the writer has written what it held before.
void handOn(WriteBehind& behind) noexcept {
    {
        const GateHold hold(*behind.gate);
        behind.sizes[behind.handed % 2] = behind.filled;
        ++behind.handed;
    }
    wakeOne(*behind.gate, kFilled);
    behind.filled = 0;
    behind.free = false;
}

// Waits until the writer is done with all but waiting buffers.
void waitForWriter(WriteBehind& behind, std::uint32_t waiting) noexcept {
    const GateHold hold(*behind.gate);
    std::uint32_t spins = kGateSpins;
    while (behind.handed - behind.written > waiting) waitGate(*behind.gate, kEmptied, spins);
}

// Takes the buffers (base/heap_bytes.h) and starts the writer, or, when
// either cannot be had, leaves the writes direct.
void startWriter(WriteBehind& behind) noexcept {
    behind.asked = true;
    behind.buffers[0] = allocateBytes(kWriteBehindBuffer);
    if (behind.buffers[0]) behind.buffers[1] = allocateBytes(kWriteBehindBuffer);
    if (behind.buffers[1]) behind.gate = createWorkGate();
    if (behind.gate) behind.behind = startWorker(behind.writer, runWriter, &behind);
    if (!behind.behind) {
        // Nothing held that the direct writes do not use.
        behind.buffers[0].reset();
        behind.buffers[1].reset();
        behind.gate.reset();
    }
}

// The writer is started once, and only after the first write.
void startWriterAfterFirst(WriteBehind& behind) noexcept {
    if (!behind.behind && behind.wroteFirst && !behind.asked) startWriter(behind);
}

// Where the next byte goes in the buffer being filled.
std::uint8_t* fillAt(WriteBehind& behind) noexcept { return behind.buffers[behind.handed % 2].get() + behind.filled; }

void writeBehind(void* context, const std::uint8_t* data, std::uint32_t size) noexcept {
    WriteBehind& behind = *static_cast<WriteBehind*>(context);
    // The first write goes straight through on this thread: a file is
    // created and named there, from the same first bytes as without the
    // buffers, and an output of one write (a small file's) never starts a
    // thread.
    startWriterAfterFirst(behind);
    if (!behind.behind) {
        behind.wroteFirst = behind.wroteFirst || size > 0;
        behind.target.write(behind.target.context, data, size);
        return;
    }
    while (size > 0) {
        if (!behind.free) {
            waitForWriter(behind, 1);
            behind.free = true;
        }
        const std::uint32_t room = kWriteBehindBuffer - behind.filled;
        const std::uint32_t n = size < room ? size : room;
        std::memcpy(fillAt(behind), data, n);
        behind.filled += n;
        data += n;
        size -= n;
        if (behind.filled == kWriteBehindBuffer) handOn(behind);
    }
}

// Everything given so far written.
void drain(WriteBehind& behind) noexcept {
    if (behind.filled > 0) handOn(behind);
    waitForWriter(behind, 0);
    behind.free = true;
}

void rewriteBehind(void* context, const std::uint8_t* data, std::uint32_t size) noexcept {
    WriteBehind& behind = *static_cast<WriteBehind*>(context);
    // The writer is idle until the next buffer is handed on, under the lock,
    // after this.
    if (behind.behind) drain(behind);
    behind.target.rewriteStart(behind.target.context, data, size);
}

}  // namespace

void startWriteBehind(WriteBehind& behind, ByteSink target) noexcept { behind.target = target; }

ByteSink sinkOf(WriteBehind& behind) noexcept { return ByteSink{&behind, writeBehind, rewriteBehind}; }

void finishWriteBehind(WriteBehind& behind) noexcept {
    if (!behind.behind) return;
    drain(behind);
    {
        const GateHold hold(*behind.gate);
        behind.closing = true;
    }
    wakeOne(*behind.gate, kFilled);
    joinWorker(behind.writer);
    behind.behind = false;
}

WriteBehind::~WriteBehind() { finishWriteBehind(*this); }

}  // namespace zum
