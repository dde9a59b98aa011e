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
std::atomic<std::uint32_t>& gatePulse(WorkGate& gate, std::uint32_t signal) noexcept { return gate.pulses[signal]; }
void sleepOnGate(WorkGate& gate, std::uint32_t signal) noexcept { pthread_cond_wait(&gate.signals[signal], &gate.lock); }
void signalOne(WorkGate& gate, std::uint32_t signal) noexcept { pthread_cond_signal(&gate.signals[signal]); }
void signalAll(WorkGate& gate, std::uint32_t signal) noexcept { pthread_cond_broadcast(&gate.signals[signal]); }
void yieldProcessor() noexcept { sched_yield(); }

}  // namespace zum
