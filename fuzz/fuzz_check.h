#pragma once
// What the fuzz targets share: a check that stays on in every build, and the
// counts the null form of the status area and notices keeps.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Not assert(): a fuzz build may define NDEBUG, and a broken promise must
// still stop the run with the input saved.
#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

namespace zum::fuzz {

// Kept by null_shell.cpp. Every show must fall inside a pass, passes never
// nest, and each one opened is closed.
struct ShellCounts {
    std::uint32_t passesOpened = 0;
    std::uint32_t passesClosed = 0;
    std::uint32_t notices = 0;
    int lastNotice = -1;  // the NoticeId, as a number
};

[[nodiscard]] ShellCounts& shellCounts() noexcept;

// The whole file at path, which must exist.
inline std::vector<std::uint8_t> readAll(const std::string& path) {
    std::vector<std::uint8_t> out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    FUZZ_CHECK(f != nullptr);
    std::uint8_t chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + got);
    std::fclose(f);
    return out;
}
void resetShellCounts() noexcept;

}  // namespace zum::fuzz
