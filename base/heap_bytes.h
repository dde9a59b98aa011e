#pragma once
// Owned heap buffers. Every allocation of the core goes through here, so that
// a test can make the Nth one fail and watch each caller take its null path.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace zum {

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};

// A byte buffer from malloc, or null for failure. realloc keeps working on it.
using HeapBytes = std::unique_ptr<std::uint8_t[], FreeDeleter>;

// Null when the allocation fails (or the fault seam says so); the caller
// says so with Fault::outOfMemory. A zero size still gives a real, empty
// buffer: an empty result is a success.
[[nodiscard]] HeapBytes allocateBytes(std::uint32_t size) noexcept;

// Shrinks (or grows) buf to size bytes. On failure buf is left as it was.
[[nodiscard]] bool resizeBytes(HeapBytes& buf, std::uint32_t size) noexcept;

// Fault seam: true when this allocation is to fail. Counts every call.
[[nodiscard]] bool allocationShouldFail() noexcept;

// Allocates a table of count records with new (std::nothrow), through the same
// seam. Null for failure; count 0 gives an empty, non-null table.
template <typename T>
[[nodiscard]] std::unique_ptr<T[]> allocateTable(std::uint32_t count) noexcept {
    if (allocationShouldFail()) return nullptr;
    return std::unique_ptr<T[]>(new (std::nothrow) T[count == 0 ? 1 : count]());
}

// Test control of the seam: the failAt-th allocation from now on (1-based)
// fails, and the failCount - 1 after it; 0 turns failing off.
// allocationCount() tells how many were made.
void setAllocationFailure(std::uint64_t failAt, std::uint64_t failCount = 1) noexcept;
[[nodiscard]] std::uint64_t allocationCount() noexcept;

}  // namespace zum
