#include "base/worker_thread.h"

#include <pthread.h>

#include <cstring>
#include <thread>

namespace zum {
namespace {

static_assert(sizeof(pthread_t) <= sizeof(std::uint64_t));

struct StartPlan {
    std::uint32_t count = 0;
    std::uint32_t failFrom = 0;
};
thread_local StartPlan startPlan;

void* launch(void* raw) {
    const WorkerThread& worker = *static_cast<WorkerThread*>(raw);
    worker.run(worker.context);
    return nullptr;
}

}  // namespace

bool startWorker(WorkerThread& worker, void (*run)(void* context), void* context) noexcept {
    ++startPlan.count;
    if (startPlan.failFrom != 0 && startPlan.count >= startPlan.failFrom) return false;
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

void setWorkerStartFailure(std::uint32_t failFrom) noexcept {
    startPlan.count = 0;
    startPlan.failFrom = failFrom;
}

}  // namespace zum
