// The pthreads form of the worker threads and their gate.
#include <pthread.h>
#include <sched.h>

#include <cstring>
#include <new>
#include <thread>

#include "base/heap_bytes.h"
#include "base/worker_thread.h"

namespace zum {

struct WorkGate {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t signals[kMaxGateSignals] = {PTHREAD_COND_INITIALIZER, PTHREAD_COND_INITIALIZER};
    std::atomic<std::uint32_t> pulses[kMaxGateSignals] = {};  // wakes so far
};

namespace {

static_assert(sizeof(pthread_t) <= sizeof(std::uint64_t));

void yieldThread() { sched_yield(); }

void* launch(void* raw) {
    const WorkerThread& worker = *static_cast<WorkerThread*>(raw);
    worker.run(worker.context);
    return nullptr;
}

}  // namespace

bool startWorker(WorkerThread& worker, void (*run)(void* context), void* context) noexcept {
    if (workerStartRefused()) return false;
    worker.run = run;
    worker.context = context;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, launch, &worker) != 0) return false;
    std::memcpy(&worker.handle, &thread, sizeof thread);
    worker.started = true;
    return true;
}

void joinWorker(WorkerThread& worker) noexcept {
    if (!worker.started) return;
    pthread_t thread;
    std::memcpy(&thread, &worker.handle, sizeof thread);
    pthread_join(thread, nullptr);
    worker.started = false;
}

std::uint32_t processorCount() noexcept {
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : static_cast<std::uint32_t>(count);
}

void WorkGateDeleter::operator()(WorkGate* gate) const noexcept {
    pthread_mutex_destroy(&gate->lock);
    for (pthread_cond_t& signal : gate->signals) pthread_cond_destroy(&signal);
    delete gate;
}

WorkGatePtr createWorkGate() noexcept {
    if (allocationShouldFail()) return nullptr;
    return WorkGatePtr(new (std::nothrow) WorkGate);
}

void lockGate(WorkGate& gate) noexcept { pthread_mutex_lock(&gate.lock); }
void unlockGate(WorkGate& gate) noexcept { pthread_mutex_unlock(&gate.lock); }
void waitGate(WorkGate& gate, std::uint32_t signal, std::uint32_t& spins) noexcept {
    if (spins == 0) {
        pthread_cond_wait(&gate.signals[signal], &gate.lock);
        return;
    }
    const std::uint32_t seen = gate.pulses[signal].load(std::memory_order_relaxed);
    pthread_mutex_unlock(&gate.lock);
    pollPulse(gate.pulses[signal], seen, spins, yieldThread);
    pthread_mutex_lock(&gate.lock);
}

void wakeOne(WorkGate& gate, std::uint32_t signal) noexcept {
    gate.pulses[signal].fetch_add(1, std::memory_order_release);
    pthread_cond_signal(&gate.signals[signal]);
}

void wakeAll(WorkGate& gate, std::uint32_t signal) noexcept {
    gate.pulses[signal].fetch_add(1, std::memory_order_release);
    pthread_cond_broadcast(&gate.signals[signal]);
}

}  // namespace zum
