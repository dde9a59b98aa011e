// The codec through a source and a sink in blocks: the same bytes for every
// block size as in the default blocks, and the block edges where a slide or
// a refill lands in the middle of a match, a group or the window.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/byte_stream.h"
#include "codec/decoder.h"
#include "codec/encoder.h"
#include "codec/stream_format.h"
#include "tests/support/generated_inputs.h"
#include "tests/support/memory_codec.h"
#include "tests/support/memory_compress.h"
#include "tests/support/memory_decoder.h"
#include "tests/support/memory_stream.h"
#include "tests/support/recording_shell.h"

namespace zum {
namespace {

using testing::Bytes;
using testing::Trickle;

// The label goes only into the trace of a failing case; the bytes are what is coded.
struct Named {
    const char* what;
    Bytes bytes;
};

std::vector<Named> inputs() {
    return {
        {"empty", {}},
        {"two bytes", {'a', 'b'}},
        {"random", testing::randomBytes(20000, 1)},
        {"mostly one letter", testing::mostlyOneLetter(30000, 2)},
        {"runs", testing::runsOfLetters(40000, 3)},
        {"text", testing::textLike(30000, 4)},
        {"window edges", testing::windowEdges(5)},
        {"corpus-like", testing::corpusLike(6)},
    };
}

TEST(Streaming, TheEncoderWritesTheWholeInputsStreamForEveryBlockSize) {
    for (const Named& input : inputs()) {
        // Coded once for each input, so every block size below is held against the same stream
        // rather than against the block size before it.
        const Bytes expected = testing::compressed(input.bytes);
        for (const std::uint32_t block : {1u, 17u, 200u, 4096u, 5000u, kEncodeBlockSize}) {
            SCOPED_TRACE(std::string(input.what) + ", block " + std::to_string(block));
            MemoryReader reader{input.bytes};
            MemoryWriter writer;
            std::uint64_t length = 0;
            const Outcome coded = compressWith(sourceOf(reader), static_cast<std::uint32_t>(input.bytes.size()),
                                               sinkOf(writer), length, nullptr, nullptr, block, 1);
            ASSERT_EQ(coded, succeeded());
            // Checked before the buffer is read, because a writer that failed would not hold the
            // whole stream.
            ASSERT_FALSE(writer.failed);
            // The length handed back through the reference must agree with what reached the sink,
            // which the comparison of the bytes alone would not show.
            EXPECT_EQ(length, expected.size());
            ASSERT_EQ(Bytes(writer.bytes.get(), writer.bytes.get() + writer.size), expected);
        }
    }
}

TEST(Streaming, TheEncoderShowsTodaysProgressFromBlocks) {
    const Bytes input = testing::textLike(20000, 9);
    // The recorded calls pile up across passes, so they are cleared before each run; anything left
    // over would end up in the expected trace.
    testing::clearShellCalls();
    std::uint32_t size = 0;
    StatusPanel whole;
    // Only the calls this run makes on its panel matter here; the stream itself is not looked at.
    HeapBytes stream = compressBytes(input, size, &whole);
    const std::vector<std::string> expected = testing::shellTrace();
    testing::clearShellCalls();
    MemoryReader reader{input};
    MemoryWriter writer;
    std::uint64_t length = 0;
    StatusPanel blocks;
    // At 300 bytes a block, 20000 bytes make 66 full blocks and one of 200, yet the trace must be
    // that of the input coded in one piece.
    ASSERT_EQ(compressWith(sourceOf(reader), 20000, sinkOf(writer), length, &blocks, nullptr, 300, 1), succeeded());
    EXPECT_EQ(testing::shellTrace(), expected);
    testing::clearShellCalls();
}

TEST(Streaming, ASourceThatEndsEarlyGetsItsLengthFieldCorrected) {
    const Bytes input = testing::textLike(30000, 7);
    for (const std::uint32_t cut : {0u, 2u, 3u, 100u, 6000u, 29999u}) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const Bytes head(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(cut));
        Trickle trickle{MemoryReader{head}, 777};
        MemoryWriter writer;
        std::uint64_t length = 0;
        // Measured at 30000 bytes, but only cut of them come.
        ASSERT_EQ(
            compressWith(ByteSource{&trickle, Trickle::read}, 30000, sinkOf(writer), length, nullptr, nullptr, 500, 1),
            succeeded());
        EXPECT_EQ(Bytes(writer.bytes.get(), writer.bytes.get() + writer.size), testing::compressed(head));
    }
}

TEST(Streaming, AReadFailurePartWayIsAFailure) {
    struct Failing {
        static std::uint32_t read(void* context, std::uint8_t* out, std::uint32_t size, Outcome& why) noexcept {
            auto& calls = *static_cast<int*>(context);
            if (++calls > 1) {
                why = failed(Fault::readFailed);
                return 0;
            }
            std::memset(out, 'x', size);
            return size;
        }
    };
    int calls = 0;
    std::uint64_t length = 0;
    testing::clearShellCalls();
    StatusPanel status;
    EXPECT_EQ(compressWith(ByteSource{&calls, Failing::read}, 100000, discardingSink(), length, &status, "f", 1000, 1),
              failed(Fault::readFailed));
    // The pass that was open is closed.
    const std::vector<std::string> trace = testing::shellTrace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), "endPass");
    calls = 1;
    testing::clearShellCalls();
    EXPECT_EQ(compressWith(ByteSource{&calls, Failing::read}, 100000, discardingSink(), length, &status, "f", 1000, 1),
              failed(Fault::readFailed));
    EXPECT_TRUE(testing::shellCalls().empty()) << "a source failing at once paints nothing";
}

// What expandFrom gave.
struct Expanded {
    Fault error = Fault::none;
    Bytes bytes;
};

// The progress of a whole stream: the position of each flag byte, found by
// walking the groups without decoding them.
std::vector<std::string> progressOf(const Bytes& stream) {
    const std::uint32_t declared = lengthFieldOf(stream.data());
    const std::string total = std::to_string(stream.size());
    std::vector<std::string> trace = {"begin"};
    // The first kMinMatch bytes count as produced before any flag byte is read. A declared length
    // no greater than that never enters the loop, and the trace is just begin, end and endPass.
    std::uint64_t produced = declared < kMinMatch ? declared : kMinMatch;
    std::size_t p = kHeaderSize;
    while (produced < declared && p < stream.size()) {
        // Noted before p moves on, so it is the flag byte's own position. After a full group of
        // single bytes the next one lies 1 + kGroupItems further.
        trace.push_back(std::to_string(p) + "/" + total);
        const std::uint32_t flags = stream[p++];
        // The last group may hold fewer items than it has flags; the walk stops once the declared
        // length is reached and leaves the remaining flags unread.
        for (std::uint32_t j = 0; j < kGroupItems && produced < declared && p < stream.size(); ++j) {
            if (matchFlag(flags, j) == 0) {
                ++produced;
                ++p;
            } else {
                // A match takes two bytes of the stream whatever its length, so produced grows by
                // the length while p grows by 2.
                produced += matchFields(stream[p], stream[p + 1]).length;
                p += 2;
            }
        }
    }
    trace.insert(trace.end(), {"end", "endPass"});
    return trace;
}

TEST(Streaming, TheDecoderShowsTodaysProgressThroughItsWindows) {
    // Long enough for the windows to slide several times each way.
    const Bytes stream = testing::compressed(testing::textLike(1500000, 4));
    ASSERT_GT(stream.size(), 4u << 16);
    const std::vector<std::string> expected = progressOf(stream);
    for (const std::uint32_t most : {7u, 1u << 20}) {
        SCOPED_TRACE("reads of " + std::to_string(most));
        testing::clearShellCalls();
        Trickle trickle{MemoryReader{stream}, most};
        std::uint32_t size = 0;
        EXPECT_TRUE(
            expandFrom(ByteSource{&trickle, Trickle::read}, stream.size(), discardingSink(), size, StatusPanel{}).ok());
        EXPECT_EQ(testing::shellTrace(), expected);
    }
    testing::clearShellCalls();
}

// A stream longer than the stand-in position limit takes the path of one
// past 4 GiB: its positions counted from later origins, its progress in
// units of eight bytes. The result, the failures and the progress are the
// whole form's.
TEST(Streaming, AStreamPastThePositionLimitIsDecodedAsAnyOther) {
    constexpr std::uint32_t kLimit = decoder_detail::kSmallestPositionLimit;
    Bytes input = testing::randomBytes(2500000, 11);
    const Bytes text = testing::textLike(600000, 12);
    // The text lands between 1000000 random bytes and the other 1500000, 3100000 bytes in all.
    input.insert(input.begin() + 1000000, text.begin(), text.end());
    const Bytes stream = testing::compressed(input);
    // Keeps the cut made further down, at 5 * kLimit + 12345, well inside the stream.
    ASSERT_GT(stream.size(), 5u * kLimit + 20000);
    // With the next check this fixes the unit of progress: a shift by 2 leaves the size above the
    // limit and a shift by 3 brings it within, so 3 is the smallest shift that fits and the unit
    // is eight bytes.
    ASSERT_GT(stream.size() >> 2, kLimit);
    ASSERT_LE(stream.size() >> 3, kLimit);
    // The stream size is passed apart from the bytes, so a caller can announce more than the
    // source will give.
    const auto expand = [&](const Bytes& bytes, std::uint64_t streamSize, std::uint32_t most, Expanded& got) {
        Trickle trickle{MemoryReader{bytes}, most};
        MemoryWriter writer;
        std::uint32_t size = 0;
        got.error = decoder_detail::expandFrom(ByteSource{&trickle, Trickle::read}, streamSize, sinkOf(writer), size,
                                               StatusPanel{}, nullptr, kLimit)
                        .fault;
        // Copied whatever the fault, so after a failure this holds what was written up to then.
        got.bytes.assign(writer.bytes.get(), writer.bytes.get() + writer.size);
    };
    for (const std::uint32_t most : {7u, 1000u, 1u << 20}) {
        SCOPED_TRACE("reads of " + std::to_string(most));
        Expanded got;
        expand(stream, stream.size(), most, got);
        ASSERT_EQ(got.error, Fault::none);
        EXPECT_TRUE(got.bytes == input);
    }

    // Cut past the limit, or a source that ends there (a file that shrank).
    const Bytes cut(stream.begin(), stream.begin() + 5 * kLimit + 12345);
    std::uint32_t size = 0;
    MemoryWriter cutWriter;
    const Fault whole =
        testing::expandInMemory(cut.data(), static_cast<std::uint32_t>(cut.size()), cutWriter, size).fault;
    // Without this, a cut that both forms decoded without complaint would pass the comparison
    // below.
    EXPECT_NE(whole, Fault::none);
    // The first size is true to the cut bytes; the second still announces the full stream, so the
    // source runs dry before its announced end.
    for (const std::uint64_t streamSize : {std::uint64_t{cut.size()}, std::uint64_t{stream.size()}}) {
        Expanded got;
        expand(cut, streamSize, 1000, got);
        EXPECT_EQ(got.error, whole);
    }

    // The expansions above recorded their calls as well, and these must not get into the trace
    // taken next.
    testing::clearShellCalls();
    MemoryWriter writer;
    EXPECT_TRUE(testing::expandInMemory(stream.data(), static_cast<std::uint32_t>(stream.size()), writer, size).ok());
    std::vector<std::string> expected;
    for (const std::string& call : testing::shellTrace()) {
        const std::size_t slash = call.find('/');
        if (slash == std::string::npos) {
            expected.push_back(call);
        } else {
            // Position and total are each divided by eight, rounding down: "13/80" becomes "1/10".
            // Calls without a slash, such as "begin", are kept as they are.
            expected.push_back(std::to_string(std::stoul(call.substr(0, slash)) >> 3) + "/" +
                               std::to_string(std::stoul(call.substr(slash + 1)) >> 3));
        }
    }
    // The whole form's calls have been turned into the expected trace and must go before the
    // second run records its own.
    testing::clearShellCalls();
    Expanded got;
    expand(stream, stream.size(), 1u << 16, got);
    EXPECT_EQ(testing::shellTrace(), expected);
    testing::clearShellCalls();
}

}  // namespace
}  // namespace zum
