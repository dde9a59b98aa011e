// The decoder on arbitrary bytes. The simple decoder of the tests' support
// says which streams are broken and why, and the two must agree on the reason and
// on every byte: read whole, and through a source that hands out a few bytes
// at a time, which the decoder must gather into whole windows; and the same
// bytes as groups behind a lead-in, for the decoder's fast loop and its
// stream window's refill at any place in the groups.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "base/byte_stream.h"
#include "base/outcome.h"
#include "codec/decoder.h"
#include "codec/stream_format.h"
#include "fuzz/fuzz_check.h"
#include "tests/support/memory_decoder.h"
#include "tests/support/memory_stream.h"
#include "tests/support/simple_decoder.h"

namespace {

// The lead-in is not what the fuzzer explores: without coverage it costs
// no traced compares.
#if defined(__clang__)
#define ZUM_FUZZ_UNEXPLORED [[clang::no_sanitize("coverage")]]
#else
#define ZUM_FUZZ_UNEXPLORED
#endif

struct Trickle {
    zum::MemoryReader reader;
    std::uint32_t most = 1;
    static std::uint32_t read(void* context, std::uint8_t* out, std::uint32_t size, zum::Outcome& why) noexcept {
        auto& self = *static_cast<Trickle*>(context);
        return zum::sourceOf(self.reader).read(&self.reader, out, size < self.most ? size : self.most, why);
    }
};

// The most literal groups a lead-in takes: 7,200 to 7,327 groups of nine
// bytes for one kind of input put the data's first byte from about 700
// bytes before the stream's first refill to 400 after it.
constexpr std::uint32_t kMostLiteralGroups = 7200 + 127;

// The header's bytes and the most literal groups a lead-in takes, made once.
ZUM_FUZZ_UNEXPLORED const std::vector<std::uint8_t>& literalLeadIn() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> s(zum::kHeaderSize + std::size_t{kMostLiteralGroups} * (1 + zum::kGroupItems), 'a');
        std::size_t at = zum::kHeaderSize;
        for (std::uint32_t g = 0; g < kMostLiteralGroups; ++g) {
            s[at++] = 0;
            for (std::uint32_t j = 0; j < zum::kGroupItems; ++j) s[at++] = static_cast<std::uint8_t>(g * 7 + j);
        }
        return s;
    }();
    return bytes;
}

// The data's groups behind a lead-in of good groups: 512 groups of
// literals, the first window's worth of result, so that they reach the
// decoder's fast loop; then, as the first byte says, nothing more, or up to
// 32 groups of eight longest matches (144 bytes each) at a distance the
// first two bytes give, or, for one input in sixteen, literals up to about
// the end of the stream's first window of 64 KB, so that the data's groups
// meet its refill at any place. The declared size is the lead-in's and the
// next two bytes' value more; the groups follow from the fifth byte on. A
// short lead-in keeps the rate: each input costs about the bytes it makes.
ZUM_FUZZ_UNEXPLORED std::vector<std::uint8_t> behindLeadIn(const std::uint8_t* data, std::size_t size) {
    const std::uint32_t kind = data[0] % 16;
    const std::uint32_t groups = kind == 0 ? 7200 + data[1] % 128 : 512;
    const std::vector<std::uint8_t>& leadIn = literalLeadIn();
    std::vector<std::uint8_t> s(leadIn.begin(), leadIn.begin() + zum::kHeaderSize + groups * (1 + zum::kGroupItems));
    std::uint64_t produced = zum::kMinMatch + std::uint64_t{groups} * zum::kGroupItems;
    if (kind > 0 && kind < 6) {
        const std::uint32_t distance =
            1 + (std::uint32_t{data[1]} << 4 | std::uint32_t{data[0]} >> 4) % zum::kWindowSize;
        const zum::MatchBytes longest = zum::matchBytes(distance, zum::kMaxMatch);
        std::uint8_t group[1 + 2 * zum::kGroupItems] = {0xFF};
        for (std::uint32_t j = 0; j < zum::kGroupItems; ++j) {
            group[1 + 2 * j] = longest.first;
            group[2 + 2 * j] = longest.second;
        }
        const std::uint32_t matchGroups = 1 + data[1] % 32;
        for (std::uint32_t g = 0; g < matchGroups; ++g) s.insert(s.end(), group, group + sizeof group);
        produced += std::uint64_t{matchGroups} * zum::kGroupItems * zum::kMaxMatch;
    }
    const std::uint64_t declared = produced + (data[2] | std::uint32_t{data[3]} << 8);
    for (std::uint32_t k = 0; k < 4; ++k) s[k] = static_cast<std::uint8_t>(declared >> (8 * k));
    s.insert(s.end(), data + 4, data + size);
    return s;
}

// The decoder's outcome and bytes on one stream must be the reference's,
// read whole and, unless most is 0, through reads of at most most bytes.
void compareWithReference(const std::uint8_t* data, std::size_t size, std::uint32_t most) {
    const zum::testing::SimpleExpansion expected = zum::testing::expandSimply(data, size);

    zum::fuzz::resetShellCounts();
    std::uint32_t expandedSize = 0;
    zum::MemoryWriter got;
    const zum::Outcome outcome =
        zum::testing::expandInMemory(data, static_cast<std::uint32_t>(size), got, expandedSize);
    const zum::fuzz::ShellCounts shell = zum::fuzz::shellCounts();
    FUZZ_CHECK(shell.passesOpened == shell.passesClosed && shell.passesOpened <= 1);
    FUZZ_CHECK(shell.notices == 0);
    FUZZ_CHECK(outcome.fault == expected.fault && outcome.errorNumber == 0);
    // Broken before any output was made: nothing painted.
    const bool refusedAtTheHeader =
        outcome.fault == zum::Fault::shortHeader || outcome.fault == zum::Fault::impossibleSize;
    FUZZ_CHECK(shell.passesOpened == (refusedAtTheHeader ? 0u : 1u));
    if (outcome.ok()) {
        FUZZ_CHECK(expandedSize == expected.bytes.size() && got.size == expandedSize);
        FUZZ_CHECK(expandedSize == 0 || std::memcmp(got.bytes.get(), expected.bytes.data(), expandedSize) == 0);
    }

    if (most == 0) return;
    Trickle trickle{zum::MemoryReader{std::span<const std::uint8_t>(data, size)}, most};
    zum::MemoryWriter trickled;
    std::uint32_t trickledSize = 0;
    const zum::Outcome windowed = zum::expandFrom(zum::ByteSource{&trickle, Trickle::read}, size, zum::sinkOf(trickled),
                                                  trickledSize, zum::StatusPanel{});
    FUZZ_CHECK(windowed == outcome);
    if (outcome.ok()) {
        FUZZ_CHECK(!trickled.failed && trickled.size == expandedSize);
        FUZZ_CHECK(expandedSize == 0 || std::memcmp(trickled.bytes.get(), got.bytes.get(), expandedSize) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    // The reads' most taken from the data.
    const std::uint32_t most = 1u + (size > 0 ? data[size - 1] % 61 : 0);
    compareWithReference(data, size, most);
    if (size >= 4) {
        const std::vector<std::uint8_t> led = behindLeadIn(data, size);
        // Read whole only: the decoder fills its windows whatever a read
        // hands out, so reads of a few bytes take its paths of the whole
        // read again, and the data's own stream checks the reads' loop.
        compareWithReference(led.data(), led.size(), 0);
    }
    return 0;
}
