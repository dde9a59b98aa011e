// The decoder against hand-made streams, each named after what it shows, and
// against broken ones, which must fail without reading outside their bytes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codec/decoder.h"
#include "tests/support/recording_shell.h"
#include "tests/support/temp_dir.h"

namespace zum {
namespace {

using testing::hex;

using testing::Bytes;
using testing::bytesOf;

struct Expanded {
    bool ok = false;
    Bytes bytes;
    ExpandError error = ExpandError::none;
};

// Expands a copy of stream that has nothing around it, so that the sanitizer
// sees any read past its end.
Expanded expand(const Bytes& stream) {
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[stream.size() + 1]);
    std::copy(stream.begin(), stream.end(), exact.get());
    Expanded result;
    std::uint32_t size = 0;
    HeapBytes out = expandStream(exact.get(), static_cast<std::uint32_t>(stream.size()), size, StatusPanel{}, result.error);
    result.ok = out != nullptr;
    if (out) result.bytes.assign(out.get(), out.get() + size);
    return result;
}

struct GoodStream {
    const char* what;
    const char* stream;
    std::string result;
    std::vector<std::string> progress;
};

const GoodStream kGoodStreams[] = {
    {"header only, three bytes", "03 00 00 00 61 62 63", "abc", {}},
    {"empty result is a buffer", "00 00 00 00 00 00 00", "", {}},
    {"filler is passed over", "01 00 00 00 7A 7A 7A", "z", {}},
    {"bytes after a short result are never read", "02 00 00 00 61 62 63 FF FF", "ab", {}},
    {"distance 1 length 18 repeats one byte", "15 00 00 00 61 62 78 01 00 F0", "abx" + std::string(18, 'x'), {"7/10"}},
    {"distance 2 length 5 repeats two", "08 00 00 00 7A 61 62 01 01 20", "zabababa", {"7/10"}},
    {"a distance reaching the first byte", "06 00 00 00 61 62 63 01 02 00", "abcabc", {"7/10"}},
    {"eight matches in one flag byte", "93 00 00 00 61 61 61 FF 00 F0 00 F0 00 F0 00 F0 00 F0 00 F0 00 F0 00 F0",
     std::string(147, 'a'), {"7/24"}},
    {"the last match is cut at the declared size", "0B 00 00 00 61 62 63 20 64 65 66 67 68 07 10",
     "abcdefghabc", {"7/15"}},
    {"the rest of a group after the last byte is not read", "05 00 00 00 61 62 63 00 64 65 01 02 03",
     "abcde", {"7/13"}},
    {"progress shows each flag byte's position", "0C 00 00 00 61 62 63 00 64 65 66 67 68 69 6A 6B 00 6C",
     "abcdefghijkl", {"7/18", "16/18"}},
};

TEST(Decoder, KnownStreamsAndTheirProgress) {
    for (const GoodStream& good : kGoodStreams) {
        SCOPED_TRACE(good.what);
        testing::clearShellCalls();
        const Expanded got = expand(hex(good.stream));
        ASSERT_TRUE(got.ok) << static_cast<int>(got.error);
        EXPECT_EQ(got.bytes, bytesOf(good.result));
        std::vector<std::string> trace = {"begin"};
        trace.insert(trace.end(), good.progress.begin(), good.progress.end());
        trace.insert(trace.end(), {"end", "endPass"});
        EXPECT_EQ(testing::shellTrace(), trace);
    }
}

struct BrokenStream {
    const char* what;
    const char* stream;
    ExpandError error;
    bool painted;  // a pass once opened still ends with END
};

const BrokenStream kBrokenStreams[] = {
    {"nothing at all", "", ExpandError::shortHeader, false},
    {"shorter than the header", "03 00 00 00 61 62", ExpandError::shortHeader, false},
    {"a header declaring 4 GiB costs nothing", "FF FF FF FF 61 62 63", ExpandError::impossibleSize, false},
    {"more than its bytes can stand for", "14 00 00 00 61 62 63 00 64", ExpandError::impossibleSize, false},
    {"used up before the declared size", "14 00 00 00 61 62 63 00 64 65 66 67 68 69 6A 6B",
     ExpandError::endedEarly, true},
    {"a flag byte as the last byte", "14 00 00 00 61 62 63 00 64 65 66 67 68 69 6A 6B 00",
     ExpandError::itemPastEnd, true},
    {"a match without its second byte", "04 00 00 00 61 62 63 01 00", ExpandError::itemPastEnd, true},
    {"a match reaching before the first byte", "06 00 00 00 61 62 63 01 03 00", ExpandError::distanceTooFar, true},
    {"a far match after good items", "20 00 00 00 61 62 63 02 64 FF FF 00", ExpandError::distanceTooFar, true},
};

TEST(Decoder, BrokenStreamsFailWithTheirReason) {
    for (const BrokenStream& broken : kBrokenStreams) {
        SCOPED_TRACE(broken.what);
        testing::clearShellCalls();
        const Expanded got = expand(hex(broken.stream));
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.error, broken.error);
        const auto trace = testing::shellTrace();
        if (broken.painted) {
            ASSERT_GE(trace.size(), 3u);
            EXPECT_EQ(trace.front(), "begin");
            EXPECT_EQ(std::vector<std::string>(trace.end() - 2, trace.end()), (std::vector<std::string>{"end", "endPass"}));
        } else {
            EXPECT_TRUE(trace.empty());
        }
    }
}

TEST(Decoder, OutputThatCannotBeAllocatedPaintsNothing) {
    testing::clearShellCalls();
    setAllocationFailure(1);
    const Expanded got = expand(hex("03 00 00 00 61 62 63"));
    setAllocationFailure(0);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error, ExpandError::outOfMemory);
    EXPECT_TRUE(testing::shellCalls().empty());
}

TEST(ExpandFile, ShowsTheTitleThenExpands) {
    testing::ScopedTempDir dir;
    testing::writeFile("photo.bmp.zum", hex("0C 00 00 00 61 62 63 01 02 60"));
    testing::clearShellCalls();
    std::uint32_t size = 0;
    HeapBytes out = expandFile((dir / "photo.bmp.zum").c_str(), size, StatusPanel{});
    ASSERT_TRUE(out);
    EXPECT_EQ(Bytes(out.get(), out.get() + size), bytesOf("abcabcabcabc"));
    EXPECT_EQ(testing::shellTrace(), (std::vector<std::string>{"begin", "title:photo.bmp.zum", "endPass", "begin",
                                                               "7/10", "end", "endPass"}));
}

TEST(ExpandFile, FailuresReturnNull) {
    testing::ScopedTempDir dir;
    std::filesystem::create_directory("folder.zum");
    testing::writeFile("empty.zum", {});
    testing::writeFile("good.zum", hex("03 00 00 00 61 62 63"));
    struct Case {
        const char* what;
        const char* name;
        std::uint64_t failAllocation;
        std::vector<std::string> trace;
    };
    const Case cases[] = {
        {"missing path", "missing.zum", 0, {}},
        {"a folder cannot be read", "folder.zum", 0, {}},
        {"a zero-length file", "empty.zum", 0, {"begin", "title:empty.zum", "endPass"}},
        {"no memory for the file", "good.zum", 1, {}},
        {"no memory for the output", "good.zum", 2, {"begin", "title:good.zum", "endPass"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::clearShellCalls();
        setAllocationFailure(c.failAllocation);
        std::uint32_t size = 99;
        HeapBytes out = expandFile((dir / c.name).c_str(), size, StatusPanel{});
        setAllocationFailure(0);
        EXPECT_FALSE(out);
        EXPECT_EQ(testing::shellTrace(), c.trace);
        if (c.trace.empty()) {
            EXPECT_EQ(size, 99u);
        }
    }
}

}  // namespace
}  // namespace zum
