// The encoder's streams are a byte-exact contract: every known stream below
// must come out byte for byte, with the progress the screen shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "codec/encoder.h"
#include "codec/stream_format.h"
#include "tests/support/memory_codec.h"
#include "tests/support/recording_shell.h"
#include "tests/support/temp_dir.h"

namespace zum {
namespace {

using testing::hex;

using testing::Bytes;
using testing::compressed;

using testing::bytesOf;

struct KnownStream {
    const char* what;
    std::string input;
    const char* stream;
    std::vector<std::string> progress;
};

const KnownStream kKnownStreams[] = {
    {"overlapping match repeats its own bytes", "abcabcabcabc", "0C 00 00 00 61 62 63 01 02 60", {"3/12"}},
    {"two groups, nearest of equal candidates, overlaps",
     "ABCABCABCxyzABCDxyzABCDxyzQRS",
     "1D 00 00 00 41 42 43 51 02 30 78 79 7A 05 00 44 06 70 51 00 52 53",
     {"3/29", "27/29"}},
    {"one literal group", "abcd", "04 00 00 00 61 62 63 00 64", {"3/4"}},
    {"a run stops at 18", std::string(21, 'a'), "15 00 00 00 61 61 61 01 00 F0", {"3/21"}},
    {"a run of 18 then 3", std::string(24, 'a'), "18 00 00 00 61 61 61 03 00 F0 00 00", {"3/24"}},
    {"ties go to the nearest", "abcXabcYabcZ", "0C 00 00 00 61 62 63 0A 58 03 00 59 03 00 5A", {"3/12"}},
    {"longer beats nearer", "abcdXabcYabcd", "0D 00 00 00 61 62 63 14 64 58 04 00 59 08 10", {"3/13"}},
    {"a match ends at the input's end", "abxyz!cdxyz", "0B 00 00 00 61 62 78 20 79 7A 21 63 64 05 00", {"3/11"}},
    {"the last two bytes are not searched", "abcab", "05 00 00 00 61 62 63 00 61 62", {"3/5"}},
    {"no repeats reach the size bound", "0123456789A", "0B 00 00 00 30 31 32 00 33 34 35 36 37 38 39 41", {"3/11"}},
    {"empty file: header and filler", "", "00 00 00 00 00 00 00", {}},
    {"one byte", "x", "01 00 00 00 78 00 00", {}},
    {"two bytes", "xy", "02 00 00 00 78 79 00", {}},
    {"three bytes: header only", "xyz", "03 00 00 00 78 79 7A", {}},
};

TEST(Encoder, KnownStreamsAndTheirProgress) {
    for (const KnownStream& known : kKnownStreams) {
        SCOPED_TRACE(known.what);
        EXPECT_EQ(compressed(bytesOf(known.input)), hex(known.stream));

        testing::ScopedTempDir dir;
        testing::writeFile("in.dat", bytesOf(known.input));
        testing::clearShellCalls();
        std::uint32_t size = 12345;
        HeapBytes stream = compressFile((dir / "in.dat").c_str(), size, StatusPanel{});
        ASSERT_TRUE(stream);
        EXPECT_EQ(Bytes(stream.get(), stream.get() + size), hex(known.stream));
        std::vector<std::string> trace = {"begin", "title:in.dat"};
        trace.insert(trace.end(), known.progress.begin(), known.progress.end());
        trace.insert(trace.end(), {"end", "endPass"});
        EXPECT_EQ(testing::shellTrace(), trace);
    }
}

// An input of length n whose only repeated three bytes are XYZ at its start
// and at its end, gap bytes apart, with no other three bytes occurring twice.
Bytes xyzAcross(std::uint32_t gap) {
    std::mt19937 rng(7);
    Bytes input = bytesOf("XYZ");
    std::set<std::uint32_t> seen;
    while (input.size() < 3 + gap) {
        const auto b = static_cast<std::uint8_t>(rng() % 253);  // never X, Y or Z
        const std::uint8_t c = b >= 'X' ? static_cast<std::uint8_t>(b + 3) : b;
        const std::size_t k = input.size();
        const std::uint32_t gram =
            static_cast<std::uint32_t>(input[k - 2]) << 16 | static_cast<std::uint32_t>(input[k - 1]) << 8 | c;
        if (k >= 5 && seen.count(gram) != 0) continue;
        if (k >= 5) seen.insert(gram);
        input.push_back(c);
    }
    for (char c : std::string("XYZ")) input.push_back(static_cast<std::uint8_t>(c));
    return input;
}

TEST(Encoder, WindowEdge) {
    // The occurrence exactly 4096 back is a match FF 0F ending the stream...
    const Bytes inside = xyzAcross(kWindowSize - 3);
    const Bytes near = compressed(inside);
    ASSERT_GE(near.size(), 2u);
    EXPECT_EQ(near.size(), 7 + (kWindowSize - 3) + 2 + (kWindowSize - 3 + 1 + 7) / 8);
    EXPECT_EQ(near[near.size() - 2], 0xFF);
    EXPECT_EQ(near[near.size() - 1], 0x0F);

    // ...and one byte further back it is out of reach: only literals.
    const Bytes outside = xyzAcross(kWindowSize - 2);
    std::uint32_t bound = 0;
    ASSERT_TRUE(streamBound(static_cast<std::uint32_t>(outside.size()), bound));
    EXPECT_EQ(compressed(outside).size(), bound);
}

TEST(Encoder, FailuresReturnNullAndPaintNothing) {
    testing::ScopedTempDir dir;
    std::filesystem::create_directory("folder");
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"missing path", dir / "missing"},
        {"a folder opens but cannot be read", dir / "folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::clearShellCalls();
        std::uint32_t size = 777;
        HeapBytes stream = compressFile(c.path.c_str(), size, StatusPanel{});
        EXPECT_FALSE(stream);
        EXPECT_EQ(size, 777u);
        EXPECT_TRUE(testing::shellCalls().empty());
    }
}

}  // namespace
}  // namespace zum
