#pragma once
// Worker threads for the core: started through the platform's own call, so
// that a thread the system refuses is a false, never an abort, and the caller
// simply goes on with fewer of them. Only the thread that started a worker
// joins it.

#include <cstdint>

namespace zum {

// Stays in place from start to join: the thread reads run and context from it.
struct WorkerThread {
    void (*run)(void* context) = nullptr;
    void* context = nullptr;
    std::uint64_t handle = 0;  // the platform's thread
    bool started = false;
};

// Starts run(context) on a new thread. False when the thread cannot be had
// (or the test seam says so); then nothing runs and nothing is held.
[[nodiscard]] bool startWorker(WorkerThread& worker, void (*run)(void* context), void* context) noexcept;

// Waits for a started worker to end and releases it.
void joinWorker(WorkerThread& worker) noexcept;

// The processors the system offers this process, at least 1.
[[nodiscard]] std::uint32_t processorCount() noexcept;

// Test seam, like the allocation one and per calling thread: from the
// failFrom-th start on (1-based) every start fails; 0 turns failing off.
void setWorkerStartFailure(std::uint32_t failFrom) noexcept;

}  // namespace zum
