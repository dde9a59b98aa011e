// The decoder copies in words where that gives the same bytes as copying one
// byte at a time; the byte-at-a-time decoder is the oracle. Every stream below,
// valid or broken, must give the same null or the same bytes from both.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "codec/decoder.h"
#include "codec/stream_format.h"
#include "codec/tuning.h"
#include "tests/support/generated_inputs.h"
#include "tests/support/memory_codec.h"
#include "tests/support/memory_decoder.h"
#include "tests/support/memory_stream.h"
#include "tests/support/recording_shell.h"
#include "tests/support/simple_decoder.h"

namespace zum {
namespace {

using testing::Bytes;

// Compares the decoder, in every way its result may reach the writer, with
// the oracle on one stream; returns "" when they agree, else what differs.
std::string disagreement(const Bytes& stream) {
    const auto want = testing::expandSimply(stream.data(), static_cast<std::uint32_t>(stream.size()));
    for (const testing::SinkForm form : testing::kSinkForms) {
        const std::string how = std::string(", ") + testing::nameOf(form);
        std::uint32_t size = 0;
        MemoryWriter writer;
        MemoryReader reader{stream};
        const Outcome outcome = testing::expandThrough(sourceOf(reader), stream.size(), writer, form, size);
        const bool expanded = outcome.ok();
        if (expanded != want.ok()) {
            return (expanded ? "the decoder accepts a stream the oracle refuses"
                             : "the decoder refuses a good stream") +
                   how;
        }
        if (outcome.fault != want.fault) return "the decoder gives another reason" + how;
        if (!expanded) continue;
        if (size != want.bytes.size() || writer.size != size) return "sizes differ" + how;
        for (std::uint32_t i = 0; i < size; ++i) {
            if (writer.bytes[i] != want.bytes[i]) return "first differing byte at " + std::to_string(i) + how;
        }
    }
    return "";
}

Bytes header(std::uint32_t declared, const Bytes& leading) {
    Bytes s{static_cast<std::uint8_t>(declared), static_cast<std::uint8_t>(declared >> 8),
            static_cast<std::uint8_t>(declared >> 16), static_cast<std::uint8_t>(declared >> 24)};
    for (const std::uint8_t b : leading) s.push_back(b);
    return s;
}

// A stream of random groups: literals and matches of every length at short
// and long distances, each valid where it is written (distance <= bytes
// produced); produced says how many data bytes it stands for.
// With flagsAt, the position of each flag byte and the data bytes before
// its group go there; oddsRange 5 adds groups of matches only.
Bytes randomStream(std::mt19937& rng, std::uint32_t groups, std::uint32_t& produced,
                   std::vector<std::pair<std::uint32_t, std::uint32_t>>* flagsAt = nullptr,
                   std::uint32_t oddsRange = 4) {
    Bytes s = header(0, {'a', 'b', 'c'});
    produced = 3;
    for (std::uint32_t g = 0; g < groups; ++g) {
        const std::size_t flagAt = s.size();
        if (flagsAt != nullptr) flagsAt->emplace_back(static_cast<std::uint32_t>(flagAt), produced);
        s.push_back(0);
        const auto matchOdds =
            static_cast<std::uint32_t>(rng() % oddsRange);  // some groups all literals, some mostly matches
        for (std::uint32_t j = 0; j < 8; ++j) {
            if (rng() % 4 < matchOdds) {
                const std::uint32_t far = produced < 4096 ? produced : 4096;
                const std::uint32_t distance = rng() % 2 == 0 ? 1 + static_cast<std::uint32_t>(rng() % 20) % far
                                                              : 1 + static_cast<std::uint32_t>(rng() % far);
                const std::uint32_t length = 3 + static_cast<std::uint32_t>(rng() % 16);
                const MatchBytes b = matchBytes(distance, length);
                s[flagAt] = static_cast<std::uint8_t>(s[flagAt] | matchBit(j));
                s.push_back(b.first);
                s.push_back(b.second);
                produced += length;
            } else {
                s.push_back(static_cast<std::uint8_t>(rng()));
                produced += 1;
            }
        }
    }
    return s;
}

void setDeclared(Bytes& stream, std::uint32_t declared) {
    for (std::uint32_t i = 0; i < 4; ++i) stream[i] = static_cast<std::uint8_t>(declared >> (8 * i));
}

// Every distance and length, and declared sizes that end inside the last
// items, so that the copies run right up to the buffer's end.
TEST(DecoderCopy, EveryDistanceAndLengthUpToTheBuffersEnd) {
    std::mt19937 rng(20);
    for (int round = 0; round < 300; ++round) {
        std::uint32_t produced = 0;
        Bytes s = randomStream(rng, 1 + static_cast<std::uint32_t>(rng() % 40), produced);
        for (std::uint32_t cut = 0; cut <= 40 && cut < produced; cut += 1 + cut / 8) {
            setDeclared(s, produced - cut);
            ASSERT_EQ(disagreement(s), "") << "round " << round << ", declared " << produced - cut;
        }
    }
}

// Streams cut short, with bytes changed, or of random bytes: the decoder must
// refuse exactly what the oracle refuses and give the same bytes otherwise.
TEST(DecoderCopy, BrokenStreamsAgreeWithTheOracle) {
    std::mt19937 rng(21);
    for (int round = 0; round < 200; ++round) {
        std::uint32_t produced = 0;
        const Bytes good = randomStream(rng, 1 + static_cast<std::uint32_t>(rng() % 12), produced);
        Bytes s = good;
        setDeclared(s, produced);
        for (std::size_t cut = 0; cut <= s.size(); ++cut) {
            ASSERT_EQ(disagreement(Bytes(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(cut))), "")
                << "cut at " << cut;
        }
        for (int change = 0; change < 20; ++change) {
            Bytes bad = s;
            bad[7 + rng() % (bad.size() - 7)] = static_cast<std::uint8_t>(rng());
            if (rng() % 3 == 0) setDeclared(bad, produced + static_cast<std::uint32_t>(rng() % 40) - 20);
            ASSERT_EQ(disagreement(bad), "");
        }
        Bytes noise = header(static_cast<std::uint32_t>(rng() % 3000), {1, 2, 3});
        for (std::uint32_t i = 0; i < rng() % 400; ++i) noise.push_back(static_cast<std::uint8_t>(rng()));
        ASSERT_EQ(disagreement(noise), "");
    }
}

// Streams long enough for the fast loop (past the first window's bytes and
// far from the windows' ends) and for several slides of both windows, read
// whole and in reads that put the slides anywhere in the groups, and the
// result written directly or behind: the oracle's bytes, also with the declared
// size cut inside the last items, and one progress call at each flag byte in
// every form.
TEST(DecoderCopy, LongStreamsThroughTheFastLoopAndEverySlide) {
    std::mt19937 rng(22);
    const std::uint32_t reads[] = {0xFFFFFFFFu, 1, 4999, kInBlock - 1, kInBlock + 17};
    for (int round = 0; round < 3; ++round) {
        std::uint32_t produced = 0;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> flagsAt;
        Bytes s = randomStream(rng, 15000, produced, &flagsAt, 5);
        ASSERT_GT(produced, 2 * (kOutBlock + kWindowSize));
        ASSERT_GT(s.size(), 2u * kInBlock);
        for (const std::uint32_t cut : {0u, 1u, 17u}) {
            SCOPED_TRACE("round " + std::to_string(round) + ", declared " + std::to_string(produced - cut));
            setDeclared(s, produced - cut);
            ASSERT_EQ(disagreement(s), "");
            const auto want = testing::expandSimply(s.data(), static_cast<std::uint32_t>(s.size()));
            ASSERT_TRUE(want.ok());
            // A group begun once the declared size is reached is not read.
            std::vector<std::string> trace = {"begin"};
            for (const auto& [at, before] : flagsAt) {
                if (before < produced - cut) trace.push_back(std::to_string(at) + "/" + std::to_string(s.size()));
            }
            trace.insert(trace.end(), {"end", "endPass"});
            for (const std::uint32_t most : reads) {
                for (const testing::SinkForm form : testing::kSinkForms) {
                    // Written behind with one size of reads: the writes are
                    // the result's, whatever the reads.
                    if (form != testing::SinkForm::direct && most != 4999) continue;
                    SCOPED_TRACE("reads of at most " + std::to_string(most) + ", " + testing::nameOf(form));
                    testing::Trickle trickle{MemoryReader{s}, most};
                    MemoryWriter writer;
                    std::uint32_t size = 0;
                    testing::clearShellCalls();
                    const Outcome outcome = testing::expandThrough(ByteSource{&trickle, testing::Trickle::read},
                                                                   s.size(), writer, form, size);
                    ASSERT_TRUE(outcome.ok());
                    ASSERT_EQ(writer.size, want.bytes.size());
                    EXPECT_TRUE(std::equal(want.bytes.begin(), want.bytes.end(), writer.bytes.get()));
                    EXPECT_TRUE(testing::shellTrace() == trace) << "the progress differs";
                }
            }
        }
    }
    testing::clearShellCalls();
}

// A stream whose positions count from a later origin (the position limit
// lowered), its result written directly or behind: the oracle's bytes.
TEST(DecoderCopy, AStreamPastThePositionLimitInEverySinkForm) {
    std::mt19937 rng(23);
    std::uint32_t produced = 0;
    Bytes s = randomStream(rng, 60000, produced, nullptr, 5);
    setDeclared(s, produced);
    ASSERT_GT(s.size(), decoder_detail::kSmallestPositionLimit + kInBlock);
    const auto want = testing::expandSimply(s.data(), static_cast<std::uint32_t>(s.size()));
    ASSERT_TRUE(want.ok());
    for (const std::uint32_t most : {0xFFFFFFFFu, kInBlock + 17}) {
        for (const testing::SinkForm form : testing::kSinkForms) {
            SCOPED_TRACE("reads of at most " + std::to_string(most) + ", " + testing::nameOf(form));
            testing::Trickle trickle{MemoryReader{s}, most};
            MemoryWriter writer;
            std::uint32_t size = 0;
            ASSERT_TRUE(testing::expandThrough(ByteSource{&trickle, testing::Trickle::read}, s.size(), writer, form,
                                               size, {}, decoder_detail::kSmallestPositionLimit)
                            .ok());
            ASSERT_EQ(writer.size, want.bytes.size());
            EXPECT_TRUE(std::equal(want.bytes.begin(), want.bytes.end(), writer.bytes.get()));
        }
    }
    testing::clearShellCalls();
}

}  // namespace
}  // namespace zum
