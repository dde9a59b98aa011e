// The pthreads form of the worker threads and their gate.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <thread>

#include "base/heap_bytes.h"
#include "base/worker_thread.h"

namespace zum {

struct WorkGate {
    // Guards what the gate's users keep under it; the signals are slept on
    // with it held.
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t signals[kMaxGateSignals] = {PTHREAD_COND_INITIALIZER, PTHREAD_COND_INITIALIZER};
    // Wakes so far: a waker adds one (release) before it signals, with or
    // without the lock; a polling waiter notes one under the lock, then
    // watches it (acquire) without.
    std::atomic<std::uint32_t> pulses[kMaxGateSignals] = {};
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
    // A worker starts with every signal blocked but those of a fault, so
    // that a handled signal runs on the thread that creates the outputs:
    // never between marking a temporary name and creating its file.
    sigset_t blocked;
    sigfillset(&blocked);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&blocked, fault);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    pthread_t thread;
    const int started = pthread_create(&thread, nullptr, launch, &worker);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (started != 0) return false;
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

namespace {

#ifdef __linux__
// The start of a small file of the kernel's, at most size - 1 bytes; empty
// when it cannot be read.
std::string_view readSmallFile(const char* path, char* buffer, std::size_t size) noexcept {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::size_t length = 0;
    while (length + 1 < size) {
        const ssize_t got = ::read(fd, buffer + length, size - 1 - length);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        length += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return std::string_view(buffer, length);
}

// The processors the cgroup v2 quotas allow this process, 0 for none: its
// own group's cpu.max and those of the groups above it, which bound it too.
std::uint32_t cgroupQuota() noexcept {
    char self[4096];
    const std::string_view path = cgroupPath(readSmallFile("/proc/self/cgroup", self, sizeof self));
    constexpr std::string_view kRoot = "/sys/fs/cgroup";
    constexpr std::string_view kFile = "/cpu.max";
    char name[kRoot.size() + sizeof self + kFile.size() + 1];
    if (path.empty() || kRoot.size() + path.size() + kFile.size() >= sizeof name) return 0;
    std::uint32_t quota = 0;
    // Up to the top group, "/" (a container's own group, in its namespace).
    for (std::size_t length = path == "/" ? 0 : path.size();; length = path.rfind('/', length - 1)) {
        char* end = std::copy(kRoot.begin(), kRoot.end(), name);
        end = std::copy(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(length), end);
        *std::copy(kFile.begin(), kFile.end(), end) = '\0';
        char text[64];
        const std::uint32_t level = quotaProcessors(readSmallFile(name, text, sizeof text));
        if (level != 0 && (quota == 0 || level < quota)) quota = level;
        if (length == 0) break;
    }
    return quota;
}
#endif

}  // namespace

std::uint32_t processorCount() noexcept {
    std::uint32_t count = 0;
#ifdef __linux__
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) count = static_cast<std::uint32_t>(CPU_COUNT(&allowed));
    const std::uint32_t quota = cgroupQuota();
#else
    const std::uint32_t quota = 0;
#endif
    if (count == 0) count = std::thread::hardware_concurrency();
    if (quota != 0 && quota < count) count = quota;
    return count == 0 ? 1 : count < kMaxThreads ? count : kMaxThreads;
}

void WorkGateDeleter::operator()(WorkGate* gate) const noexcept {
    pthread_mutex_destroy(&gate->lock);
    for (pthread_cond_t& signal : gate->signals) pthread_cond_destroy(&signal);
    deleteRecord(gate);
}

WorkGatePtr createWorkGate() noexcept {
    if (allocationShouldFail()) return nullptr;
    return WorkGatePtr(newRecord<WorkGate>());
}

void lockGate(WorkGate& gate) noexcept { pthread_mutex_lock(&gate.lock); }
void unlockGate(WorkGate& gate) noexcept { pthread_mutex_unlock(&gate.lock); }
std::atomic<std::uint32_t>& gatePulse(WorkGate& gate, std::uint32_t signal) noexcept { return gate.pulses[signal]; }
void sleepOnGate(WorkGate& gate, std::uint32_t signal) noexcept {
    pthread_cond_wait(&gate.signals[signal], &gate.lock);
}
void signalOne(WorkGate& gate, std::uint32_t signal) noexcept { pthread_cond_signal(&gate.signals[signal]); }
void signalAll(WorkGate& gate, std::uint32_t signal) noexcept { pthread_cond_broadcast(&gate.signals[signal]); }
void yieldProcessor() noexcept { sched_yield(); }

}  // namespace zum
