// The oracles against streams written out by hand from the format, a row at
// each of its bounds and one a byte past it, and the codec against the same
// rows: a bound that the oracles and the codec both got wrong fails here.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/memory_codec.h"
#include "tests/support/memory_decoder.h"
#include "tests/support/memory_stream.h"
#include "tests/support/plain_scan.h"
#include "tests/support/simple_decoder.h"
#include "tests/support/temp_dir.h"

namespace zum {
namespace {

using testing::Bytes;
using testing::bytesOf;
using testing::hex;

struct EncodedRow {
    const char* what;
    Bytes input;
    const char* stream;
};

// "XYZ", then gap bytes in which no three bytes occur twice and none of X, Y
// or Z, then "XYZ" again: its only match is gap + 3 back.
Bytes xyzApart(std::uint32_t gap) {
    std::mt19937 rng(11);
    Bytes input = bytesOf("XYZ");
    std::set<std::uint32_t> seen;
    while (input.size() < 3 + gap) {
        const auto drawn = static_cast<std::uint8_t>(rng() % 253);
        const auto c = static_cast<std::uint8_t>(drawn >= 'X' ? drawn + 3 : drawn);
        const std::size_t k = input.size();
        const std::uint32_t gram = std::uint32_t{input[k - 2]} << 16 | std::uint32_t{input[k - 1]} << 8 | c;
        if (k >= 5 && !seen.insert(gram).second) continue;
        input.push_back(c);
    }
    for (const char c : std::string("XYZ")) input.push_back(static_cast<std::uint8_t>(c));
    return input;
}

std::vector<EncodedRow> encodedRows() {
    return {
        {"the format's first example", bytesOf("abcabcabcabc"), "0C 00 00 00 61 62 63 01 02 60"},
        {"the format's second example", bytesOf("ABCABCABCxyzABCDxyzABCDxyzQRS"),
         "1D 00 00 00 41 42 43 51 02 30 78 79 7A 05 00 44 06 70 51 00 52 53"},
        {"a match of 18, the longest", Bytes(21, 'a'), "15 00 00 00 61 61 61 01 00 F0"},
        {"one byte past the longest: a literal after it", Bytes(22, 'a'), "16 00 00 00 61 61 61 01 00 F0 61"},
        {"three bytes left are searched", bytesOf("abcabc"), "06 00 00 00 61 62 63 01 02 00"},
        {"two bytes left are not", bytesOf("abcab"), "05 00 00 00 61 62 63 00 61 62"},
        {"eight items fill a flag byte", bytesOf("abcdefghijk"), "0B 00 00 00 61 62 63 00 64 65 66 67 68 69 6A 6B"},
        {"a ninth begins the next", bytesOf("abcdefghijkl"), "0C 00 00 00 61 62 63 00 64 65 66 67 68 69 6A 6B 00 6C"},
        {"three bytes: the header alone", bytesOf("abc"), "03 00 00 00 61 62 63"},
        {"two bytes: one byte of filler", bytesOf("ab"), "02 00 00 00 61 62 00"},
    };
}

TEST(Oracles, PlainEncoderAndEncoderGiveTheHandWrittenStreams) {
    for (const EncodedRow& row : encodedRows()) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(testing::plainScanCompress(row.input), hex(row.stream));
        EXPECT_EQ(testing::plainScanCompress(row.input, testing::PlainSearch::chains), hex(row.stream));
        EXPECT_EQ(testing::compressed(row.input), hex(row.stream));
    }
}

// The window's bound: the repeat 4096 back is the match FF 0F that ends the
// stream; one byte further back it is out of reach, and the stream is all
// literals, as long as a stream of its size can be (D + 4 + (D + 4) / 8).
TEST(Oracles, PlainEncoderAndEncoderAtTheWindowsEdge) {
    struct Row {
        const char* what;
        std::uint32_t gap;
        bool match;
    };
    const Row rows[] = {
        {"4096 back, the farthest", 4096 - 3, true},
        {"4097 back, one past", 4096 - 2, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Bytes input = xyzApart(row.gap);
        const std::size_t n = input.size();
        const std::size_t allLiterals = n + 4 + (n + 4) / 8;
        for (const Bytes& stream :
             {testing::plainScanCompress(input), testing::plainScanCompress(input, testing::PlainSearch::chains),
              testing::compressed(input)}) {
            ASSERT_GE(stream.size(), 2u);
            if (row.match) {
                EXPECT_EQ(Bytes(stream.end() - 2, stream.end()), hex("FF 0F"));
                EXPECT_EQ(stream.size(), allLiterals - 3 + 2);
            } else {
                EXPECT_EQ(stream.size(), allLiterals);
                EXPECT_EQ(stream.back(), 'Z');
            }
        }
    }
}

struct DecodedRow {
    const char* what;
    const char* stream;
    Fault fault;
    std::string bytes;  // when it decodes
};

const DecodedRow kDecodedRows[] = {
    {"the header alone, 7 bytes", "03 00 00 00 61 62 63", Fault::none, "abc"},
    {"one byte short of the header", "03 00 00 00 61 62", Fault::shortHeader, ""},
    {"9 bytes stand for 4 at most", "04 00 00 00 61 62 63 00 64", Fault::none, "abcd"},
    {"one byte more is impossible", "05 00 00 00 61 62 63 00 64", Fault::impossibleSize, ""},
    {"10 bytes stand for 21 at most", "15 00 00 00 61 62 63 01 00 F0", Fault::none, "abc" + std::string(18, 'c')},
    {"one byte more than 21 is impossible", "16 00 00 00 61 62 63 01 00 F0", Fault::impossibleSize, ""},
    {"a whole group of eight longest matches, 147",
     "93 00 00 00 61 61 61 FF 00 F0 00 F0 00 F0 00 F0 00 F0 00 F0 00 F0 00 F0", Fault::none, std::string(147, 'a')},
    {"one byte more than 147 is impossible", "94 00 00 00 61 61 61 FF 00 F0 00 F0 00 F0 00 F0 00 F0 00 F0 00 F0 00 F0",
     Fault::impossibleSize, ""},
    {"a distance reaching the first byte", "06 00 00 00 61 62 63 01 02 00", Fault::none, "abcabc"},
    {"one byte before the first", "06 00 00 00 61 62 63 01 03 00", Fault::distanceTooFar, ""},
    {"a match with both its bytes", "04 00 00 00 61 62 63 01 00 00", Fault::none, "abcc"},
    {"a match one byte short", "04 00 00 00 61 62 63 01 00", Fault::itemPastEnd, ""},
    {"used up at the declared size", "05 00 00 00 61 62 63 00 64 65", Fault::none, "abcde"},
    {"used up one byte before it", "06 00 00 00 61 62 63 00 64 65", Fault::endedEarly, ""},
};

TEST(Oracles, SimpleDecoderAndDecoderGiveTheHandWrittenOutcomes) {
    for (const DecodedRow& row : kDecodedRows) {
        SCOPED_TRACE(row.what);
        const Bytes stream = hex(row.stream);
        const testing::SimpleExpansion simply = testing::expandSimply(stream.data(), stream.size());
        EXPECT_EQ(simply.fault, row.fault);
        if (row.fault == Fault::none) {
            EXPECT_EQ(simply.bytes, bytesOf(row.bytes));
        }

        MemoryWriter writer;
        std::uint32_t size = 0;
        const Outcome outcome =
            testing::expandInMemory(stream.data(), static_cast<std::uint32_t>(stream.size()), writer, size);
        EXPECT_EQ(outcome.fault, row.fault);
        if (row.fault == Fault::none) {
            ASSERT_EQ(writer.size, row.bytes.size());
            EXPECT_EQ(Bytes(writer.bytes.get(), writer.bytes.get() + writer.size), bytesOf(row.bytes));
        }
    }
}

// The most a stream's bytes can stand for, at each step of a group's shape:
// a flag byte alone adds nothing, a lone byte a literal, two bytes a match;
// the largest stream is 252645134 whole groups and 10 bytes.
TEST(Oracles, MostProducibleAtEachStepOfAGroup) {
    const std::uint64_t rows[][2] = {
        {6, 0},
        {7, 3},
        {8, 3},
        {9, 4},
        {10, 21},
        {11, 22},
        {12, 39},
        {24, 147},
        {25, 147},
        {26, 148},
        {27, 165},
        {41, 291},
        {0xFFFFFFFFull, 36380899372ull},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(testing::mostProducibleSimply(row[0]), row[1]) << row[0] << " bytes";
    }
}

}  // namespace
}  // namespace zum
