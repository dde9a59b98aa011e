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

void pollPulse(const std::atomic<std::uint32_t>& pulse, std::uint32_t seen, std::uint32_t& spins,
               void (*yield)()) noexcept {
    constexpr std::uint32_t kSpinsPerYield = 1024;
    while (spins > 0 && pulse.load(std::memory_order_acquire) == seen) {
        --spins;
#if defined(__i386__) || defined(__x86_64__)
        __builtin_ia32_pause();
#endif
        if (spins % kSpinsPerYield == 0) yield();
    }
}

void setWorkerStartFailure(std::uint32_t failFrom) noexcept {
    startPlan.count = 0;
    startPlan.failFrom = failFrom;
}

}  // namespace zum
