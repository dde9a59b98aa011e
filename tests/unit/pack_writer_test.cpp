// The pack writer: the archive's exact bytes, the jobs it selects, its pass
// and notice, and that it releases every stream on every path.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/pack_writer.h"
#include "base/notice_texts.h"
#include "base/path.h"
#include "batch/drop_batch.h"
#include "tests/support/drop_fixture.h"
#include "tests/support/recording_shell.h"
#include "tests/support/temp_dir.h"

namespace zum {
namespace {

using testing::Bytes;
using testing::readFile;
using testing::shellTrace;
using Names = std::vector<std::string>;

// Any bytes will do: the writer does not look into the streams.
void give(DropJob& job, const std::string& name, std::uint32_t size, std::uint8_t fill) {
    job.name = name;
    job.packed = allocateBytes(size);
    job.packedSize = size;
    for (std::uint32_t i = 0; i < size; ++i) job.packed[i] = static_cast<std::uint8_t>(fill + i);
}

bool noneHeld(const std::vector<DropJob>& jobs) {
    for (const DropJob& job : jobs) {
        if (job.packed) return false;
    }
    return true;
}

std::string packPath(const std::string& dir) { return joinPath(dir, "pack.zub"); }

struct PackWriter : ::testing::Test {
    testing::ScopedTempDir dir;
    std::vector<DropJob> jobs = std::vector<DropJob>(5);
    void SetUp() override {
        testing::clearShellCalls();
        testing::makeDirectory("Result00");
        // Jobs 0, 2 and 4 hold no stream (failed, expanded, archive): skipped.
        jobs[0].name = "failed.txt";
        give(jobs[1], "readme.txt", 20, 0x10);
        give(jobs[3], "photo.bmp", 261, 0x80);
    }
    void TearDown() override { testing::clearShellCalls(); }
};

TEST_F(PackWriter, WritesTheExampleArchiveByteForByte) {
    packJobs("Result00", jobs, 2, StatusPanel{});
    Bytes expected = {0x02, 'r', 'e', 'a', 'd', 'm', 'e', '.', 't', 'x', 't', 0x0A, 0x00, 0x00, 0x00, 0x14,
                      'p',  'h', 'o', 't', 'o', '.', 'b', 'm', 'p', 0x0A, 0x00, 0x00, 0x01, 0x05};
    for (std::uint32_t i = 0; i < 20; ++i) expected.push_back(static_cast<std::uint8_t>(0x10 + i));
    for (std::uint32_t i = 0; i < 261; ++i) expected.push_back(static_cast<std::uint8_t>(0x80 + i));
    const Bytes pack = readFile(packPath("Result00"));
    EXPECT_EQ(pack.size(), 311u);
    EXPECT_EQ(pack, expected);
    EXPECT_TRUE(noneHeld(jobs));
    EXPECT_EQ(shellTrace(), (Names{"begin", "title:Now Packing", "title:END         ", "endPass"}));
}

TEST_F(PackWriter, ArchiveThatCannotBeCreatedShowsItsNoticeBetweenTheTitles) {
    packJobs("NoSuchDir", jobs, 2, StatusPanel{});
    EXPECT_FALSE(testing::fileExists(packPath("NoSuchDir")));
    EXPECT_TRUE(noneHeld(jobs));
    EXPECT_EQ(shellTrace(),
              (Names{"begin", "title:Now Packing",
                     testing::notice(NoticeId::packWriteFailed),
                     "title:END         ", "endPass"}));
}

TEST_F(PackWriter, AFailedWriteRemovesThePartialArchive) {
    {
        testing::ScopedFileSizeLimit limit(100);
        if (!limit.active) GTEST_SKIP() << "no file size limit on this platform";
        packJobs("Result00", jobs, 2, StatusPanel{});
    }
    EXPECT_FALSE(testing::fileExists(packPath("Result00")));
    // Nor its unfinished file.
    EXPECT_TRUE(testing::listDir("Result00").empty());
    EXPECT_TRUE(noneHeld(jobs));
    EXPECT_EQ(shellTrace(),
              (Names{"begin", "title:Now Packing",
                     testing::notice(NoticeId::packWriteFailed),
                     "title:END         ", "endPass"}));
}

TEST_F(PackWriter, AnLfInANameIsWrittenAsAnUnderscore) {
    // Only a POSIX name can hold one; the format ends names at the LF.
    jobs[1].name = "two\nlines";
    packJobs("Result00", jobs, 2, StatusPanel{});
    const Bytes pack = readFile(packPath("Result00"));
    ASSERT_GE(pack.size(), 15u);
    EXPECT_EQ(std::string(pack.begin() + 1, pack.begin() + 11), "two_lines\n");
    EXPECT_EQ(pack.size(), 310u);
}

}  // namespace
}  // namespace zum
