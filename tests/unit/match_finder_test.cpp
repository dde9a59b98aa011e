// The indexed match finder must give exactly the plain scan's match at every
// position, and the encoder exactly the plain scan's stream. The inputs are the
// kinds of data where an index goes wrong: long chains of one prefix, matches
// that just reach or miss the window's edge, runs, and the input's end.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/heap_bytes.h"
#include "codec/encoder.h"
#include "codec/match_finder.h"
#include "codec/match_finder_inline.h"  // the search and the chains' hashes, to crowd one bucket
#include "codec/stream_format.h"
#include "tests/support/generated_inputs.h"
#include "tests/support/memory_compress.h"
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

// A word of width bytes, other than besides, that agrees with word in its
// first shared bytes only and that hash puts in the same bucket, found by
// trying the others in turn.
template <typename Hash>
Bytes rivalOf(const Bytes& word, std::uint32_t width, std::uint32_t shared, Hash hash, const Bytes& besides = {}) {
    std::uint8_t want[8] = {};
    std::copy_n(word.begin(), width, want);
    const std::uint32_t bits = 8 * (width - shared) < 24 ? 8 * (width - shared) : 24;
    for (std::uint32_t c = 1; c < 1u << bits; ++c) {
        std::uint8_t w[8];
        std::copy_n(want, 8, w);
        for (std::uint32_t k = shared; k < width && k < shared + 3; ++k) {
            w[k] = static_cast<std::uint8_t>(w[k] ^ c >> (8 * (k - shared)));
        }
        if (hash(w) == hash(want) && !std::equal(w, w + width, besides.begin(), besides.end()))
            return Bytes(w, w + width);
    }
    return {};
}

// The 18 bytes of query after a window where the nearest entries of its
// bucket in one chain are copies of a rival word, enough of them to cut a walk
// of that chain before the real candidates: near ones (of the lengths in near)
// between the copies and the query, far ones beyond the copies. tail bytes
// follow the query.
struct Crowd {
    std::uint32_t width;   // of the chain's prefix
    std::uint32_t shared;  // bytes the rival agrees in
    std::uint32_t (*hash)(const std::uint8_t*) noexcept;
    std::uint32_t copies;
    std::vector<std::uint32_t> far;
    std::vector<std::uint32_t> near;
    std::uint32_t tail;
};

// Random bytes after each piece, so that the encoder too asks at the query.
void gap(Bytes& out, std::minstd_rand& rng) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(rng()));
}

Bytes crowdedChain(const Crowd& crowd, std::uint32_t seed) {
    Bytes out = testing::randomBytes(5000, seed);  // the window's start is past 0 at the query
    const Bytes query = testing::randomBytes(kMaxMatch, seed + 1);
    const Bytes rival = rivalOf(query, crowd.width, crowd.shared, crowd.hash);
    EXPECT_FALSE(rival.empty()) << "no rival word";
    std::minstd_rand rng(seed);
    const auto candidate = [&](std::uint32_t length) {
        out.insert(out.end(), query.begin(), query.begin() + static_cast<std::ptrdiff_t>(length));
        if (length < kMaxMatch) out.push_back(static_cast<std::uint8_t>(query[length] ^ 0x80));
        gap(out, rng);
    };
    for (const std::uint32_t length : crowd.far) candidate(length);
    for (std::uint32_t i = 0; i < crowd.copies; ++i) out.insert(out.end(), rival.begin(), rival.end());
    gap(out, rng);
    for (const std::uint32_t length : crowd.near) candidate(length);
    out.insert(out.end(), query.begin(), query.end());
    const Bytes tail = testing::randomBytes(crowd.tail, seed + 2);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Two queries in one four-byte bucket crowded by one rival, the first after
// 700 of its three-byte candidates: the walk of the three-byte chain that the
// second falls back on comes where walks have been long of late, so it counts
// whole words instead of testing one byte.
Bytes crowdedTwice(std::uint32_t seed) {
    using finder_detail::hashFour;
    Bytes out = testing::randomBytes(5000, seed);
    const Bytes first = testing::randomBytes(kMaxMatch, seed + 1);
    const Bytes rival = rivalOf(first, 4, 2, hashFour);
    Bytes second = rivalOf(first, 4, 1, hashFour, rival);
    EXPECT_EQ(second.size(), 4u) << "no second word";
    const Bytes rest = testing::randomBytes(kMaxMatch - 4, seed + 2);
    second.insert(second.end(), rest.begin(), rest.end());
    std::minstd_rand rng(seed);
    for (const Bytes* query : std::initializer_list<const Bytes*>{&first, &second}) {
        out.insert(out.end(), query->begin(), query->begin() + 6);
        gap(out, rng);
    }
    for (int i = 0; i < 257; ++i) out.insert(out.end(), rival.begin(), rival.end());
    for (int i = 0; i < 700; ++i) {
        out.insert(out.end(), first.begin(), first.begin() + 3);
        out.push_back(static_cast<std::uint8_t>(first[3] ^ 0x80));
    }
    gap(out, rng);
    out.insert(out.end(), first.begin(), first.end());
    gap(out, rng);
    out.insert(out.end(), second.begin(), second.end());
    const Bytes tail = testing::randomBytes(100, seed + 3);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

std::vector<Input> inputs() {
    using namespace testing;
    using namespace finder_detail;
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
        // Walks of the eight- and four-byte chains cut (300 copies pass their
        // 256 steps) with no candidate of that length, so the three-byte chain
        // must answer; walks of that one cut (1100 copies pass its 1024 steps)
        // before any candidate of three bytes, near the input's end.
        {"eight-byte bucket crowded", crowdedChain({8, 6, hashEight, 300, {18}, {7}, 100}, 10)},
        {"four-byte bucket crowded", crowdedChain({4, 2, hashFour, 300, {6}, {3}, 100}, 11)},
        {"three-byte bucket crowded", crowdedChain({3, 0, hashShortWide, 1100, {18, 10}, {}, 2}, 12)},
        {"three-byte bucket crowded, no candidate", crowdedChain({3, 0, hashShortWide, 1100, {}, {}, 2}, 13)},
        {"four-byte bucket crowded twice", crowdedTwice(14)},
    };
}

std::string describe(const Match& m) { return std::to_string(m.length) + "@" + std::to_string(m.distance); }

// The finder over the whole input, readied as the encoder readies it.
MatchFinderPtr finderOver(std::span<const std::uint8_t> input) {
    MatchFinderPtr finder = allocateMatchFinder(input);
    if (finder) clearMatchFinder(*finder);
    return finder;
}

// The match at pos as the coding loops ask for it: the positions skipped
// since the last question indexed first.
Match findMatchAt(MatchFinder& finder, std::uint32_t pos) {
    indexBelow(finder, pos);
    return findMatchIndexed(finder, pos);
}

// Asks the finder at positions from first on, stepping by step(pos), and
// compares every answer with the plain scan. Returns the number of mismatches.
template <typename Step>
int compareAlong(const Bytes& bytes, Step step) {
    const std::span<const std::uint8_t> input(bytes);
    MatchFinderPtr finder = finderOver(input);
    EXPECT_TRUE(finder);
    if (!finder) return 1;
    int mismatches = 0;
    const auto n = static_cast<std::uint32_t>(bytes.size());
    for (std::uint32_t pos = kMinMatch; pos + kMinMatch <= n; pos += step(pos)) {
        const Match got = findMatchAt(*finder, pos);
        const testing::PlainMatch plain = testing::plainScanMatch(input, pos);
        const Match want{plain.length, plain.distance};
        if (got.length != want.length || got.distance != want.distance) {
            if (++mismatches <= 3)
                ADD_FAILURE() << "at " << pos << ": " << describe(got) << " instead of " << describe(want);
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
        EXPECT_EQ(
            compareAlong(input.bytes,
                         [&rng](std::uint32_t) {
                             return static_cast<std::uint32_t>(rng() % 256 == 0 ? 4000 + rng() % 5000 : 1 + rng() % 18);
                         }),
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
    MatchFinderPtr finder = finderOver(bytes);
    setAllocationFailure(0);
    EXPECT_FALSE(finder);
}

}  // namespace
}  // namespace zum
