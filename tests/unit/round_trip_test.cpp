// Every named input below comes back whole through every decoder form: in
// memory, by the byte-at-a-time oracle, and streamed through windows in reads
// of every size; and its stream stays within the bound and is the same each
// time it is coded.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/byte_stream.h"
#include "codec/decoder.h"
#include "codec/encoder.h"
#include "codec/stream_format.h"
#include "tests/support/generated_inputs.h"
#include "tests/support/memory_codec.h"
#include "tests/support/memory_decoder.h"
#include "tests/support/memory_stream.h"
#include "tests/support/simple_decoder.h"

namespace zum {
namespace {

using testing::Bytes;
using testing::compressed;
using testing::Trickle;

// Pairs an input with the text SCOPED_TRACE prints, so a failure among the many inputs says which
// one broke.
struct Named {
    std::string what;
    Bytes bytes;
};

// Inputs of the kinds a user drops, at sizes around the header, the longest
// match and the window.
void addKindsAtEverySize(std::vector<Named>& inputs) {
    std::mt19937 rng(2026);
    const std::uint32_t sizes[] = {0, 1, 2, 3, 4, 17, 18, 19, 4095, 4096, 4097, 4099, 65536, 300000};
    for (std::uint32_t n : sizes) {
        Bytes random(n), text, runs, period2(n), period3(n);
        for (auto& b : random) b = static_cast<std::uint8_t>(rng());
        const char* words[] = {"the ", "stream ", "window ", "match ", "of ", "ZUM ", "\n", "bytes, "};
        while (text.size() < n)
            for (char c : std::string(words[rng() % 8])) text.push_back(static_cast<std::uint8_t>(c));
        text.resize(n);
        while (runs.size() < n) runs.insert(runs.end(), rng() % 5000, static_cast<std::uint8_t>(rng() % 3));
        runs.resize(n);
        for (std::uint32_t i = 0; i < n; ++i)
            period2[i] = static_cast<std::uint8_t>("ab"[i % 2]), period3[i] = static_cast<std::uint8_t>("xyz"[i % 3]);
        const std::string size = ", " + std::to_string(n) + " bytes";
        inputs.push_back({"random" + size, random});
        inputs.push_back({"words" + size, text});
        inputs.push_back({"runs of three bytes" + size, runs});
        inputs.push_back({"period of 2" + size, period2});
        inputs.push_back({"period of 3" + size, period3});
    }
}

std::vector<Named> inputs() {
    using namespace testing;
    std::vector<Named> inputs = {
        {"empty", {}},
        {"two bytes", {'a', 'b'}},
        {"random", randomBytes(20000, 1)},
        {"mostly one letter", mostlyOneLetter(30000, 2)},
        {"runs", runsOfLetters(40000, 3)},
        {"text", textLike(30000, 4)},
        {"window edges", windowEdges(5)},
        {"corpus-like", corpusLike(6)},
        {"long runs", runsOfLetters(600000, 8)},
        {"random, longer than a window of output", randomBytes(700000, 9)},
        // Copies the decoder makes in words: overlapping at every distance.
        {"one byte repeated", Bytes(5000, 7)},
        {"period of 2 letters", periodic(5000, "ab")},
        {"period of 7 letters", periodic(5000, "abcdefg")},
        {"period of 17 letters", periodic(5000, "0123456789abcdefX")},
        {"random, 5000 bytes", randomBytes(5000, 1)},
        {"text, 20000 bytes", textLike(20000, 2)},
        {"relocations", relocations(20000, 3)},
        {"corpus-like, another seed", corpusLike(4)},
        {"runs, 20000 bytes", runsOfLetters(20000, 5)},
    };
    // Adds five kinds at each of 14 sizes, 70 inputs after the 19 listed above.
    addKindsAtEverySize(inputs);
    return inputs;
}

TEST(RoundTrip, EveryInputComesBackThroughEveryDecoderForm) {
    for (const Named& input : inputs()) {
        SCOPED_TRACE(input.what);
        const Bytes stream = compressed(input.bytes);
        std::uint32_t bound = 0;
        ASSERT_TRUE(streamBound(static_cast<std::uint32_t>(input.bytes.size()), bound));
        EXPECT_LE(stream.size(), bound);
        EXPECT_EQ(compressed(input.bytes), stream) << "not deterministic";

        std::uint32_t size = 0;
        MemoryWriter back;
        const Outcome expanded =
            testing::expandInMemory(stream.data(), static_cast<std::uint32_t>(stream.size()), back, size);
        ASSERT_TRUE(expanded.ok()) << static_cast<int>(expanded.fault);
        ASSERT_EQ(size, input.bytes.size());
        ASSERT_EQ(back.size, input.bytes.size());
        EXPECT_TRUE(input.bytes.empty() || std::equal(input.bytes.begin(), input.bytes.end(), back.bytes.get()));

        const auto simply = testing::expandSimply(stream.data(), static_cast<std::uint32_t>(stream.size()));
        ASSERT_TRUE(simply.ok()) << "the oracle refuses the stream";
        EXPECT_TRUE(simply.bytes == input.bytes) << "the oracle gives other bytes";

        for (const std::uint32_t most : {1u, 7u, 1000u, 1u << 20}) {
            SCOPED_TRACE("reads of " + std::to_string(most));
            Trickle trickle{MemoryReader{stream}, most};
            MemoryWriter writer;
            std::uint32_t streamedSize = 0;
            ASSERT_TRUE(expandFrom(ByteSource{&trickle, Trickle::read}, stream.size(), sinkOf(writer), streamedSize,
                                   StatusPanel{})
                            .ok());
            EXPECT_FALSE(writer.failed);
            ASSERT_EQ(writer.size, input.bytes.size());
            EXPECT_TRUE(input.bytes.empty() || std::equal(input.bytes.begin(), input.bytes.end(), writer.bytes.get()));
        }
    }
}

}  // namespace
}  // namespace zum
