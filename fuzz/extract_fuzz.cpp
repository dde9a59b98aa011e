// Archive extraction of arbitrary bytes. Each input is written as an archive
// file and extracted into a fresh ResultDir; afterwards nothing may exist
// outside that ResultDir but the archive itself, and the ResultDir must hold
// exactly the files a plain reading of the format says, with their bytes,
// after exactly the notices it says.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_extractor.h"
#include "codec/decoder.h"
#include "fuzz/fuzz_check.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// outer/work/{in.zub, Result00}: outer shows anything that climbed out of work.
struct Place {
    std::string outer, work, archive, resultDir;
};

const Place& place() {
    static const Place made = [] {
        std::error_code ec;
        std::string pattern = (fs::temp_directory_path(ec) / "zum-fuzz-XXXXXX").string();
        FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
        Place p{pattern, pattern + "/work", pattern + "/work/in.zub", pattern + "/work/Result00"};
        FUZZ_CHECK(fs::create_directory(p.work, ec));
        // Gone again when the run ends normally; a crash leaves it to look at.
        static char removeAtExit[4096];
        std::snprintf(removeAtExit, sizeof removeAtExit, "%s", pattern.c_str());
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(removeAtExit, ignored);
        });
        return p;
    }();
    return made;
}

std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) names.push_back(entry.path().filename().string());
    return names;
}

// What a plain reading of the archive says: the files left and the notices.
struct Expected {
    bool split = false;  // headers do not fit: one notice, no file
    std::map<std::string, Bytes> files;
    std::uint32_t notices = 0;
};

// The fuzz targets run on POSIX, where "\\" and ":" are ordinary bytes.
bool plainName(std::string_view name) {
    return name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos && name != "." && name != "..";
}

Expected readArchive(const std::uint8_t* a, std::size_t size) {
    Expected e;
    if (size == 0) {
        e.split = true;
        return e;
    }
    struct Header {
        std::string name;
        std::uint64_t size;
    };
    std::vector<Header> headers;
    std::size_t p = 1;
    for (unsigned i = 0; i < a[0]; ++i) {
        const auto* lf = static_cast<const std::uint8_t*>(std::memchr(a + p, '\n', size - p));
        if (lf == nullptr || static_cast<std::size_t>(a + size - lf) < 5) {
            e.split = true;
            return e;
        }
        const auto nameEnd = static_cast<std::size_t>(lf - a);
        std::uint64_t entrySize = 0;
        for (std::size_t k = 1; k <= 4; ++k) entrySize = entrySize << 8 | a[nameEnd + k];
        headers.push_back({std::string(reinterpret_cast<const char*>(a + p), nameEnd - p), entrySize});
        p = nameEnd + 5;
    }
    std::uint64_t at = p;
    for (const Header& h : headers) {
        const std::uint64_t from = at;
        at += h.size;
        if (!plainName(h.name)) continue;
        if (from + h.size > size) {
            ++e.notices;
            continue;
        }
        std::uint32_t expandedSize = 0;
        const zum::HeapBytes out = zum::expandStream(a + from, static_cast<std::uint32_t>(h.size), expandedSize,
                                                     zum::StatusPanel{});
        // An empty name names the ResultDir itself, and a leaf longer than
        // the system allows cannot be created: both fail at creation.
        if (!out || h.name.empty() || h.name.size() > 255) {
            ++e.notices;
            continue;
        }
        e.files[h.name] = Bytes(out.get(), out.get() + expandedSize);
    }
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Place& where = place();
    std::error_code ec;
    fs::remove_all(where.resultDir, ec);
    FUZZ_CHECK(fs::create_directory(where.resultDir, ec));
    std::FILE* f = std::fopen(where.archive.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, f) == size);
    FUZZ_CHECK(std::fclose(f) == 0);

    zum::fuzz::resetShellCounts();
    zum::extractArchive(where.archive.c_str(), where.resultDir, zum::StatusPanel{});
    const zum::fuzz::ShellCounts shell = zum::fuzz::shellCounts();
    FUZZ_CHECK(shell.passesOpened == shell.passesClosed);

    // Nothing outside the ResultDir.
    FUZZ_CHECK(namesIn(where.outer) == std::vector<std::string>{"work"});
    const std::vector<std::string> inWork = namesIn(where.work);
    const std::set<std::string> workNames(inWork.begin(), inWork.end());
    FUZZ_CHECK(workNames == (std::set<std::string>{"in.zub", "Result00"}));

    zum::fuzz::resetShellCounts();
    const Expected expected = readArchive(data, size);
    std::map<std::string, Bytes> found;
    for (const auto& entry : fs::directory_iterator(where.resultDir, ec)) {
        FUZZ_CHECK(entry.is_regular_file(ec));
        found[entry.path().filename().string()] = zum::fuzz::readAll(entry.path().string());
    }
    if (expected.split) {
        FUZZ_CHECK(shell.notices == 1 && found.empty());
        return 0;
    }
    FUZZ_CHECK(shell.notices == expected.notices);
    FUZZ_CHECK(found == expected.files);
    return 0;
}
