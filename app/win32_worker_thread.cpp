// The Windows form of the worker threads and their gate: the C runtime's
// thread start (KERNEL32 and msvcrt, nothing else imported), and a slim
// reader/writer lock with condition variables, which Wine serves without a
// round trip to its server.
#include <windows.h>
#include <process.h>

#include <bit>
#include <new>

#include "base/heap_bytes.h"
#include "base/worker_thread.h"

namespace zum {

struct WorkGate {
    // Guards what the gate's users keep under it; the signals are slept on
    // with it held.
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE signals[kMaxGateSignals] = {CONDITION_VARIABLE_INIT, CONDITION_VARIABLE_INIT};
    // Wakes so far: a waker adds one (release) before it signals, with or
    // without the lock; a polling waiter notes one under the lock, then
    // watches it (acquire) without.
    std::atomic<std::uint32_t> pulses[kMaxGateSignals] = {};
};

namespace {

unsigned __stdcall launch(void* raw) {
    const WorkerThread& worker = *static_cast<WorkerThread*>(raw);
    worker.run(worker.context);
    return 0;
}

}  // namespace

bool startWorker(WorkerThread& worker, void (*run)(void* context), void* context) noexcept {
    if (workerStartRefused()) return false;
    worker.run = run;
    worker.context = context;
    const std::uintptr_t thread = _beginthreadex(nullptr, 0, launch, &worker, 0, nullptr);
    if (thread == 0) return false;
    worker.handle = thread;
    worker.started = true;
    return true;
}

void joinWorker(WorkerThread& worker) noexcept {
    if (!worker.started) return;
    const auto thread = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(worker.handle));
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    worker.started = false;
}

std::uint32_t processorCount() noexcept {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    std::uint32_t count = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        count = static_cast<std::uint32_t>(std::popcount(static_cast<std::uintptr_t>(process)));
    } else {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        count = info.dwNumberOfProcessors;
    }
    return count == 0 ? 1 : count < kMaxThreads ? count : kMaxThreads;
}

void WorkGateDeleter::operator()(WorkGate* gate) const noexcept { deleteRecord(gate); }

WorkGatePtr createWorkGate() noexcept {
    if (allocationShouldFail()) return nullptr;
    return WorkGatePtr(newRecord<WorkGate>());
}

void lockGate(WorkGate& gate) noexcept { AcquireSRWLockExclusive(&gate.lock); }
void unlockGate(WorkGate& gate) noexcept { ReleaseSRWLockExclusive(&gate.lock); }
std::atomic<std::uint32_t>& gatePulse(WorkGate& gate, std::uint32_t signal) noexcept { return gate.pulses[signal]; }
void sleepOnGate(WorkGate& gate, std::uint32_t signal) noexcept {
    SleepConditionVariableSRW(&gate.signals[signal], &gate.lock, INFINITE, 0);
}
void signalOne(WorkGate& gate, std::uint32_t signal) noexcept { WakeConditionVariable(&gate.signals[signal]); }
void signalAll(WorkGate& gate, std::uint32_t signal) noexcept { WakeAllConditionVariable(&gate.signals[signal]); }
void yieldProcessor() noexcept { SwitchToThread(); }

}  // namespace zum
