#include "base/heap_bytes.h"

namespace zum {
namespace {

// Thread-local so that tests running side by side do not see each other's plan.
// Outside tests failAt stays 0 and the seam only counts.
struct AllocationPlan {
    std::uint64_t count = 0;
    std::uint64_t failAt = 0;
    std::uint64_t failCount = 1;
};
thread_local AllocationPlan plan;

}  // namespace

bool allocationShouldFail() noexcept {
    ++plan.count;
    return plan.failAt != 0 && plan.count >= plan.failAt && plan.count - plan.failAt < plan.failCount;
}

void setAllocationFailure(std::uint64_t failAt, std::uint64_t failCount) noexcept {
    plan.count = 0;
    plan.failAt = failAt;
    plan.failCount = failCount;
}

std::uint64_t allocationCount() noexcept { return plan.count; }

HeapBytes allocateBytes(std::uint32_t size) noexcept {
    if (allocationShouldFail()) return nullptr;
    // size_t may be 32 bits: a uint32_t size always fits, and malloc(0) may
    // return null, so an empty buffer asks for one byte.
    return HeapBytes(static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1u : static_cast<std::size_t>(size))));
}

bool resizeBytes(HeapBytes& buf, std::uint32_t size) noexcept {
    if (allocationShouldFail()) return false;
    void* moved = std::realloc(buf.get(), size == 0 ? 1u : static_cast<std::size_t>(size));
    if (moved == nullptr) return false;
    (void)buf.release();
    buf.reset(static_cast<std::uint8_t*>(moved));
    return true;
}

}  // namespace zum
