#pragma once
// Worker threads for the core, and the lock their work is handed on under:
// started through the platform's own calls (pthreads here, the Win32 API in
// the Windows form, app/win32_worker_thread.cpp), so that a thread the system
// refuses is a false, never an abort, and the caller simply goes on with
// fewer of them. Only the thread that started a worker joins it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/tuning.h"

namespace zum {

// Stays in place from start to join. The starting thread sets run and
// context before the new thread starts, which then only reads them; handle
// and started are the starting thread's alone.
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

// The processors this process may run on, as nproc counts them: its
// affinity mask and, on Linux, a cgroup CPU quota. At least 1, at most
// kMaxThreads.
[[nodiscard]] std::uint32_t processorCount() noexcept;

// The processors a cgroup v2 cpu.max text allows ("QUOTA PERIOD", both in
// microseconds): the quota over the period, rounded up, at most
// kMaxThreads. 0 for no quota
// ("max PERIOD") and for a text that is not of that form.
[[nodiscard]] std::uint32_t quotaProcessors(std::string_view cpuMax) noexcept;

// The cgroup v2 path ("/a/b") in a /proc/self/cgroup text: its "0::" line.
// Empty when there is none (cgroup v1 alone).
[[nodiscard]] std::string_view cgroupPath(std::string_view procSelfCgroup) noexcept;

// Test seam, like the allocation one and per calling thread: from the
// failFrom-th start on (1-based) every start fails; 0 turns failing off.
void setWorkerStartFailure(std::uint32_t failFrom) noexcept;

// For the platform forms of startWorker: counts a start and tells whether
// the seam refuses it.
[[nodiscard]] bool workerStartRefused() noexcept;

// One lock and the signals its holders wait on, each a condition variable of
// the platform's own (a Win32 one wakes a waiter without a round trip to
// Wine's server, where a pthread one of mingw does not). Any thread may lock
// it, wait on it and wake it. A waker changes what waiters test under the
// lock, and wakes after, with or without the lock: a waiter tests under the
// lock and sleeps without letting it go in between, so no wake is lost.
struct WorkGate;
struct WorkGateDeleter {
    void operator()(WorkGate* gate) const noexcept;
};
using WorkGatePtr = std::unique_ptr<WorkGate, WorkGateDeleter>;

inline constexpr std::uint32_t kMaxGateSignals = 2;

// Null when its memory cannot be had (through the allocation seam).
[[nodiscard]] WorkGatePtr createWorkGate() noexcept;
void lockGate(WorkGate& gate) noexcept;
void unlockGate(WorkGate& gate) noexcept;
// With the lock held: releases it until signal is woken (or spuriously), and
// takes it again. Callers wait in a loop on their condition, with spins set
// to kGateSpins before it: while spins lasts, the wait does not sleep but
// polls for a wake, spending spins, and returns at the first one. A thread
// put to sleep can take milliseconds to run again on a busy host, far longer
// than a chunk takes to come.
void waitGate(WorkGate& gate, std::uint32_t signal, std::uint32_t& spins) noexcept;
void wakeOne(WorkGate& gate, std::uint32_t signal) noexcept;
void wakeAll(WorkGate& gate, std::uint32_t signal) noexcept;

// What the platform forms give the gate's waits and wakes above: each
// signal's count of wakes, which a polling waiter watches; the condition
// variable's own sleep (with the lock held) and wakes; and handing the
// processor to another thread, so that a machine with fewer processors than
// threads keeps coding while a waiter polls.
[[nodiscard]] std::atomic<std::uint32_t>& gatePulse(WorkGate& gate, std::uint32_t signal) noexcept;
void sleepOnGate(WorkGate& gate, std::uint32_t signal) noexcept;
void signalOne(WorkGate& gate, std::uint32_t signal) noexcept;
void signalAll(WorkGate& gate, std::uint32_t signal) noexcept;
void yieldProcessor() noexcept;

// Holds a gate's lock for a scope.
struct GateHold {
    WorkGate& gate;
    explicit GateHold(WorkGate& held) noexcept : gate(held) { lockGate(gate); }
    ~GateHold() { unlockGate(gate); }
    GateHold(const GateHold&) = delete;
    GateHold& operator=(const GateHold&) = delete;
};

}  // namespace zum
