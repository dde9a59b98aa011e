// The decoder on arbitrary bytes. libFuzzer hands over a buffer of exactly
// size bytes, so the sanitizer sees any read past the stream; the output is
// an exact heap buffer too. A second, deliberately plain decoder says which
// streams are broken, and the two must agree on every byte.

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "base/byte_stream.h"
#include "codec/decoder.h"
#include "codec/stream_format.h"
#include "fuzz/fuzz_check.h"

namespace {

// Grows its result as it goes, so a huge declared size costs only what the
// stream really produces. nullopt for every stream that cannot give its
// declared size from its own bytes.
std::optional<std::vector<std::uint8_t>> referenceExpand(const std::uint8_t* s, std::size_t size) {
    if (size < 7) return std::nullopt;
    std::uint64_t declared = 0;
    for (std::size_t k = 4; k-- > 0;) declared = declared << 8 | s[k];
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < 3 && out.size() < declared; ++i) out.push_back(s[4 + i]);
    std::size_t p = 7;
    while (out.size() < declared) {
        if (p >= size) return std::nullopt;  // ended early, or a flag byte is missing
        const unsigned flags = s[p++];
        for (unsigned j = 0; j < 8 && out.size() < declared; ++j) {
            if (p >= size) break;  // used up: fine only when complete
            if (zum::matchFlag(flags, j) == 0) {
                out.push_back(s[p++]);
                continue;
            }
            if (p + 1 >= size) return std::nullopt;  // second byte missing
            const auto [distance, length] = zum::matchFields(s[p], s[p + 1]);
            p += 2;
            if (distance > out.size()) return std::nullopt;  // before the first byte
            for (std::size_t k = 0; k < length && out.size() < declared; ++k) {
                out.push_back(out[out.size() - distance]);
            }
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    zum::fuzz::resetShellCounts();
    const auto expected = referenceExpand(data, size);

    std::uint32_t expandedSize = 0;
    zum::ExpandError error = zum::ExpandError::none;
    const zum::HeapBytes got =
        zum::expandStream(data, static_cast<std::uint32_t>(size), expandedSize, zum::StatusPanel{}, error);

    // The same through windows: the same verdict and, for a good stream, the
    // same bytes.
    zum::MemoryReader reader{std::span<const std::uint8_t>(data, size)};
    zum::MemoryWriter writer;
    std::uint32_t windowedSize = 0;
    const zum::ExpandError windowed = zum::expandFrom(zum::sourceOf(reader), static_cast<std::uint32_t>(size),
                                                      zum::sinkOf(writer), windowedSize, zum::StatusPanel{});
    if (error != zum::ExpandError::outOfMemory) FUZZ_CHECK(windowed == error);
    if (got) {
        FUZZ_CHECK(!writer.failed && writer.size == expandedSize);
        FUZZ_CHECK(expandedSize == 0 || std::memcmp(writer.bytes.get(), got.get(), expandedSize) == 0);
    }
    zum::fuzz::resetShellCounts();
    (void)zum::expandStream(data, static_cast<std::uint32_t>(size), expandedSize, zum::StatusPanel{}, error);

    const zum::fuzz::ShellCounts& shell = zum::fuzz::shellCounts();
    FUZZ_CHECK(shell.passesOpened == shell.passesClosed && shell.passesOpened <= 1);
    FUZZ_CHECK(shell.notices == 0);
    FUZZ_CHECK((got != nullptr) == (error == zum::ExpandError::none));
    FUZZ_CHECK((got != nullptr) == expected.has_value());
    if (!got) {
        // Broken before any output was made: nothing painted.
        if (error == zum::ExpandError::shortHeader || error == zum::ExpandError::impossibleSize) {
            FUZZ_CHECK(shell.passesOpened == 0);
        }
        return 0;
    }
    FUZZ_CHECK(shell.passesOpened == 1);
    FUZZ_CHECK(expandedSize == expected->size());
    for (std::uint32_t i = 0; i < expandedSize; ++i) FUZZ_CHECK(got[i] == (*expected)[i]);
    return 0;
}
