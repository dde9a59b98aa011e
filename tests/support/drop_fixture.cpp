#include "tests/support/drop_fixture.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <filesystem>
#include <system_error>

#include "base/heap_bytes.h"
#include "tests/support/memory_compress.h"

namespace zum::testing {
namespace {

std::uint32_t countOf(void* handle) { return static_cast<std::uint32_t>(static_cast<TestDrop*>(handle)->paths.size()); }

bool pathOf(void* handle, std::uint32_t index, std::string& path) {
    TestDrop& drop = *static_cast<TestDrop*>(handle);
    // Counted before the range check, so a query past the end shows in pathQueries too, though it
    // leaves path as it was.
    ++drop.pathQueries;
    if (index >= drop.paths.size()) return false;
    path = drop.paths[index];
    return true;
}

void releaseOf(void* handle) { ++static_cast<TestDrop*>(handle)->releases; }

void appendBE32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

DropList dropListOf(TestDrop& drop) {
    DropList list;
    list.handle = &drop;
    list.count = countOf;
    list.path = pathOf;
    list.release = releaseOf;
    return list;
}

void runDrop(const std::vector<std::string>& paths, void* window) {
    TestDrop drop{paths};
    onDropFiles(dropListOf(drop), window);
    EXPECT_EQ(drop.releases, 1u);
}

void makeDirectory(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
}

Bytes zumOf(const Bytes& bytes) {
    std::uint32_t size = 0;
    HeapBytes stream = compressBytes(bytes, size);
    EXPECT_TRUE(stream);
    return stream ? Bytes(stream.get(), stream.get() + size) : Bytes{};
}

Bytes archiveOf(const std::vector<PackEntry>& entries) {
    // The count takes one byte, so entries may number at most 255.
    Bytes out{static_cast<std::uint8_t>(entries.size())};
    for (const PackEntry& entry : entries) {
        out.insert(out.end(), entry.name.begin(), entry.name.end());
        out.push_back('\n');
        appendBE32(out, static_cast<std::uint32_t>(entry.stream.size()));
    }
    // A second pass, because the streams follow the last header. Entries "a" with 3 bytes and "b"
    // with 2 give 1 + 6 + 6 + 5 = 18 bytes.
    for (const PackEntry& entry : entries) out.insert(out.end(), entry.stream.begin(), entry.stream.end());
    return out;
}

#ifdef _WIN32
// No such limit on Windows: the tests that need it skip there.
ScopedFileSizeLimit::ScopedFileSizeLimit(std::uint64_t) {}
ScopedFileSizeLimit::~ScopedFileSizeLimit() {}
#else
ScopedFileSizeLimit::ScopedFileSizeLimit(std::uint64_t limit) {
    active = true;
    // Ignored before the limit drops, since the signal's default action ends the process.
    previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit now{};
    ::getrlimit(RLIMIT_FSIZE, &now);
    previousSoft = now.rlim_cur;
    // Only the soft limit moves. The hard one stays, so the destructor may raise the soft one
    // again without privilege.
    now.rlim_cur = limit;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &now), 0);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
    rlimit now{};
    ::getrlimit(RLIMIT_FSIZE, &now);
    now.rlim_cur = previousSoft;
    ::setrlimit(RLIMIT_FSIZE, &now);
    ::signal(SIGXFSZ, previousHandler);
}
#endif

}  // namespace zum::testing
