#pragma once
// Fixtures for tests of whole drops: a DropList over a vector of paths that
// counts its queries and releases, ZUM streams and archives made in memory,
// and a cap on the size of written files to stand in for a full disk.

#include <cstdint>
#include <string>
#include <vector>

#include "batch/drop_batch.h"
#include "tests/support/temp_dir.h"

namespace zum::testing {

struct TestDrop {
    std::vector<std::string> paths;
    std::uint32_t pathQueries = 0;
    std::uint32_t releases = 0;
};

// A DropList that reads drop; valid while drop lives.
[[nodiscard]] DropList dropListOf(TestDrop& drop);

// One batch of paths, with nothing of it kept but the files and the shell's
// record. Checks that the drop was released exactly once.
void runDrop(const std::vector<std::string>& paths, void* window = nullptr);

// Makes the directory and any missing parents; an existing one is fine.
void makeDirectory(const std::string& path);

// The ZUM stream of bytes, from the encoder in memory.
[[nodiscard]] Bytes zumOf(const Bytes& bytes);

struct PackEntry {
    std::string name;
    Bytes stream;
};
// A ZUB archive: the count, every name with its LF and big-endian size, then
// every stream.
[[nodiscard]] Bytes archiveOf(const std::vector<PackEntry>& entries);

// While it lives, a write that would make a file larger than limit bytes
// fails (EFBIG) instead of stopping the process: a full disk, in miniature.
// Not available on Windows (active stays false).
struct ScopedFileSizeLimit {
    explicit ScopedFileSizeLimit(std::uint64_t limit);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

    bool active = false;
    std::uint64_t previousSoft = 0;
    void (*previousHandler)(int) = nullptr;
};

}  // namespace zum::testing
