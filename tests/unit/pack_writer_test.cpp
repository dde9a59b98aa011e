// The pack writer: the archive's exact bytes whichever entries are taken
// back out (the room of their headers closed, what they wrote overwritten or
// cut off), a length field corrected inside the pack, its pass and notice,
// and a pack that cannot be created, written or sized leaving no file.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "archive/pack_writer.h"
#include "archive/tuning.h"
#include "base/heap_bytes.h"
#include "base/path.h"
#include "batch/notice_texts.h"
#include "batch/pack_entries.h"
#include "tests/support/drop_fixture.h"
#include "tests/support/recording_shell.h"
#include "tests/support/temp_dir.h"

namespace zum {
namespace {

using testing::Bytes;
using testing::listDir;
using testing::readFile;
using testing::shellTrace;
using Names = std::vector<std::string>;

// Any bytes will do: the writer does not look into the streams. A job that
// fails writes its bytes all the same before it is taken back out.
struct Given {
    std::string name;
    std::uint32_t size;
    std::uint8_t fill;
    bool fails = false;
    bool corrected = false;  // its first 4 bytes rewritten once the rest is written
};

Bytes streamOf(const Given& g) {
    Bytes bytes(g.size);
    for (std::uint32_t i = 0; i < g.size; ++i) bytes[i] = static_cast<std::uint8_t>(g.fill + i * 7);
    return bytes;
}

const Bytes kCorrection = {0xC0, 0xFF, 0xEE, 0x00};

// What the pack must hold: the archive of the entries kept, as coded.
Bytes expectedOf(const std::vector<Given>& given) {
    std::vector<testing::PackEntry> kept;
    for (const Given& g : given) {
        if (g.fails) continue;
        Bytes stream = streamOf(g);
        if (g.corrected) std::copy(kCorrection.begin(), kCorrection.end(), stream.begin());
        kept.push_back({g.name, stream});
    }
    return testing::archiveOf(kept);
}

std::string packPath() { return joinPath("Result00", "pack.zub"); }

struct PackWriterTest : ::testing::Test {
    testing::ScopedTempDir dir;
    void SetUp() override {
        testing::clearShellCalls();
        testing::makeDirectory("Result00");
    }
    void TearDown() override {
        setAllocationFailure(0);
        testing::clearShellCalls();
    }

    // The batch's steps: room for every candidate, each stream in two writes,
    // kept or taken back out, then finished in its pass or discarded.
    static void writeTo(const std::string& resultDir, const std::vector<Given>& given,
                        std::uint64_t largestEntry = kLargestPackEntry) {
        std::vector<std::string_view> names;
        for (const Given& g : given) names.push_back(g.name);
        PackWriter pack;
        openPack(pack, resultDir, names, largestEntry);
        bool anyKept = false;
        for (std::uint32_t i = 0; i < given.size(); ++i) {
            const Given& g = given[i];
            const Bytes stream = streamOf(g);
            const ByteSink sink = beginEntry(pack, i);
            const std::uint32_t half = g.size / 2;
            sink.write(sink.context, stream.data(), half);
            sink.write(sink.context, stream.data() + half, g.size - half);
            if (g.corrected) sink.rewriteStart(sink.context, kCorrection.data(), 4);
            if (g.fails) {
                dropEntry(pack);
            } else {
                endEntry(pack);
                anyKept = true;
            }
        }
        if (anyKept) {
            finishPackShown(pack, StatusPanel{});
        } else {
            discardPack(pack);
        }
    }
};

const Names kPassShown = {"begin", "title:Now Packing", "title:END         ", "endPass"};
const Names kPassWithNotice = {"begin", "title:Now Packing", testing::notice(NoticeId::packWriteFailed),
                               "title:END         ", "endPass"};

TEST_F(PackWriterTest, WritesTheExampleArchiveByteForByte) {
    writeTo("Result00", {{"readme.txt", 20, 0x10}, {"photo.bmp", 261, 0x80}});
    Bytes expected = {0x02, 'r', 'e', 'a', 'd', 'm', 'e', '.', 't', 'x', 't',  0x0A, 0x00, 0x00, 0x00,
                      0x14, 'p', 'h', 'o', 't', 'o', '.', 'b', 'm', 'p', 0x0A, 0x00, 0x00, 0x01, 0x05};
    for (std::uint32_t i = 0; i < 20; ++i) expected.push_back(static_cast<std::uint8_t>(0x10 + i * 7));
    for (std::uint32_t i = 0; i < 261; ++i) expected.push_back(static_cast<std::uint8_t>(0x80 + i * 7));
    const Bytes pack = readFile(packPath());
    EXPECT_EQ(pack.size(), 311u);
    EXPECT_EQ(pack, expected);
    EXPECT_EQ(listDir("Result00"), (Names{"pack.zub"}));
    EXPECT_EQ(shellTrace(), kPassShown);
}

// Entries taken back out: their headers' room is closed and what they wrote
// is written over or cut off, at the start, in the middle and at the end,
// longer and shorter than what follows them, and past the copy buffer.
TEST_F(PackWriterTest, EntriesTakenBackOutLeaveExactlyTheArchiveOfTheOthers) {
    constexpr std::uint32_t kPastTheBuffer = kCopyBuffer * 2 + 12345;
    const struct {
        const char* what;
        std::vector<Given> given;
    } cases[] = {
        {"the middle one fails", {{"a.txt", 300, 1}, {"b.bin", 5000, 2, true}, {"c.txt", 40, 3}}},
        {"the first fails", {{"first-and-long-name.txt", 900, 4, true}, {"b.bin", 77, 5}, {"c", 3000, 6}}},
        {"the last fails, longer than the rest", {{"a.txt", 10, 7}, {"b.bin", 20, 8}, {"last.dat", 6000, 9, true}}},
        {"all but one", {{"x", 50, 1, true}, {"y", 60, 2}, {"z", 70, 3, true}}},
        {"an empty entry and empty names", {{"", 0, 1}, {"gone", 10, 2, true}, {"", 5, 3}}},
        {"streams moved past the copy buffer", {{"gone.txt", 100, 1, true}, {"big.bin", kPastTheBuffer, 2}}},
        {"corrected, after one taken out",
         {{"gone.txt", 100, 1, true}, {"short.txt", 500, 2, false, true}, {"after.txt", 30, 3}}},
        {"a failed one corrected too", {{"a.txt", 64, 1}, {"b.txt", 64, 2, true, true}, {"c.txt", 64, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::clearShellCalls();
        writeTo("Result00", c.given);
        EXPECT_EQ(readFile(packPath()), expectedOf(c.given));
        EXPECT_EQ(listDir("Result00"), (Names{"pack.zub"}));
        EXPECT_EQ(shellTrace(), kPassShown);
    }
}

// The copy buffer refused: the streams are moved down through a smaller one.
TEST_F(PackWriterTest, TheStreamsAreMovedWithoutTheirBufferToo) {
    const std::vector<Given> given = {{"gone.txt", 100, 1, true}, {"big.bin", kCopyBuffer + 999, 2}};
    setAllocationFailure(1, 1000);
    writeTo("Result00", given);
    setAllocationFailure(0);
    EXPECT_EQ(readFile(packPath()), expectedOf(given));
}

TEST_F(PackWriterTest, NoEntryKeptLeavesNoFileAndShowsNothing) {
    writeTo("Result00", {{"a.txt", 300, 1, true}, {"b.txt", 30, 2, true}});
    EXPECT_TRUE(listDir("Result00").empty());
    EXPECT_TRUE(shellTrace().empty());
}

// A stream corrected at its start: the pack's copy too, and the entry after
// it still follows at its end.
TEST_F(PackWriterTest, ALengthFieldCorrectedIsCorrectedInThePack) {
    const std::vector<Given> given = {{"shrunk.txt", 200, 1, false, true}, {"next.txt", 50, 2}};
    writeTo("Result00", given);
    const Bytes pack = readFile(packPath());
    EXPECT_EQ(pack, expectedOf(given));
    // The first stream begins after the count and two headers: 1 + 15 + 13.
    ASSERT_GE(pack.size(), 33u);
    EXPECT_EQ(Bytes(pack.begin() + 29, pack.begin() + 33), kCorrection);
}

TEST_F(PackWriterTest, ArchiveThatCannotBeCreatedShowsItsNoticeBetweenTheTitles) {
    writeTo("NoSuchDir", {{"readme.txt", 20, 0x10}});
    EXPECT_FALSE(testing::fileExists(joinPath("NoSuchDir", "pack.zub")));
    EXPECT_EQ(shellTrace(), kPassWithNotice);
}

// A full disk in miniature: the first write past the limit fails, the
// partial archive goes at once, and the notice waits for the pass.
TEST_F(PackWriterTest, AFailedWriteRemovesThePartialArchive) {
    for (const bool middleFails : {false, true}) {
        SCOPED_TRACE(middleFails ? "with an entry taken out" : "all kept");
        testing::clearShellCalls();
        {
            testing::ScopedFileSizeLimit limit(100);
            if (!limit.active) GTEST_SKIP() << "no file size limit on this platform";
            writeTo("Result00", {{"readme.txt", 20, 0x10}, {"x", 500, 1, middleFails}, {"photo.bmp", 261, 0x80}});
        }
        // Nor its unfinished file.
        EXPECT_TRUE(listDir("Result00").empty());
        EXPECT_EQ(shellTrace(), kPassWithNotice);
        EXPECT_EQ(testing::noticeSubjects(), (Names{testing::subject(packPath(), systemFailed(EFBIG))}));
    }
}

TEST_F(PackWriterTest, AnLfInANameIsWrittenAsAnUnderscore) {
    // Only a POSIX name can hold one; the format ends names at the LF.
    writeTo("Result00", {{"two\nlines", 20, 0x10}, {"photo.bmp", 261, 0x80}});
    const Bytes pack = readFile(packPath());
    EXPECT_EQ(pack, expectedOf({{"two_lines", 20, 0x10}, {"photo.bmp", 261, 0x80}}));
    EXPECT_EQ(pack.size(), 310u);
}

// A stream longer than its size field can say (a stand-in limit between the
// two lengths): no pack, even after a failed write, and the notice says why.
// One taken back out does not count; at the limit itself the pack is written.
TEST_F(PackWriterTest, AStreamTooLongForTheSizeFieldGetsNoPack) {
    const std::vector<Given> given = {{"one.txt", 3000, 1}, {"two.bin", 3010, 2}};
    writeTo("Result00", given, 3009);
    EXPECT_TRUE(listDir("Result00").empty());
    EXPECT_EQ(shellTrace(), kPassWithNotice);
    EXPECT_EQ(testing::noticeSubjects(), (Names{testing::subject(packPath(), failed(Fault::tooLarge))}));

    testing::clearShellCalls();
    {
        testing::ScopedFileSizeLimit limit(100);
        if (limit.active) writeTo("Result00", given, 3009);
    }
    EXPECT_TRUE(listDir("Result00").empty());
    if (!shellTrace().empty()) {
        EXPECT_EQ(testing::noticeSubjects(), (Names{testing::subject(packPath(), failed(Fault::tooLarge))}));
    }

    testing::clearShellCalls();
    const std::vector<Given> tooLongFails = {{"one.txt", 3000, 1}, {"two.bin", 3010, 2, true}};
    writeTo("Result00", tooLongFails, 3009);
    EXPECT_EQ(readFile(packPath()), expectedOf(tooLongFails));

    testing::clearShellCalls();
    writeTo("Result00", given, 3010);
    EXPECT_EQ(shellTrace(), kPassShown);
    EXPECT_EQ(readFile(packPath()), expectedOf(given));
}

}  // namespace
}  // namespace zum
