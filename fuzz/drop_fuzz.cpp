// Whole drops of arbitrary files: plain files, ".zum" files and ".zub"
// archives with fuzzed bytes, run as one batch in a fresh directory. Nothing
// may appear outside the batch's ResultDir, every pass is closed, and nothing
// leaks. Without archives in the drop, whose entries may carry any name, the
// ResultDir must hold exactly the ".zum" files, the restored files and the
// pack that the parts of the system, used one by one, say it should.
//
// Input: up to six files, each a kind byte, a 16-bit length and its bytes.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "batch/drop_batch.h"
#include "batch/restored_name.h"
#include "codec/decoder.h"
#include "codec/encoder.h"
#include "fuzz/fuzz_check.h"
#include "tests/support/memory_compress.h"
#include "tests/support/memory_decoder.h"
#include "tests/support/memory_stream.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct DroppedFile {
    std::string path;
    Bytes bytes;
    int kind;  // 0 plain, 1 ".zum", 2 ".zub", 3 a path that does not exist
};

std::vector<DroppedFile> splitInput(const std::uint8_t* data, std::size_t size) {
    std::vector<DroppedFile> files;
    std::size_t p = 0;
    while (files.size() < 6 && size - p >= 3) {
        const int kind = data[p] % 4;
        std::size_t length = static_cast<std::size_t>(data[p + 1]) | static_cast<std::size_t>(data[p + 2]) << 8;
        p += 3;
        if (length > size - p) length = size - p;
        static const char* const kExtensions[] = {".txt", ".zum", ".zub", ".gone"};
        const std::string path = "f" + std::to_string(files.size()) + kExtensions[kind];
        files.push_back({path, Bytes(data + p, data + p + length), kind});
        p += length;
    }
    return files;
}

struct TestDrop {
    std::vector<std::string> paths;
    std::uint32_t releases = 0;
};

std::uint32_t countOf(void* h) { return static_cast<std::uint32_t>(static_cast<TestDrop*>(h)->paths.size()); }
bool pathOf(void* h, std::uint32_t i, std::string& path) {
    path = static_cast<TestDrop*>(h)->paths.at(i);
    return true;
}
void releaseOf(void* h) { ++static_cast<TestDrop*>(h)->releases; }

void appendBE32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The batch runs in outer/work; outer shows anything that climbed out.
const std::string& outerDir() {
    static const std::string made = [] {
        std::error_code ec;
        std::string pattern = (fs::temp_directory_path(ec) / "zum-drop-fuzz-XXXXXX").string();
        FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
        FUZZ_CHECK(fs::create_directory(pattern + "/work", ec));
        // Gone again when the run ends normally; a crash leaves it to look at.
        static char removeAtExit[4096];
        std::snprintf(removeAtExit, sizeof removeAtExit, "%s", pattern.c_str());
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(removeAtExit, ignored);
        });
        return pattern;
    }();
    return made;
}

}  // namespace

// Enters outer/work for one input and goes back after it: the fuzzer reads
// its corpus relative to where it was started.
struct InWork {
    std::string previous;
    explicit InWork(const std::string& outer) {
        std::error_code ec;
        previous = fs::current_path(ec).string();
        FUZZ_CHECK(::chdir((outer + "/work").c_str()) == 0);
    }
    ~InWork() { FUZZ_CHECK(::chdir(previous.c_str()) == 0); }
    InWork(const InWork&) = delete;
    InWork& operator=(const InWork&) = delete;
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& outer = outerDir();
    const InWork inWork(outer);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(".", ec)) fs::remove_all(entry.path(), ec);

    const std::vector<DroppedFile> files = splitInput(data, size);
    TestDrop drop;
    bool archives = false;
    for (const DroppedFile& file : files) {
        drop.paths.push_back(file.path);
        archives = archives || file.kind == 2;
        if (file.kind == 3) continue;
        std::FILE* f = std::fopen(file.path.c_str(), "wb");
        FUZZ_CHECK(f != nullptr);
        FUZZ_CHECK(file.bytes.empty() || std::fwrite(file.bytes.data(), 1, file.bytes.size(), f) == file.bytes.size());
        FUZZ_CHECK(std::fclose(f) == 0);
    }

    zum::fuzz::resetShellCounts();
    zum::onDropFiles(zum::DropList{&drop, countOf, pathOf, releaseOf, {}}, nullptr);
    const zum::fuzz::ShellCounts shell = zum::fuzz::shellCounts();
    FUZZ_CHECK(drop.releases == 1);
    FUZZ_CHECK(shell.passesOpened == shell.passesClosed);

    // Nothing outside the ResultDir: the dropped files and Result00, no more.
    std::vector<std::string> outerNames;
    for (const auto& entry : fs::directory_iterator(outer, ec)) outerNames.push_back(entry.path().filename().string());
    FUZZ_CHECK(outerNames == std::vector<std::string>{"work"});
    std::set<std::string> expectedHere = {"Result00"};
    for (const DroppedFile& file : files) {
        if (file.kind != 3) expectedHere.insert(file.path);
    }
    std::set<std::string> here;
    for (const auto& entry : fs::directory_iterator(".", ec)) here.insert(entry.path().filename().string());
    FUZZ_CHECK(here == expectedHere);
    std::map<std::string, Bytes> found;
    for (const auto& entry : fs::directory_iterator("Result00", ec)) {
        FUZZ_CHECK(entry.is_regular_file(ec));
        found[entry.path().filename().string()] = zum::fuzz::readAll(entry.path().string());
    }
    if (archives) return 0;

    // Each job on its own, then the pack from the compressed ones in order.
    std::map<std::string, Bytes> expected;
    std::uint32_t notices = 0;
    Bytes headers, streams;
    std::uint8_t packed = 0;
    for (const DroppedFile& file : files) {
        const std::string stem = file.path.substr(0, file.path.find('.'));
        if (file.kind == 3) {
            ++notices;
        } else if (file.kind == 0) {
            std::uint32_t streamSize = 0;
            const zum::HeapBytes stream = zum::compressBytes(file.bytes, streamSize);
            FUZZ_CHECK(stream != nullptr);
            const Bytes bytes(stream.get(), stream.get() + streamSize);
            expected[stem + ".zum"] = bytes;
            headers.insert(headers.end(), file.path.begin(), file.path.end());
            headers.push_back('\n');
            appendBE32(headers, streamSize);
            streams.insert(streams.end(), bytes.begin(), bytes.end());
            ++packed;
        } else {
            std::uint32_t expandedSize = 0;
            zum::MemoryWriter out;
            if (!zum::testing::expandInMemory(file.bytes.data(), static_cast<std::uint32_t>(file.bytes.size()), out,
                                              expandedSize)
                     .ok()) {
                ++notices;
                continue;
            }
            const Bytes restored(out.bytes.get(), out.bytes.get() + out.size);
            expected[stem + zum::sniffExtension(restored.data(), out.size)] = restored;
        }
    }
    if (packed > 0) {
        Bytes pack = {packed};
        pack.insert(pack.end(), headers.begin(), headers.end());
        pack.insert(pack.end(), streams.begin(), streams.end());
        expected["pack.zub"] = pack;
    }
    FUZZ_CHECK(shell.notices == notices);
    FUZZ_CHECK(found == expected);
    return 0;
}
