// Whole drops and archives whose streams pass through blocks: a ".zum" file
// replaced before the pack copies it, a stream found broken after part of its
// output was written (alone and after a result of the same name), a file
// that changes before the pack or shrinks after its first block, names no
// file can have, and a stream too long for the pack's size fields.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive_extractor.h"
#include "batch/pack_entries.h"
#include "base/file_io.h"
#include "base/notice_texts.h"
#include "base/path.h"
#include "base/shell.h"
#include "batch/drop_batch.h"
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

TEST_F(StreamedDrop, AZumFileReplacedLaterInTheBatchIsCodedAgainForThePack) {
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

// A file changed since its .zum was written, which a later entry replaced:
// coded again, it gives another stream, and the pack's notice says why.
TEST_F(StreamedDrop, AFileChangedSinceItWasCompressedGetsNoPackAndSaysSo) {
    writeFile("photo.bmp", testing::textLike(5000, 1));
    writeFile("set.zub", archiveOf({{"photo.zum", zumOf(bytesOf("not the photo"))}}));
    AfterMeasure change{joinPath(dir.path, "set.zub"), [] { writeFile("photo.bmp", testing::textLike(5000, 2)); }};
    setAfterMeasureHook(AfterMeasure::run, &change);
    runDrop({"photo.bmp", joinPath(dir.path, "set.zub")});
    EXPECT_EQ(notices(), (Names{notice(NoticeId::packWriteFailed)}));
    EXPECT_EQ(testing::noticeSubjects(),
              (Names{testing::subject(joinPath("Result00", "pack.zub"), failed(Fault::changedSinceCompressed))}));
    EXPECT_EQ(listDir("Result00"), (Names{"photo.zum"}));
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
    const bool written = seekFile(file, offset).ok() && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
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

TEST_F(StreamedDrop, NamesLongerThanAnyFileNameGetTheCreationNotice) {
    const std::string tooLong = std::string(kLongestEntryName + 45, 'L') + ".txt";
    std::string hiddenSeparator = std::string(kLongestEntryName + 20, 'S');
    hiddenSeparator[kLongestEntryName + 10] = '/';
    testing::makeDirectory("Result00");
    writeFile("set.zub", archiveOf({{tooLong, zumOf(bytesOf("too long"))},
                                    {hiddenSeparator, zumOf(bytesOf("passed over"))},
                                    {"after.txt", zumOf(bytesOf("after"))}}));
    extractDroppedArchive("set.zub", "Result00", StatusPanel{});
    // The separator past the bytes kept still makes the name unsafe.
    EXPECT_EQ(notices(), (Names{notice(NoticeId::entryWriteFailed), notice(NoticeId::entryWriteFailed)}));
    EXPECT_EQ(testing::noticeSubjects(),
              (Names{testing::subject("set.zub", failed(Fault::nameTooLong), tooLong.substr(0, kLongestEntryName)),
                     testing::subject("set.zub", failed(Fault::unsafeName), hiddenSeparator.substr(0, kLongestEntryName))}));
    EXPECT_EQ(listDir("Result00"), (Names{"after.txt"}));
    EXPECT_EQ(readFile(joinPath("Result00", "after.txt")), bytesOf("after"));
    // The title holds the part of the name kept; a refused name shows none.
    EXPECT_EQ(titles(), (Names{tooLong.substr(0, kLongestEntryName), "after.txt"}));
}

TEST_F(StreamedDrop, AStreamTooLongForThePacksSizeFieldsGetsNoPack) {
    const Bytes one = testing::textLike(3000, 1), two = testing::randomBytes(3000, 2);
    writeFile("one.txt", one);
    writeFile("two.bin", two);
    testing::makeDirectory("Result00");
    // The jobs as the batch leaves them, with a stand-in limit between the
    // two streams' lengths.
    std::vector<DropJob> jobs(2);
    const std::vector<std::pair<std::string, Bytes>> files = {{"one.txt", one}, {"two.bin", two}};
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        DropJob& job = jobs[i];
        job.name = files[i].first;
        job.outPath = joinPath("Result00", std::to_string(i) + ".zum");
        job.sourcePath = files[i].first;
        const Bytes stream = zumOf(files[i].second);
        writeFile(job.outPath, stream);
        addToCheck(job.streamCheck, stream.data(), static_cast<std::uint32_t>(stream.size()));
        job.streamed = true;
        job.zumWritten = true;
    }
    const std::uint64_t limit = zumOf(two).size() - 1;
    ASSERT_LT(zumOf(one).size(), limit);
    packJobs("Result00", jobs, 2, StatusPanel{}, limit);
    EXPECT_EQ(notices(), (Names{notice(NoticeId::packWriteFailed)}));
    EXPECT_EQ(listDir("Result00"), (Names{"0.zum", "1.zum"}));
    EXPECT_EQ(titles(), (Names{"Now Packing", "END         "}));

    // At the limit itself the pack is written, copied from the .zum files.
    testing::clearShellCalls();
    for (DropJob& job : jobs) job.streamed = true;
    packJobs("Result00", jobs, 2, StatusPanel{}, limit + 1);
    EXPECT_TRUE(notices().empty());
    EXPECT_EQ(readFile(joinPath("Result00", "pack.zub")),
              archiveOf({{"one.txt", zumOf(one)}, {"two.bin", zumOf(two)}}));
}

}  // namespace
}  // namespace zum
