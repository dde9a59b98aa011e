// Output files: written under a temporary name beside the final one, which
// they reach only once whole, never over a file already there, and gone on
// every failure without touching an earlier file of the final name; several
// unfinished at once all removed, as a signal handler does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/path.h"
#include "tests/support/temp_dir.h"

namespace zum {
namespace {

using testing::Bytes;
using testing::bytesOf;
using testing::listDir;
using testing::readFile;
using Names = std::vector<std::string>;

std::string leafOf(const std::string& path) { return std::string(afterLastSeparator(path)); }

// "~unfinished-PID-N" gives N.
unsigned long countOf(const std::string& temporary) { return std::stoul(temporary.substr(temporary.rfind('-') + 1)); }

TEST(OutputFile, OnlyAWholeFileReachesItsNameAndAFailureLeavesTheEarlierOne) {
    testing::ScopedTempDir dir;
    const std::string path = joinPath(".", "a.txt");
    OutputFile out;
    ASSERT_TRUE(createForWriting(path.c_str(), out).ok());
    ASSERT_TRUE(out.file);
    const std::string temporary = leafOf(out.temporaryPath);
    EXPECT_EQ(temporary.rfind("~unfinished-", 0), 0u) << temporary;
    EXPECT_EQ(temporary.find('.'), std::string::npos) << temporary;
    ASSERT_TRUE(writeAll(out.file.get(), bytesOf("first")).ok());
    EXPECT_EQ(listDir("."), (Names{temporary}));
    ASSERT_TRUE(finishWriting(out, path.c_str(), succeeded()).ok());
    EXPECT_EQ(listDir("."), (Names{"a.txt"}));
    EXPECT_EQ(readFile("a.txt"), bytesOf("first"));

    // A failed write, and a job given up: the earlier file stays, with the
    // reason of the failure.
    ASSERT_TRUE(createForWriting(path.c_str(), out).ok());
    ASSERT_TRUE(writeAll(out.file.get(), bytesOf("cut")).ok());
    EXPECT_EQ(finishWriting(out, path.c_str(), systemFailed(ENOSPC)), systemFailed(ENOSPC));
    ASSERT_TRUE(createForWriting(path.c_str(), out).ok());
    ASSERT_TRUE(writeAll(out.file.get(), bytesOf("given up")).ok());
    discardWriting(out);
    EXPECT_EQ(listDir("."), (Names{"a.txt"}));
    EXPECT_EQ(readFile("a.txt"), bytesOf("first"));

    // A later whole one replaces it.
    ASSERT_TRUE(writeWholeFile(path.c_str(), bytesOf("second")).ok());
    EXPECT_EQ(listDir("."), (Names{"a.txt"}));
    EXPECT_EQ(readFile("a.txt"), bytesOf("second"));
}

// An archive entry may carry any plain name, the next temporary ones too:
// they are passed over and kept.
TEST(OutputFile, NeverMadeOverAFileAlreadyThere) {
    testing::ScopedTempDir dir;
    OutputFile probe;
    ASSERT_TRUE(createForWriting("probe", probe).ok());
    ASSERT_TRUE(probe.file);
    const std::string temporary = probe.temporaryPath;
    discardWriting(probe);
    const std::string stem = temporary.substr(0, temporary.rfind('-') + 1);
    const unsigned long next = countOf(temporary) + 1;
    Names taken;
    for (unsigned long n = next; n < next + 3; ++n) {
        taken.push_back(stem + std::to_string(n));
        testing::writeFile(taken.back(), bytesOf("an entry"));
    }
    ASSERT_TRUE(writeWholeFile("b.txt", bytesOf("b")).ok());
    Names all = taken;
    all.push_back("b.txt");
    std::sort(all.begin(), all.end());
    EXPECT_EQ(listDir("."), all);
    for (const std::string& name : taken) EXPECT_EQ(readFile(name), bytesOf("an entry")) << name;
}

// The pack stays unfinished while a drop extracts archives: an entry named
// like its temporary file is refused, and the pack's bytes stay its own.
TEST(OutputFile, NeverRenamedOntoAFileStillBeingWritten) {
    testing::ScopedTempDir dir;
    OutputFile pack;
    ASSERT_TRUE(createForWriting("pack.zub", pack).ok());
    ASSERT_TRUE(writeAll(pack.file.get(), bytesOf("the pack")).ok());
    EXPECT_EQ(writeWholeFile(pack.temporaryPath.c_str(), bytesOf("an entry")), failed(Fault::unsafeName));
    ASSERT_TRUE(finishWriting(pack, "pack.zub", succeeded()).ok());
    EXPECT_EQ(readFile("pack.zub"), bytesOf("the pack"));
    EXPECT_EQ(listDir("."), (Names{"pack.zub"}));
}

// A drop's pack is unfinished while each of its other files is written:
// the signal handler's call removes every file still unfinished, and none
// already finished or discarded.
TEST(OutputFile, EveryUnfinishedFileIsRemovedAtOnce) {
#ifdef _WIN32
    GTEST_SKIP() << "an open file cannot be removed here; only the POSIX signal handler calls it";
#endif
    testing::ScopedTempDir dir;
    OutputFile pack, zum, done, gone;
    ASSERT_TRUE(createForRewriting(joinPath(".", "pack.zub").c_str(), pack).ok());
    ASSERT_TRUE(createForWriting(joinPath(".", "a.zum").c_str(), zum).ok());
    ASSERT_TRUE(createForWriting(joinPath(".", "b.zum").c_str(), done).ok());
    ASSERT_TRUE(createForWriting(joinPath(".", "c.zum").c_str(), gone).ok());
    ASSERT_TRUE(finishWriting(done, joinPath(".", "b.zum").c_str(), writeAll(done.file.get(), bytesOf("b"))).ok());
    discardWriting(gone);
    EXPECT_EQ(listDir(".").size(), 3u);
    removeUnfinishedFile();
    EXPECT_EQ(listDir("."), (Names{"b.zum"}));
    // Closed, and their slots given back for the tests after.
    discardWriting(pack);
    discardWriting(zum);
}

}  // namespace
}  // namespace zum
