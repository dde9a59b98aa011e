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

void setWorkerStartFailure(std::uint32_t failFrom) noexcept {
    startPlan.count = 0;
    startPlan.failFrom = failFrom;
}

}  // namespace zum
