// The indexed match finder must give exactly the plain scan's match at every
// position, and the encoder exactly the plain scan's stream. The inputs are the
// kinds of data where an index goes wrong: long chains of one prefix, matches
// that just reach or miss the window's edge, runs, and the input's end.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/heap_bytes.h"
#include "codec/encoder.h"
#include "codec/match_finder.h"
#include "codec/stream_format.h"
#include "tests/support/plain_scan.h"

namespace zum {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Seeded, so that every run sees the same inputs.
struct Random {
    explicit Random(std::uint32_t seed) : engine(seed) {}
    std::uint32_t operator()() { return static_cast<std::uint32_t>(engine()); }
    std::mt19937 engine;
};

Bytes randomOver(std::uint32_t size, const std::string& alphabet, std::uint32_t seed) {
    Random rng(seed);
    Bytes out(size);
    for (auto& b : out) b = static_cast<std::uint8_t>(alphabet[rng() % alphabet.size()]);
    return out;
}

Bytes periodic(std::uint32_t size, const std::string& period) {
    Bytes out(size);
    for (std::uint32_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(period[i % period.size()]);
    return out;
}

Bytes randomBytes(std::uint32_t size, std::uint32_t seed) {
    Random rng(seed);
    Bytes out(size);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

// Runs of one byte, some longer than the window.
Bytes runs(std::uint32_t size, std::uint32_t seed) {
    Random rng(seed);
    Bytes out;
    while (out.size() < size) {
        const std::uint32_t length = rng() % 4 == 0 ? 4000 + rng() % 2000 : 1 + rng() % 40;
        out.insert(out.end(), length, static_cast<std::uint8_t>("xyz"[rng() % 3]));
    }
    out.resize(size);
    return out;
}

Bytes textLike(std::uint32_t size, std::uint32_t seed) {
    static const char* const kWords[] = {"the", "then", "there", "match", "matches", "window", "of", "  ",
                                         "std::uint32_t", "return", "\n    ", "{", "}", "const", "a", "an"};
    Random rng(seed);
    Bytes out;
    while (out.size() < size) {
        const char* w = kWords[rng() % std::size(kWords)];
        out.insert(out.end(), w, w + std::strlen(w));
        out.push_back(rng() % 5 == 0 ? '\n' : ' ');
    }
    out.resize(size);
    return out;
}

void putLE(Bytes& out, std::uint64_t value, std::uint32_t bytes) {
    for (std::uint32_t i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// An ELF relocation table: offset, type, addend, 24 bytes each; every entry
// shares long prefixes with the hundreds before it, and none reaches 18.
Bytes relocations(std::uint32_t size, std::uint32_t seed) {
    Random rng(seed);
    Bytes out;
    std::uint64_t offset = 0x4a2f10;
    while (out.size() < size) {
        putLE(out, offset, 8);
        putLE(out, 8, 8);
        putLE(out, 0x1c0000 + rng() % 0x30000, 8);
        offset += 8;
    }
    out.resize(size);
    return out;
}

Bytes counters(std::uint32_t size) {
    Bytes out;
    for (std::uint32_t i = 0; out.size() < size; ++i) putLE(out, i * 3u, 4);
    out.resize(size);
    return out;
}

// Random bytes with copies placed exactly at, and just past, the window's
// edge, in every length around the longest match.
Bytes windowEdges(std::uint32_t seed) {
    Bytes out = randomBytes(3 * kWindowSize, seed);
    std::uint32_t at = kWindowSize + 100;
    for (std::uint32_t length = 2; length <= kMaxMatch + 2; ++length) {
        for (const std::uint32_t distance : {kWindowSize - 1, kWindowSize, kWindowSize + 1}) {
            for (std::uint32_t k = 0; k < length; ++k) out[at + k] = out[at + k - distance];
            at += length + 5;
        }
    }
    return out;
}

// Pieces of the corpus's kinds one after the other: text, pixels with
// noise, zeros, samples.
Bytes corpusLike(std::uint32_t seed) {
    Random rng(seed);
    Bytes out = textLike(6000, seed);
    for (std::uint32_t i = 0; i < 6000; ++i) out.push_back(static_cast<std::uint8_t>(i / 40 + rng() % 5));
    out.insert(out.end(), 5000, 0);
    for (std::uint32_t i = 0; i < 3000; ++i) putLE(out, static_cast<std::uint64_t>((i * 37) % 512), 2);
    return out;
}

struct Input {
    const char* what;
    Bytes bytes;
};

std::vector<Input> inputs() {
    return {
        {"all zeros", Bytes(12000, 0)},
        {"period 2", periodic(12000, "ab")},
        {"period 3", periodic(12000, "abc")},
        {"random bytes", randomBytes(12000, 1)},
        {"runs across the window edge", runs(24000, 2)},
        {"text", textLike(12000, 3)},
        {"two-letter alphabet", randomOver(16000, "ab", 4)},
        {"four-letter alphabet", randomOver(16000, "ACGT", 5)},
        {"32-bit counters", counters(16000)},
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
        Random rng(9);
        EXPECT_EQ(compareAlong(input.bytes,
                               [&rng](std::uint32_t) { return rng() % 64 == 0 ? 4000 + rng() % 5000 : 1 + rng() % 18; }),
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
