// The pack writer: the archive's exact bytes, its pass and notice, and that
// it asks for each entry's stream once, in order, and for none when the
// archive cannot be created.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/pack_writer.h"
#include "base/notice_texts.h"
#include "base/path.h"
#include "batch/pack_entries.h"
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
struct Given {
    std::string name;
    std::uint32_t size;
    std::uint8_t fill;
};

std::string packPath(const std::string& dir) { return joinPath(dir, "pack.zub"); }

struct PackWriter : ::testing::Test {
    testing::ScopedTempDir dir;
    std::vector<Given> given = {{"readme.txt", 20, 0x10}, {"photo.bmp", 261, 0x80}};
    std::vector<std::uint32_t> asked;  // the entries whose streams were written, in order
    void SetUp() override {
        testing::clearShellCalls();
        testing::makeDirectory("Result00");
    }
    void TearDown() override { testing::clearShellCalls(); }

    static Outcome writeGiven(void* context, std::uint32_t index, EntryOutput& out) noexcept {
        auto& self = *static_cast<PackWriter*>(context);
        self.asked.push_back(index);
        const Given& g = self.given[index];
        Bytes bytes(g.size);
        for (std::uint32_t i = 0; i < g.size; ++i) bytes[i] = static_cast<std::uint8_t>(g.fill + i);
        const ByteSink sink = sinkOf(out);
        sink.write(sink.context, bytes.data(), g.size);
        return succeeded();
    }
    void writeTo(const std::string& resultDir) {
        std::vector<PackItem> items;
        for (const Given& g : given) items.push_back(PackItem{g.name, g.size});
        writePackShown(resultDir, items, PackStreams{this, writeGiven}, StatusPanel{});
    }
    // Each stream asked for at most once, in order.
    bool askedInOrder() const {
        for (std::size_t i = 0; i < asked.size(); ++i) {
            if (asked[i] != i) return false;
        }
        return asked.size() <= given.size();
    }
};

TEST_F(PackWriter, WritesTheExampleArchiveByteForByte) {
    writeTo("Result00");
    Bytes expected = {0x02, 'r', 'e', 'a', 'd', 'm', 'e', '.', 't', 'x', 't', 0x0A, 0x00, 0x00, 0x00, 0x14,
                      'p',  'h', 'o', 't', 'o', '.', 'b', 'm', 'p', 0x0A, 0x00, 0x00, 0x01, 0x05};
    for (std::uint32_t i = 0; i < 20; ++i) expected.push_back(static_cast<std::uint8_t>(0x10 + i));
    for (std::uint32_t i = 0; i < 261; ++i) expected.push_back(static_cast<std::uint8_t>(0x80 + i));
    const Bytes pack = readFile(packPath("Result00"));
    EXPECT_EQ(pack.size(), 311u);
    EXPECT_EQ(pack, expected);
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(shellTrace(), (Names{"begin", "title:Now Packing", "title:END         ", "endPass"}));
}

TEST_F(PackWriter, ArchiveThatCannotBeCreatedShowsItsNoticeBetweenTheTitles) {
    writeTo("NoSuchDir");
    EXPECT_FALSE(testing::fileExists(packPath("NoSuchDir")));
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(shellTrace(),
              (Names{"begin", "title:Now Packing",
                     testing::notice(NoticeId::packWriteFailed),
                     "title:END         ", "endPass"}));
}

TEST_F(PackWriter, AFailedWriteRemovesThePartialArchive) {
    {
        testing::ScopedFileSizeLimit limit(100);
        if (!limit.active) GTEST_SKIP() << "no file size limit on this platform";
        writeTo("Result00");
    }
    EXPECT_FALSE(testing::fileExists(packPath("Result00")));
    // Nor its unfinished file.
    EXPECT_TRUE(testing::listDir("Result00").empty());
    EXPECT_TRUE(askedInOrder());
    EXPECT_EQ(shellTrace(),
              (Names{"begin", "title:Now Packing",
                     testing::notice(NoticeId::packWriteFailed),
                     "title:END         ", "endPass"}));
}

TEST_F(PackWriter, AnLfInANameIsWrittenAsAnUnderscore) {
    // Only a POSIX name can hold one; the format ends names at the LF.
    given[0].name = "two\nlines";
    writeTo("Result00");
    const Bytes pack = readFile(packPath("Result00"));
    ASSERT_GE(pack.size(), 15u);
    EXPECT_EQ(std::string(pack.begin() + 1, pack.begin() + 11), "two_lines\n");
    EXPECT_EQ(pack.size(), 310u);
}

}  // namespace
}  // namespace zum
