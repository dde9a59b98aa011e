#pragma once
// Fixtures for tests that touch files: a fresh temporary directory, made the
// current directory for the test's lifetime, and small file helpers.

#include <cstdint>
#include <string>
#include <vector>

namespace zum::testing {

// Creates a fresh directory under the system's temporary directory and makes
// it the current directory; the destructor goes back and removes it whole.
struct ScopedTempDir {
    ScopedTempDir();
    ~ScopedTempDir();
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    // path, the platform's separator and name.
    [[nodiscard]] std::string operator/(const std::string& name) const;

    std::string path;      // absolute
    std::string previous;  // the current directory before
};

using Bytes = std::vector<std::uint8_t>;

[[nodiscard]] Bytes bytesOf(const std::string& text);
// "0C 00 61": bytes written as two hex digits and a blank each.
[[nodiscard]] Bytes hex(const std::string& text);
// Seeded bytes that no three-byte match shrinks.
[[nodiscard]] Bytes noise(std::size_t size, std::uint32_t seed);
void writeFile(const std::string& path, const Bytes& bytes);
[[nodiscard]] bool fileExists(const std::string& path);
// The whole file; empty when it cannot be read (check fileExists first).
[[nodiscard]] Bytes readFile(const std::string& path);
// The names in a directory, sorted, without "." and "..".
[[nodiscard]] std::vector<std::string> listDir(const std::string& path);

}  // namespace zum::testing
