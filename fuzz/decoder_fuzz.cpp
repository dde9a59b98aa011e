// The decoder on arbitrary bytes. The simple decoder of the tests' support
// says which streams are broken and why, and the two must agree on the reason and
// on every byte: read whole, and through a source that hands out a few bytes
// at a time, so that the windows' ends fall anywhere in the groups; and the
// same bytes as groups behind a long lead-in, for the decoder's fast loop.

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

struct Trickle {
    zum::MemoryReader reader;
    std::uint32_t most = 1;
    static std::uint32_t read(void* context, std::uint8_t* out, std::uint32_t size, zum::Outcome& why) noexcept {
        auto& self = *static_cast<Trickle*>(context);
        return zum::sourceOf(self.reader).read(&self.reader, out, size < self.most ? size : self.most, why);
    }
};

// The data's groups behind a lead-in of good groups, so that they reach the
// decoder's fast loop (past the first window's bytes, far from the windows'
// ends) and its slides at any place: 512 groups of literals, then, as the
// first two bytes say, up to 16383 more or up to 2047 groups of eight
// longest matches, each 144 bytes. The declared size is the lead-in's and
// the next two bytes' value more; the groups follow from the fifth byte on.
std::vector<std::uint8_t> behindLeadIn(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> s(zum::kHeaderSize, 'a');
    std::uint64_t produced = zum::kMinMatch;
    const auto literals = [&](std::uint32_t groups) {
        for (std::uint32_t g = 0; g < groups; ++g) {
            s.push_back(0);
            for (std::uint32_t j = 0; j < zum::kGroupItems; ++j) s.push_back(static_cast<std::uint8_t>(g * 7 + j));
        }
        produced += std::uint64_t{groups} * zum::kGroupItems;
    };
    literals(512);
    const std::uint32_t shape = data[0] | std::uint32_t{data[1]} << 8;
    if ((shape & 0x8000) == 0) {
        literals(shape & 0x3FFF);
    } else {
        const zum::MatchBytes longest = zum::matchBytes(1 + shape % zum::kWindowSize, zum::kMaxMatch);
        for (std::uint32_t g = 0; g < (shape & 0x7FF); ++g) {
            s.push_back(0xFF);
            for (std::uint32_t j = 0; j < zum::kGroupItems; ++j) s.insert(s.end(), {longest.first, longest.second});
        }
        produced += std::uint64_t{shape & 0x7FF} * zum::kGroupItems * zum::kMaxMatch;
    }
    const std::uint64_t declared = produced + (data[2] | std::uint32_t{data[3]} << 8);
    for (std::uint32_t k = 0; k < 4; ++k) s[k] = static_cast<std::uint8_t>(declared >> (8 * k));
    s.insert(s.end(), data + 4, data + size);
    return s;
}

// The decoder's outcome and bytes on one stream must be the reference's,
// read whole and through reads of a few bytes.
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

    Trickle trickle{zum::MemoryReader{std::span<const std::uint8_t>(data, size)}, most};
    zum::MemoryWriter trickled;
    std::uint32_t trickledSize = 0;
    const zum::Outcome windowed = zum::expandFrom(zum::ByteSource{&trickle, Trickle::read}, size,
                                                  zum::sinkOf(trickled), trickledSize, zum::StatusPanel{});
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
        compareWithReference(led.data(), led.size(), most * 997);
    }
    return 0;
}
