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

std::uint32_t quotaProcessors(std::string_view cpuMax) noexcept {
    while (!cpuMax.empty() && (cpuMax.back() == '\n' || cpuMax.back() == ' ')) cpuMax.remove_suffix(1);
    const std::size_t space = cpuMax.find(' ');
    if (space == std::string_view::npos) return 0;
    // Decimal digits alone; 0 for anything else, or a number past any real
    // quota (so that the sum below cannot wrap).
    const auto number = [](std::string_view digits) -> std::uint64_t {
        if (digits.empty() || digits.size() > 15) return 0;
        std::uint64_t value = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return 0;
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return value;
    };
    const std::uint64_t quota = number(cpuMax.substr(0, space));
    const std::uint64_t period = number(cpuMax.substr(space + 1));
    if (quota == 0 || period == 0) return 0;  // "max", or not a quota at all
    const std::uint64_t count = (quota + period - 1) / period;
    return count < kMaxThreads ? static_cast<std::uint32_t>(count) : kMaxThreads;
}

std::string_view cgroupPath(std::string_view procSelfCgroup) noexcept {
    for (std::string_view rest = procSelfCgroup; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (line.substr(0, 3) == "0::" && line.size() > 3 && line[3] == '/') return line.substr(3);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return {};
}

void setWorkerStartFailure(std::uint32_t failFrom) noexcept {
    startPlan.count = 0;
    startPlan.failFrom = failFrom;
}

}  // namespace zum
