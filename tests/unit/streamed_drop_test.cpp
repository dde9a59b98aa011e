// Whole drops and archives whose streams pass through blocks: a ".zum" file
// replaced, or its source changed, before the drop ends (the pack holds the
// stream as coded), a stream found broken after part of its output was
// written (alone and after a result of the same name), a file that shrinks
// after its first block, jobs that fail among those packed, and names no
// file can have.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive_extractor.h"
#include "base/file_io.h"
#include "base/path.h"
#include "base/shell.h"
#include "batch/drop_batch.h"
#include "batch/notice_texts.h"
#include "batch/pack_entries.h"
#include "tests/support/drop_fixture.h"
#include "tests/support/generated_inputs.h"
#include "tests/support/recording_shell.h"
#include "tests/support/temp_dir.h"

namespace zum {
namespace {

using testing::archiveOf;
using testing::Bytes;
using testing::bytesOf;
using testing::listDir;
using testing::notice;
using testing::notices;
using testing::readFile;
using testing::runDrop;
using testing::writeFile;
using testing::zumOf;
using Names = std::vector<std::string>;

struct StreamedDrop : ::testing::Test {
    testing::ScopedTempDir dir;
    void SetUp() override { testing::clearShellCalls(); }
    void TearDown() override {
        setAfterMeasureHook(nullptr, nullptr);
        testing::clearShellCalls();
    }
};

// The hook of the measuring seam: runs action once, after path is measured.
struct AfterMeasure {
    std::string path;
    std::function<void()> action;
    static void run(void* context, const char* measured) {
        auto& self = *static_cast<AfterMeasure*>(context);
        if (self.action && self.path == measured) {
            auto action = std::move(self.action);
            self.action = nullptr;
            action();
        }
    }
};

Names titles() {
    Names found;
    for (const std::string& call : testing::shellTrace()) {
        if (call.rfind("title:", 0) == 0) found.push_back(call.substr(6));
    }
    return found;
}

// A stream whose first 600 000 bytes expand (more than one window of output
// is written before anything is wrong), declaring 700 000: used up early.
Bytes brokenAfterItsFirstBlock() {
    Bytes stream = zumOf(testing::textLike(600000, 11));
    const std::uint32_t declared = 700000;
    for (int i = 0; i < 4; ++i) stream[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(declared >> (8 * i));
    return stream;
}

// The pack is written from the bytes coded, in the same pass as the .zum
// file: a later entry that lands on the .zum path changes nothing in it.
TEST_F(StreamedDrop, AZumFileReplacedLaterInTheBatchLeavesThePackAsCoded) {
    const Bytes photo = testing::textLike(5000, 1);
    writeFile("photo.bmp", photo);
    // The archive's entry lands on the .zum path written just before.
    writeFile("set.zub", archiveOf({{"photo.zum", zumOf(bytesOf("not the photo"))}}));
    runDrop({"photo.bmp", "set.zub"});
    EXPECT_TRUE(notices().empty());
    EXPECT_EQ(readFile(joinPath("Result00", "photo.zum")), bytesOf("not the photo"));
    EXPECT_EQ(readFile(joinPath("Result00", "pack.zub")), archiveOf({{"photo.bmp", zumOf(photo)}}));
}

TEST_F(StreamedDrop, AStreamFoundBrokenAfterItsFirstOutputLeavesNoPartialFile) {
    const Bytes broken = brokenAfterItsFirstBlock();
    writeFile("broken.zum", broken);
    writeFile("set.zub", archiveOf({{"broken.txt", broken}, {"after.txt", zumOf(bytesOf("after"))}}));
    runDrop({"broken.zum", "set.zub"});
    EXPECT_EQ(notices(), (Names{notice(NoticeId::expandFailed), notice(NoticeId::entryExpandFailed)}));
    EXPECT_EQ(listDir("Result00"), (Names{"after.txt"}));
}

// A failed job removes only its own unfinished file: an earlier result of
// the same name stays, and a later whole one still replaces it.
TEST_F(StreamedDrop, ALaterFailureOfTheSameNameKeepsTheEarlierResult) {
    const Bytes first = testing::textLike(5000, 1), second = testing::textLike(7000, 2);
    const Bytes broken = brokenAfterItsFirstBlock();
    testing::makeDirectory("b");
    testing::makeDirectory("c");
    writeFile("a.zum", zumOf(first));
    writeFile(joinPath("b", "a.zum"), broken);
    writeFile(joinPath("c", "a.zum"), zumOf(second));
    runDrop({"a.zum", joinPath("b", "a.zum")});
    EXPECT_EQ(notices(), (Names{notice(NoticeId::expandFailed)}));
    EXPECT_EQ(listDir("Result00"), (Names{"a.org"}));
    EXPECT_EQ(readFile(joinPath("Result00", "a.org")), first);

    testing::clearShellCalls();
    runDrop({"a.zum", joinPath("b", "a.zum"), joinPath("c", "a.zum")});
    EXPECT_EQ(listDir("Result01"), (Names{"a.org"}));
    EXPECT_EQ(readFile(joinPath("Result01", "a.org")), second);

    // The same for the entries of one archive.
    testing::clearShellCalls();
    writeFile("set.zub", archiveOf({{"kept.txt", zumOf(first)},
                                    {"kept.txt", broken},
                                    {"replaced.txt", zumOf(first)},
                                    {"replaced.txt", broken},
                                    {"replaced.txt", zumOf(second)}}));
    runDrop({"set.zub"});
    EXPECT_EQ(notices(), (Names{notice(NoticeId::entryExpandFailed), notice(NoticeId::entryExpandFailed)}));
    EXPECT_EQ(listDir("Result02"), (Names{"kept.txt", "replaced.txt"}));
    EXPECT_EQ(readFile(joinPath("Result02", "kept.txt")), first);
    EXPECT_EQ(readFile(joinPath("Result02", "replaced.txt")), second);
}

// A file changed, and its .zum replaced, after it was compressed: the pack
// holds the stream that was coded, never the file's new bytes.
TEST_F(StreamedDrop, AFileChangedSinceItWasCompressedIsPackedAsItWasCoded) {
    const Bytes photo = testing::textLike(5000, 1);
    writeFile("photo.bmp", photo);
    writeFile("set.zub", archiveOf({{"photo.zum", zumOf(bytesOf("not the photo"))}}));
    AfterMeasure change{joinPath(dir.path, "set.zub"), [] { writeFile("photo.bmp", testing::textLike(5000, 2)); }};
    setAfterMeasureHook(AfterMeasure::run, &change);
    runDrop({"photo.bmp", joinPath(dir.path, "set.zub")});
    EXPECT_TRUE(notices().empty());
    EXPECT_EQ(listDir("Result00"), (Names{"pack.zub", "photo.zum"}));
    EXPECT_EQ(readFile(joinPath("Result00", "pack.zub")), archiveOf({{"photo.bmp", zumOf(photo)}}));
}

// The hook of the measuring seam: shrinks the file once, after measuring.
struct Shrink {
    std::string path;
    std::uintmax_t to = 0;
    static void run(void* context, const char* measured) {
        auto& self = *static_cast<Shrink*>(context);
        if (self.path != measured) return;
        self.path.clear();
        std::filesystem::resize_file(measured, self.to);
    }
};

TEST_F(StreamedDrop, AFileThatShrinksAfterItsFirstBlockDeclaresTheBytesRead) {
    const Bytes big = testing::corpusLike(3);
    Bytes input;
    while (input.size() < 2500000) input.insert(input.end(), big.begin(), big.end());
    writeFile("big.bin", input);
    const std::string path = joinPath(dir.path, "big.bin");
    Shrink shrink{path, 1500000};
    setAfterMeasureHook(Shrink::run, &shrink);
    runDrop({path});
    const Bytes head(input.begin(), input.begin() + 1500000);
    EXPECT_TRUE(notices().empty());
    EXPECT_EQ(readFile(joinPath("Result00", "big.zum")), zumOf(head));
    // The pack copies the corrected stream.
    EXPECT_EQ(readFile(joinPath("Result00", "pack.zub")), archiveOf({{"big.bin", zumOf(head)}}));
}

// The hook of the measuring seam: a file measured at 0 bytes that gives
// bytes all the same, as those in /proc do.
struct Fill {
    std::string path;
    Bytes bytes;
    static void run(void* context, const char* measured) {
        auto& self = *static_cast<Fill*>(context);
        if (self.path != measured) return;
        self.path.clear();
        writeFile(measured, self.bytes);
    }
};

TEST_F(StreamedDrop, AFileThatMeasuresNothingIsReadToItsEnd) {
    const Bytes big = testing::corpusLike(5);
    Bytes large;
    while (large.size() < 2500000) large.insert(large.end(), big.begin(), big.end());
    for (const Bytes& bytes : {testing::textLike(5000, 4), large, Bytes{}}) {
        SCOPED_TRACE(bytes.size());
        testing::clearShellCalls();
        std::filesystem::remove_all("Result00");
        writeFile("grows.txt", Bytes{});
        Fill fill{joinPath(dir.path, "grows.txt"), bytes};
        setAfterMeasureHook(Fill::run, &fill);
        runDrop({fill.path});
        setAfterMeasureHook(nullptr, nullptr);
        EXPECT_TRUE(notices().empty());
        EXPECT_EQ(readFile(joinPath("Result00", "grows.zum")), zumOf(bytes));
        EXPECT_EQ(readFile(joinPath("Result00", "pack.zub")), archiveOf({{"grows.txt", zumOf(bytes)}}));
        // The progress counts up to the bytes read so far, never to the
        // most a stream may declare.
        std::uint64_t most = 0;
        for (const testing::ShellCall& call : testing::shellCalls()) {
            if (call.what != "progress") continue;
            const std::uint64_t total = std::stoull(call.text.substr(call.text.find('/') + 1));
            EXPECT_LE(std::stoull(call.text), total) << call.text;
            most = std::max(most, total);
        }
        EXPECT_EQ(most, bytes.size() > 3 ? bytes.size() : 0);
    }
}

// The length field is 32 bits: one byte more is refused before anything is
// written (a sparse file, so it costs no disk).
TEST_F(StreamedDrop, AFileOf4GiBIsRefused) {
    writeFile("huge.img", Bytes{});
    std::error_code ec;
    std::filesystem::resize_file("huge.img", std::uintmax_t{1} << 32, ec);
    if (ec) GTEST_SKIP() << "no file of 4 GiB here: " << ec.message();
    writeFile("small.txt", bytesOf("small"));
    runDrop({"huge.img", "small.txt"});
    std::filesystem::remove("huge.img");
    EXPECT_EQ(notices(), (Names{notice(NoticeId::compressFailed)}));
    EXPECT_EQ(listDir("Result00"), (Names{"pack.zub", "small.zum"}));
    EXPECT_EQ(readFile(joinPath("Result00", "pack.zub")), archiveOf({{"small.txt", zumOf(bytesOf("small"))}}));
}

// Appends bytes at offset of the file at path, past a hole where the file
// ends before it: sparse, so a file past 4 GiB costs no disk.
bool writeAt(const std::string& path, std::uint64_t offset, const Bytes& bytes) {
    std::error_code ec;
    std::filesystem::resize_file(path, offset, ec);
    if (ec) return false;
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (file == nullptr) return false;
    const bool written =
        seekFile(file, offset).ok() && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// Only each stream's length field and each entry's size field are 32 bits:
// a ".zum" and an archive past 4 GiB are read as any others. Their holes
// read as zeros: a stream's trailing bytes, or an entry declaring nothing.
TEST_F(StreamedDrop, AStreamAndAnArchivePast4GiBAreReadBack) {
    constexpr std::uint64_t kPast4GiB = (std::uint64_t{1} << 32) + 1000;
    // "abc" and one group of eight literal zeros, then zeros to the end.
    writeFile("long.zum", Bytes{11, 0, 0, 0, 'a', 'b', 'c'});
    if (!writeAt("long.zum", kPast4GiB, Bytes{0})) GTEST_SKIP() << "no sparse file of 4 GiB here";

    constexpr std::uint32_t kHalf = 0x80000001u;
    const Bytes last = zumOf(bytesOf("the entry past 4 GiB"));
    // The headers alone: archiveOf of small streams, their sizes set after.
    Bytes headers = archiveOf({{"first", {}}, {"second", {}}, {"last.txt", {}}});
    for (const std::size_t at : {std::size_t{7}, std::size_t{18}}) {
        headers[at] = 0x80;
        headers[at + 3] = 0x01;
    }
    const std::size_t lastSize = headers.size() - 4;
    for (std::size_t k = 0; k < 4; ++k) headers[lastSize + k] = static_cast<std::uint8_t>(last.size() >> (24 - 8 * k));
    writeFile("long.zub", headers);
    ASSERT_TRUE(writeAt("long.zub", headers.size() + 2 * std::uint64_t{kHalf}, last));

    runDrop({"long.zum", "long.zub"});
    EXPECT_TRUE(notices().empty());
    EXPECT_EQ(listDir("Result00"), (Names{"first", "last.txt", "long.org", "second"}));
    EXPECT_EQ(readFile(joinPath("Result00", "long.org")), bytesOf(std::string("abc") + std::string(8, '\0')));
    EXPECT_EQ(readFile(joinPath("Result00", "last.txt")), bytesOf("the entry past 4 GiB"));
    EXPECT_TRUE(readFile(joinPath("Result00", "first")).empty());
}

// A header whose name runs past the longest file name is refused with the
// headers, as soon as it passes it: no entry is extracted, in a drop as in
// a test, and a name with no LF for gigabytes is not read through.
TEST_F(StreamedDrop, ANameLongerThanAnyFileNameRefusesTheArchiveAtOnce) {
    const std::string longest(kLongestEntryName, 'L');
    testing::makeDirectory("Result00");
    writeFile("set.zub", archiveOf({{"before.txt", zumOf(bytesOf("before"))},
                                    {longest + "L.txt", zumOf(bytesOf("too long"))},
                                    {"after.txt", zumOf(bytesOf("after"))}}));
    for (const ExtractMode mode : {ExtractMode::files, ExtractMode::nothing}) {
        testing::clearShellCalls();
        EXPECT_FALSE(extractDroppedArchive("set.zub", "Result00", StatusPanel{}, mode));
        EXPECT_EQ(notices(), (Names{notice(NoticeId::archiveSplitFailed)}));
        EXPECT_EQ(testing::noticeSubjects(), (Names{testing::subject("set.zub", failed(Fault::nameTooLong))}));
        EXPECT_TRUE(listDir("Result00").empty());
        EXPECT_TRUE(titles().empty());
    }

    // The longest name is taken (tested only: the whole path may be too
    // long for a file elsewhere).
    writeFile("longest.zub", archiveOf({{longest, zumOf(bytesOf("longest"))}}));
    testing::clearShellCalls();
    EXPECT_TRUE(extractDroppedArchive("longest.zub", "Result00", StatusPanel{}, ExtractMode::nothing));
    EXPECT_TRUE(notices().empty());

    Bytes endless(1u << 20, 'L');
    endless[0] = 1;  // one entry, whose name never ends
    writeFile("endless.zub", endless);
    OpenedArchive archive;
    EntryTable table;
    const ExtractOutcome opened = openEntryTable("endless.zub", archive, table);
    EXPECT_EQ(opened.step, ExtractStep::split);
    EXPECT_EQ(opened.why, failed(Fault::nameTooLong));
    EXPECT_EQ(positionOf(archive.reader), 1u + kLongestEntryName + 1);
}

// Files that cannot be compressed among those that can, first, in the
// middle and last, or all of them: the pack holds exactly the others, or is
// not there at all, and no unfinished file is left.
TEST_F(StreamedDrop, JobsThatFailAmongThoseCompressedAreTakenOutOfThePack) {
    const Bytes a = testing::textLike(4000, 1), b = testing::corpusLike(2), c = testing::randomBytes(3000, 3);
    writeFile("a.txt", a);
    writeFile("b.dat", b);
    writeFile("c.bin", c);
    testing::makeDirectory("folder");
    const struct {
        Names dropped;
        std::vector<testing::PackEntry> packed;  // none: no pack
        Names result;
    } cases[] = {
        {{"a.txt", "folder", "c.bin"}, {{"a.txt", zumOf(a)}, {"c.bin", zumOf(c)}}, {"a.zum", "c.zum", "pack.zub"}},
        {{"missing.txt", "b.dat", "c.bin"}, {{"b.dat", zumOf(b)}, {"c.bin", zumOf(c)}}, {"b.zum", "c.zum", "pack.zub"}},
        {{"b.dat", "a.txt", "folder"}, {{"b.dat", zumOf(b)}, {"a.txt", zumOf(a)}}, {"a.zum", "b.zum", "pack.zub"}},
        {{"missing.txt", "folder", "gone.bin"}, {}, {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.dropped[0] + ", " + each.dropped[1] + ", " + each.dropped[2]);
        testing::clearShellCalls();
        std::filesystem::remove_all("Result00");
        runDrop(each.dropped);
        EXPECT_EQ(notices().size(), 3 - each.packed.size());
        EXPECT_EQ(listDir("Result00"), each.result);
        if (!each.packed.empty()) {
            EXPECT_EQ(readFile(joinPath("Result00", "pack.zub")), archiveOf(each.packed));
        }
        // The pass comes only when something was compressed.
        const Names shown = titles();
        EXPECT_EQ(std::count(shown.begin(), shown.end(), "Now Packing"), each.packed.empty() ? 0 : 1);
    }
}

}  // namespace
}  // namespace zum

namespace zum {
namespace {

// A disk of every size from nothing fits to everything fits (the write
// seam's, byte for byte, on every platform), on one thread and on several:
// the .zum files and the file restored after them come first, so each is
// written exactly when it fits in the room the earlier ones left, however
// much of the pack was written; nothing partial is left under a final name,
// and every output missing has its notice.
TEST_F(StreamedDrop, OnADiskOfAnySizeEveryFileThatFitsIsWrittenBeforeThePack) {
    const std::vector<std::string> inputs = {"a.bin", "b.bin", "c.bin"};
    writeFile("a.bin", testing::noise(300 * 1024, 11));
    writeFile("b.bin", testing::noise(120 * 1024, 12));
    writeFile("c.bin", testing::noise(200 * 1024, 13));
    writeFile("d.zum", zumOf(testing::noise(150 * 1024, 14)));
    const std::vector<std::string> paths = {"a.bin", "b.bin", "c.bin", "d.zum"};
    const auto drop = [&](std::uint32_t threads) {
        testing::TestDrop list{paths};
        onDropFiles(testing::dropListOf(list), nullptr, threads);
    };
    drop(1);
    ASSERT_TRUE(notices().empty());
    Names outputs = listDir("Result00");
    outputs.erase(std::find(outputs.begin(), outputs.end(), "pack.zub"));
    ASSERT_EQ(outputs.size(), 4u);
    std::sort(outputs.begin(), outputs.end());  // a.zum, b.zum, c.zum, d.*: the drop's order
    std::vector<Bytes> whole;
    std::uint64_t all = 0;
    for (const std::string& name : outputs) {
        whole.push_back(readFile(joinPath("Result00", name)));
        all += whole.back().size();
    }
    const Bytes pack = readFile(joinPath("Result00", "pack.zub"));
    all += pack.size();
    std::filesystem::remove_all("Result00");

    for (const std::uint32_t threads : {1u, 4u}) {
        for (std::uint64_t room = 1; room <= all + 40000; room += 40000) {
            SCOPED_TRACE(std::to_string(threads) + " threads, room " + std::to_string(room));
            testing::clearShellCalls();
            setDiskRoom(room);
            drop(threads);
            setDiskRoom(0);
            const Names left = listDir("Result00");
            const Names subjects = testing::noticeSubjects();
            const auto has = [](const Names& names, const std::string& name) {
                return std::find(names.begin(), names.end(), name) != names.end();
            };
            std::uint64_t used = 0;
            bool allThere = true;
            for (std::size_t k = 0; k < outputs.size(); ++k) {
                const bool fits = used + whole[k].size() <= room;
                EXPECT_EQ(has(left, outputs[k]), fits) << outputs[k];
                if (fits) {
                    EXPECT_EQ(readFile(joinPath("Result00", outputs[k])), whole[k]) << outputs[k];
                    used += whole[k].size();
                } else {
                    allThere = false;
                    EXPECT_TRUE(has(subjects, testing::subject(paths[k], systemFailed(ENOSPC)))) << outputs[k];
                }
            }
            if (has(left, "pack.zub")) {
                EXPECT_EQ(readFile(joinPath("Result00", "pack.zub")), pack);
            } else {
                allThere = false;
                EXPECT_TRUE(has(subjects, testing::subject(joinPath("Result00", "pack.zub"), systemFailed(ENOSPC))));
            }
            for (const std::string& name : left) EXPECT_EQ(name.find("~unfinished"), std::string::npos) << name;
            std::filesystem::remove_all("Result00");
            if (allThere) break;
        }
    }
}

}  // namespace
}  // namespace zum
