#pragma once
// Owned heap buffers. Every allocation of the core goes through here, so that
// a test can make the Nth one fail and watch each caller take its null path.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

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

// A table of records from malloc, each made in place: it ends them and
// frees the memory.
template <typename T>
struct TableDeleter {
    std::uint32_t count = 0;
    void operator()(T* table) const noexcept {
        for (std::uint32_t i = 0; i < count; ++i) table[i].~T();
        std::free(table);
    }
};
template <typename T>
using OwnedTable = std::unique_ptr<T[], TableDeleter<T>>;

// Allocates a table of count records, through the same seam. Null for
// failure; count 0 gives an empty, non-null table. From malloc, never from
// new: a failure here is a null, whatever the program does when new fails.
template <typename T>
[[nodiscard]] OwnedTable<T> allocateTable(std::uint32_t count) noexcept {
    static_assert(std::is_nothrow_default_constructible_v<T>);
    if (allocationShouldFail()) return nullptr;
    // size_t may be 32 bits: a table too large for it fails as memory does.
    const std::uint32_t records = count == 0 ? 1 : count;
    if (records > SIZE_MAX / sizeof(T)) return nullptr;
    void* memory = std::malloc(static_cast<std::size_t>(records) * sizeof(T));
    if (memory == nullptr) return nullptr;
    T* table = static_cast<T*>(memory);
    for (std::uint32_t i = 0; i < records; ++i) new (table + i) T();
    return OwnedTable<T>(table, TableDeleter<T>{records});
}

// One record from malloc, made in place and aligned as T asks, or null: the
// nothrow new of a program that has a new handler runs the handler rather
// than give null, and a record's failure is to stay the caller's null (fewer
// threads, the file's notice). No count of the seam's: its callers ask it.
// Ended and freed by deleteRecord.
template <typename T>
[[nodiscard]] T* newRecord() noexcept {
    static_assert(std::is_nothrow_default_constructible_v<T>);
    constexpr std::size_t align = alignof(T) > alignof(std::max_align_t) ? alignof(T) : alignof(std::max_align_t);
    // Room for the record at its alignment, after the pointer malloc gave.
    void* const raw = std::malloc(sizeof(void*) + align + sizeof(T));
    if (raw == nullptr) return nullptr;
    void* at = static_cast<char*>(raw) + sizeof(void*);
    std::size_t room = align + sizeof(T);
    (void)std::align(align, sizeof(T), at, room);
    std::memcpy(static_cast<char*>(at) - sizeof(void*), &raw, sizeof raw);
    return new (at) T();
}
template <typename T>
void deleteRecord(T* record) noexcept {
    if (record == nullptr) return;
    void* raw = nullptr;
    std::memcpy(&raw, reinterpret_cast<char*>(record) - sizeof(void*), sizeof raw);
    record->~T();
    std::free(raw);
}

// Test control of the seam: the failAt-th allocation from now on (1-based)
// fails, and the failCount - 1 after it; 0 turns failing off.
// allocationCount() tells how many were made.
void setAllocationFailure(std::uint64_t failAt, std::uint64_t failCount = 1) noexcept;
[[nodiscard]] std::uint64_t allocationCount() noexcept;

}  // namespace zum
