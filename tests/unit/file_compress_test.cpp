// The file form of the encoder: what it reads of a file, what it paints, and
// the outcome of a file it cannot compress.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "base/byte_stream.h"
#include "batch/file_compress.h"
#include "codec/encoder.h"
#include "tests/support/generated_inputs.h"
#include "tests/support/memory_codec.h"
#include "tests/support/memory_stream.h"
#include "tests/support/recording_shell.h"
#include "tests/support/temp_dir.h"

namespace zum {
namespace {

using testing::Bytes;

// Runs compressFileTo on real files and compares the stream with what testing::compressed gives
// for the same bytes. Each test goes through compressPath, which makes a fresh context, collects
// the output in a MemoryWriter and returns outcome, stream and length together. The recorded shell
// calls are shared between tests, so they are cleared before each run.
struct Compressed {
    Outcome outcome;
    Bytes stream;
    std::uint64_t length = 0;
};

// The checks here are EXPECT, since gtest's ASSERT macros cannot be used in a function that
// returns a value. A null context is therefore returned from by hand, with an empty stream and
// length 0.
Compressed compressPath(const std::string& path, std::uint32_t threads = 1) {
    const EncoderContextPtr context = createEncoderContext(threads);
    EXPECT_TRUE(context);
    Compressed got;
    if (!context) return got;
    MemoryWriter writer;
    StatusPanel status;
    got.outcome = compressFileTo(*context, path.c_str(), sinkOf(writer), got.length, &status);
    EXPECT_FALSE(writer.failed);
    if (writer.bytes) got.stream.assign(writer.bytes.get(), writer.bytes.get() + writer.size);
    return got;
}

TEST(FileCompress, AFileIsItsBytesStreamUnderItsBaseName) {
    testing::ScopedTempDir dir;
    const Bytes text = testing::textLike(5000, 3);
    testing::writeFile("notes.txt", text);
    // The full path goes in below, but the title must show the base name alone.
    testing::clearShellCalls();
    const Compressed got = compressPath(dir / "notes.txt");
    EXPECT_EQ(got.outcome, succeeded());
    EXPECT_EQ(got.stream, testing::compressed(text));
    EXPECT_EQ(got.length, got.stream.size());
    const std::vector<std::string> trace = testing::shellTrace();
    // Stops the test before trace[1] or back() could reach into a trace too short for them.
    ASSERT_GE(trace.size(), 4u);
    EXPECT_EQ(trace[1], "title:notes.txt");
    EXPECT_EQ(trace.back(), "endPass");
    testing::clearShellCalls();
}

TEST(FileCompress, AFileThatCannotBeReadIsTheSystemsReasonAndPaintsNothing) {
    testing::ScopedTempDir dir;
    std::filesystem::create_directory("folder");
    struct Case {
        const char* what;
        std::string path;
        int errorNumber;  // 0: any the system gives
    };
    const Case cases[] = {
        {"missing path", dir / "missing", ENOENT},
        {"a folder opens but cannot be read", dir / "folder", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::clearShellCalls();
        const Compressed got = compressPath(c.path);
        EXPECT_EQ(got.outcome.fault, Fault::system);
        // ENOENT is demanded exactly for the missing path; for the folder any nonzero number
        // passes.
        if (c.errorNumber != 0) {
            EXPECT_EQ(got.outcome.errorNumber, c.errorNumber);
        } else {
            EXPECT_NE(got.outcome.errorNumber, 0);
        }
        // Not even a title may be shown, so the failure has to come before the first painting
        // call.
        EXPECT_TRUE(testing::shellCalls().empty());
    }
}

// A file that measures 0 bytes (those in /proc) is read to its end: the
// stream declares the bytes it gave, on any thread count.
TEST(FileCompress, AFileMeasuringNothingIsReadToItsEnd) {
    if (!std::filesystem::exists("/proc/version")) GTEST_SKIP() << "no /proc/version here";
    // Taken once, so that one and four threads are held to the same expected stream.
    const Bytes before = testing::readFile("/proc/version");
    for (const std::uint32_t threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        testing::clearShellCalls();
        const Compressed got = compressPath("/proc/version", threads);
        testing::clearShellCalls();
        ASSERT_EQ(got.outcome, succeeded());
        EXPECT_EQ(got.stream, testing::compressed(before));
    }
}

}  // namespace
}  // namespace zum
