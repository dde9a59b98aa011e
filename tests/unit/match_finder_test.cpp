// The indexed match finder must give exactly the plain scan's match at every
// position, and the encoder exactly the plain scan's stream. The inputs are the
// kinds of data where an index goes wrong: long chains of one prefix, matches
// that just reach or miss the window's edge, runs, and the input's end.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/heap_bytes.h"
#include "codec/encoder.h"
#include "codec/match_finder.h"
#include "codec/stream_format.h"
#include "tests/support/generated_inputs.h"
#include "tests/support/plain_scan.h"

namespace zum {
namespace {

using testing::Bytes;
using testing::periodic;
using testing::randomOver;

struct Input {
    const char* what;
    Bytes bytes;
};

std::vector<Input> inputs() {
    using namespace testing;
    return {
        {"all zeros", Bytes(12000, 0)},
        {"period 2", periodic(12000, "ab")},
        {"period 3", periodic(12000, "abc")},
        {"random bytes", randomBytes(12000, 1)},
        {"runs across the window edge", runsOfLetters(24000, 2)},
        {"text", textLike(12000, 3)},
        {"two-letter alphabet", randomOver(16000, "ab", 4)},
        {"four-letter alphabet", randomOver(16000, "ACGT", 5)},
        {"one prefix all over the window", mostlyOneLetter(16000, 9)},
        {"32-bit counters", counters(16000, 3)},
        {"relocation table", relocations(16000, 6)},
        {"window edge lengths", windowEdges(7)},
        {"corpus-like", corpusLike(8)},
    };
}

std::string describe(const Match& m) { return std::to_string(m.length) + "@" + std::to_string(m.distance); }

// Asks the finder at positions from first on, stepping by step(pos), and
// compares every answer with the plain scan. Returns the number of mismatches.
template <typename Step>
int compareAlong(const Bytes& bytes, Step step) {
    const std::span<const std::uint8_t> input(bytes);
    MatchFinderPtr finder = createMatchFinder(input);
    EXPECT_TRUE(finder);
    if (!finder) return 1;
    int mismatches = 0;
    const auto n = static_cast<std::uint32_t>(bytes.size());
    for (std::uint32_t pos = kMinMatch; pos + kMinMatch <= n; pos += step(pos)) {
        const Match got = findMatch(*finder, pos);
        const Match want = testing::plainScanMatch(input, pos);
        if (got.length != want.length || got.distance != want.distance) {
            if (++mismatches <= 3) ADD_FAILURE() << "at " << pos << ": " << describe(got) << " instead of " << describe(want);
        }
    }
    return mismatches;
}

TEST(MatchFinder, AgreesWithThePlainScanAtEveryPosition) {
    for (const Input& input : inputs()) {
        SCOPED_TRACE(input.what);
        EXPECT_EQ(compareAlong(input.bytes, [](std::uint32_t) { return 1u; }), 0);
    }
}

// Gaps of up to a few windows between questions, so that what the finder
// indexes lazily must catch up over skipped positions.
TEST(MatchFinder, AgreesWithThePlainScanAcrossGaps) {
    for (const Input& input : inputs()) {
        SCOPED_TRACE(input.what);
        std::minstd_rand rng(9);
        EXPECT_EQ(compareAlong(input.bytes,
                               [&rng](std::uint32_t) { return static_cast<std::uint32_t>(rng() % 256 == 0 ? 4000 + rng() % 5000 : 1 + rng() % 18); }),
                  0);
    }
}

// Matches that the input's end cuts short: every length of small inputs.
TEST(MatchFinder, AgreesWithThePlainScanNearTheEnd) {
    for (std::uint32_t size = 3; size <= 60; ++size) {
        for (const std::string alphabet : {"a", "ab", "abc"}) {
            SCOPED_TRACE(alphabet + " " + std::to_string(size));
            EXPECT_EQ(compareAlong(randomOver(size, alphabet, size), [](std::uint32_t) { return 1u; }), 0);
        }
    }
}

TEST(MatchFinder, EncoderGivesThePlainScansStream) {
    for (const Input& input : inputs()) {
        SCOPED_TRACE(input.what);
        std::uint32_t size = 0;
        HeapBytes stream = compressBytes(input.bytes, size);
        ASSERT_TRUE(stream);
        const Bytes want = testing::plainScanCompress(input.bytes);
        ASSERT_EQ(size, want.size());
        const auto diff = std::mismatch(want.begin(), want.end(), stream.get());
        EXPECT_EQ(diff.first - want.begin(), static_cast<std::ptrdiff_t>(size)) << "first differing stream byte";
    }
}

TEST(MatchFinder, NullWhenItsMemoryCannotBeHad) {
    const Bytes bytes = periodic(100, "abc");
    setAllocationFailure(1);
    MatchFinderPtr finder = createMatchFinder(bytes);
    setAllocationFailure(0);
    EXPECT_FALSE(finder);
}

}  // namespace
}  // namespace zum
