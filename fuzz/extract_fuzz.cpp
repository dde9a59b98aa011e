// Archive extraction of arbitrary bytes. Each input is written as an archive
// file and extracted into an empty ResultDir; nothing may be made, removed
// or moved outside that ResultDir, and the ResultDir must hold exactly the
// files a plain reading of the format says, with their bytes, after exactly
// the notices it says.

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "batch/drop_batch.h"
#include "codec/decoder.h"
#include "fuzz/fuzz_check.h"
#include "tests/support/memory_decoder.h"
#include "tests/support/memory_stream.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// outer/work/{in.zub, Result00}: outer shows anything that climbed out of
// work. Made once: every input rewrites in.zub through one descriptor, and
// the files found in Result00 are removed after they are read, so that an
// input costs only the extraction's own file calls. Anything made, removed
// or moved in outer or work is seen through inotify, even a file that came
// and went within the extraction.
struct Place {
    std::string outer, work, archive, resultDir;
    int archiveFd = -1;
    int watch = -1;
};

const Place& place() {
    static const Place made = [] {
        std::error_code ec;
        std::string pattern = (fs::temp_directory_path(ec) / "zum-fuzz-XXXXXX").string();
        FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
        Place p{pattern, pattern + "/work", pattern + "/work/in.zub", pattern + "/work/Result00"};
        FUZZ_CHECK(fs::create_directory(p.work, ec));
        FUZZ_CHECK(fs::create_directory(p.resultDir, ec));
        p.archiveFd = ::open(p.archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        FUZZ_CHECK(p.archiveFd >= 0);
        p.watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        FUZZ_CHECK(p.watch >= 0);
        constexpr std::uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF;
        FUZZ_CHECK(inotify_add_watch(p.watch, p.outer.c_str(), kChanges) >= 0);
        FUZZ_CHECK(inotify_add_watch(p.watch, p.work.c_str(), kChanges) >= 0);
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

// Reads and removes every file in dir; false when it holds anything else.
bool takeFiles(const std::string& dir, std::map<std::string, Bytes>& files) {
    DIR* d = ::opendir(dir.c_str());
    FUZZ_CHECK(d != nullptr);
    bool onlyFiles = true;
    while (const dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name;
        struct stat st {};
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0) ::close(fd);
            onlyFiles = false;
            continue;
        }
        Bytes& bytes = files[name];
        bytes.resize(static_cast<std::size_t>(st.st_size));
        FUZZ_CHECK(bytes.empty() || ::read(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
        ::close(fd);
        FUZZ_CHECK(::unlink(path.c_str()) == 0);
    }
    ::closedir(d);
    return onlyFiles;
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
        // A name longer than any file name is refused with the headers.
        if (nameEnd - p > 255) {
            e.split = true;
            return e;
        }
        std::uint64_t entrySize = 0;
        for (std::size_t k = 1; k <= 4; ++k) entrySize = entrySize << 8 | a[nameEnd + k];
        headers.push_back({std::string(reinterpret_cast<const char*>(a + p), nameEnd - p), entrySize});
        p = nameEnd + 5;
    }
    std::uint64_t at = p;
    for (const Header& h : headers) {
        const std::uint64_t from = at;
        at += h.size;
        // A refused name gets its notice and is never expanded.
        if (!plainName(h.name)) {
            ++e.notices;
            continue;
        }
        if (from + h.size > size) {
            ++e.notices;
            continue;
        }
        std::uint32_t expandedSize = 0;
        zum::MemoryWriter out;
        const bool expanded =
            zum::testing::expandInMemory(a + from, static_cast<std::uint32_t>(h.size), out, expandedSize).ok();
        // An empty name names the ResultDir itself: it fails at creation.
        if (!expanded || h.name.empty()) {
            ++e.notices;
            continue;
        }
        e.files[h.name] = Bytes(out.bytes.get(), out.bytes.get() + out.size);
    }
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Place& where = place();
    FUZZ_CHECK(::ftruncate(where.archiveFd, 0) == 0);
    FUZZ_CHECK(size == 0 || ::pwrite(where.archiveFd, data, size, 0) == static_cast<ssize_t>(size));

    zum::fuzz::resetShellCounts();
    zum::extractDroppedArchive(where.archive.c_str(), where.resultDir, zum::StatusPanel{});
    const zum::fuzz::ShellCounts shell = zum::fuzz::shellCounts();
    FUZZ_CHECK(shell.passesOpened == shell.passesClosed);

    // Nothing outside the ResultDir: no change in outer or work.
    alignas(inotify_event) char events[4096];
    FUZZ_CHECK(::read(where.watch, events, sizeof events) < 0 && errno == EAGAIN);

    zum::fuzz::resetShellCounts();
    const Expected expected = readArchive(data, size);
    std::map<std::string, Bytes> found;
    FUZZ_CHECK(takeFiles(where.resultDir, found));
    if (expected.split) {
        FUZZ_CHECK(shell.notices == 1 && found.empty());
        return 0;
    }
    FUZZ_CHECK(shell.notices == expected.notices);
    FUZZ_CHECK(found == expected.files);
    return 0;
}
