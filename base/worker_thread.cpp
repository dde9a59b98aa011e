#include "base/worker_thread.h"

namespace zum {
namespace {

struct StartPlan {
    std::uint32_t count = 0;
    std::uint32_t failFrom = 0;
};
thread_local StartPlan startPlan;

}  // namespace

bool workerStartRefused() noexcept {
    ++startPlan.count;
    return startPlan.failFrom != 0 && startPlan.count >= startPlan.failFrom;
}

void waitGate(WorkGate& gate, std::uint32_t signal, std::uint32_t& spins) noexcept {
    if (spins == 0) {
        sleepOnGate(gate, signal);
        return;
    }
    // Polling returns to the caller's test under the lock at the first wake;
    // only a wait with no polls left sleeps, right after such a test with
    // the lock held since, so no wake is lost.
    constexpr std::uint32_t kSpinsPerYield = 1024;
    const std::atomic<std::uint32_t>& pulse = gatePulse(gate, signal);
    const std::uint32_t seen = pulse.load(std::memory_order_relaxed);
    unlockGate(gate);
    while (spins > 0 && pulse.load(std::memory_order_acquire) == seen) {
        --spins;
#if defined(__i386__) || defined(__x86_64__)
        __builtin_ia32_pause();
#endif
        if (spins % kSpinsPerYield == 0) yieldProcessor();
    }
    lockGate(gate);
}

void wakeOne(WorkGate& gate, std::uint32_t signal) noexcept {
    gatePulse(gate, signal).fetch_add(1, std::memory_order_release);
    signalOne(gate, signal);
}

void wakeAll(WorkGate& gate, std::uint32_t signal) noexcept {
    gatePulse(gate, signal).fetch_add(1, std::memory_order_release);
    signalAll(gate, signal);
}

void setWorkerStartFailure(std::uint32_t failFrom) noexcept {
    startPlan.count = 0;
    startPlan.failFrom = failFrom;
}

}  // namespace zum
