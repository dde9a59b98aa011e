#include "tests/support/temp_dir.h"

#include "base/path.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace zum::testing {

ScopedTempDir::ScopedTempDir() {
    std::error_code ec;
    previous = std::filesystem::current_path(ec).string();
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "zum-test-XXXXXX").string();
#ifdef _WIN32
    // No mkdtemp in the Windows runtime: a name from the clock and a counter.
    static unsigned serial = 0;
    for (;;) {
        // Cuts the six X's, or the previous try's six digits, so the length stays the same.
        pattern.resize(pattern.size() - 6);
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%06u", (static_cast<unsigned>(std::rand()) + ++serial) % 1000000u);
        pattern += suffix;
        // False when the name is already taken, which leads to another try with the next serial.
        if (std::filesystem::create_directory(pattern, ec)) break;
    }
    path = pattern;
#else
    // mkdtemp overwrites the X's in place, hence the writable buffer.
    path = mkdtemp(pattern.data());
#endif
    std::filesystem::current_path(path, ec);
}

ScopedTempDir::~ScopedTempDir() {
    std::error_code ec;
    std::filesystem::current_path(previous, ec);
    // Tests may leave read-only folders behind; make everything removable first.
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
    }
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
}

std::string ScopedTempDir::operator/(const std::string& name) const { return joinPath(path, name); }

Bytes hex(const std::string& text) {
    Bytes out;
    // The last pair needs no blank after it: "0C 00 61" has 8 characters, and i = 6 still passes.
    for (std::size_t i = 0; i + 2 <= text.size(); i += 3) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

Bytes noise(std::size_t size, std::uint32_t seed) {
    Bytes out(size);
    for (auto& b : out) {
        // Unsigned arithmetic wraps, so a seed gives the same bytes on every platform. The low
        // bits of such a generator repeat quickly, so bits 16 to 23 are used: seed 1 becomes
        // 1103527590 and gives 198.
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    return out;
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

namespace {

// A path as the core holds it: UTF-8 in the Windows program, the system's
// bytes on POSIX.
std::filesystem::path fsPath(const std::string& path) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
#else
    return std::filesystem::path(path);
#endif
}

std::string heldName(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
#else
    return path.string();
#endif
}

}  // namespace

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(fsPath(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(fsPath(path), ec);
}

Bytes readFile(const std::string& path) {
    std::ifstream in(fsPath(path), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> listDir(const std::string& path) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(fsPath(path), ec)) {
        names.push_back(heldName(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace zum::testing
