// The ".zum" file form: the file measured, opened and titled by the batch,
// its bytes expanded by the decoder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/byte_stream.h"
#include "batch/file_expand.h"
#include "tests/support/generated_inputs.h"
#include "tests/support/memory_stream.h"
#include "tests/support/recording_shell.h"
#include "tests/support/temp_dir.h"

namespace zum {
namespace {

using testing::Bytes;
using testing::bytesOf;
using testing::hex;

TEST(ExpandFile, ShowsTheTitleThenExpands) {
    testing::ScopedTempDir dir;
    testing::writeFile("photo.bmp.zum", hex("0C 00 00 00 61 62 63 01 02 60"));
    testing::clearShellCalls();
    std::uint32_t size = 0;
    MemoryWriter out;
    ASSERT_TRUE(expandFileTo((dir / "photo.bmp.zum").c_str(), sinkOf(out), size, StatusPanel{}).ok());
    EXPECT_EQ(Bytes(out.bytes.get(), out.bytes.get() + out.size), bytesOf("abcabcabcabc"));
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(testing::shellTrace(),
              (std::vector<std::string>{"begin", "title:photo.bmp.zum", "endPass", "begin", "7/10", "end", "endPass"}));
}

TEST(ExpandFile, FailuresGiveTheirReason) {
    testing::ScopedTempDir dir;
    std::filesystem::create_directory("folder.zum");
    testing::writeFile("empty.zum", {});
    struct Case {
        const char* what;
        const char* name;
        Fault fault;
        std::vector<std::string> trace;
    };
    const Case cases[] = {
        {"missing path", "missing.zum", Fault::system, {}},
        {"a folder cannot be read", "folder.zum", Fault::system, {}},
        {"a zero-length file", "empty.zum", Fault::shortHeader, {"begin", "title:empty.zum", "endPass"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::clearShellCalls();
        // A value no case would produce, so that an untouched size can be told from a written one.
        std::uint32_t size = 99;
        MemoryWriter out;
        const Outcome outcome = expandFileTo((dir / c.name).c_str(), sinkOf(out), size, StatusPanel{});
        EXPECT_EQ(outcome.fault, c.fault);
        // The system's reason, taken where the call failed.
        EXPECT_EQ(outcome.errorNumber != 0, c.fault == Fault::system);
        EXPECT_EQ(testing::shellTrace(), c.trace);
        // Files that fail before their title must leave the caller's size alone; for the empty
        // file it is not checked.
        if (c.trace.empty()) {
            EXPECT_EQ(size, 99u);
        }
    }
}

}  // namespace
}  // namespace zum
