// Faults the fuzz targets found, each kept as the case that shows it fixed.
// Their reproducers also stay in fuzz/corpus/<target>/regress_*, which the
// tests fuzz_replay_<target> hand to the targets themselves with the rest of
// each seed corpus (fuzz/CMakeLists.txt).

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_extractor.h"
#include "base/path.h"
#include "base/shell.h"
#include "batch/drop_batch.h"
#include "tests/support/drop_fixture.h"
#include "tests/support/recording_shell.h"
#include "tests/support/temp_dir.h"

namespace zum {
namespace {

using testing::bytesOf;
using Names = std::vector<std::string>;

// An entry name holding a zero byte was written under the name cut at that
// byte, so "a\0b" landed as "a" and could replace another entry's file.
TEST(FuzzRegression, AnEntryNameWithAZeroByteIsNoPlainFileName) {
    EXPECT_FALSE(isPlainFileName(std::string_view("a\0b", 3)));
    EXPECT_FALSE(isPlainFileName(std::string_view("\0", 1)));

    testing::ScopedTempDir dir;
    testing::makeDirectory("Result00");
    const std::string cut("keep\0.txt", 9);
    testing::writeFile("in.zub", testing::archiveOf({{"keep", testing::zumOf(bytesOf("the first entry"))},
                                                     {cut, testing::zumOf(bytesOf("the second entry"))},
                                                     {"next.txt", testing::zumOf(bytesOf("the third entry"))}}));
    testing::clearShellCalls();
    extractDroppedArchive("in.zub", "Result00", StatusPanel{});
    EXPECT_EQ(testing::listDir("Result00"), (Names{"keep", "next.txt"}));
    EXPECT_EQ(testing::readFile(std::string("Result00") + kPathSeparator + "keep"), bytesOf("the first entry"));
    EXPECT_EQ(testing::noticeSubjects(), (Names{testing::subject("in.zub", failed(Fault::unsafeName), cut)}));
}

}  // namespace
}  // namespace zum
