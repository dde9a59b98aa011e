#include "tests/support/simple_decoder.h"

#include "codec/stream_format.h"

namespace zum::testing {

std::optional<std::vector<std::uint8_t>> expandSimply(const std::uint8_t* stream, std::uint32_t streamSize) {
    if (streamSize < 7) return std::nullopt;
    const std::uint32_t declared = static_cast<std::uint32_t>(stream[0]) | static_cast<std::uint32_t>(stream[1]) << 8 |
                                   static_cast<std::uint32_t>(stream[2]) << 16 |
                                   static_cast<std::uint32_t>(stream[3]) << 24;
    // Each stream byte after the header stands for at most 9 data bytes (a
    // two-byte match for 18); a larger size can only end early, so it fails
    // before anything is allocated.
    if (declared > 3 + 9 * static_cast<std::uint64_t>(streamSize - 7)) return std::nullopt;
    std::vector<std::uint8_t> out(declared);
    std::uint32_t n = 0;
    for (; n < 3 && n < declared; ++n) out[n] = stream[4 + n];
    std::uint32_t p = 7;
    while (n < declared && p < streamSize) {
        const std::uint32_t flags = stream[p++];
        for (std::uint32_t j = 0; j < 8; ++j) {
            if (matchFlag(flags, j) == 0) {
                if (p >= streamSize) return std::nullopt;
                out[n++] = stream[p++];
            } else {
                if (p + 1 >= streamSize) return std::nullopt;
                const auto [distance, length] = matchFields(stream[p], stream[p + 1]);
                p += 2;
                if (distance > n) return std::nullopt;
                for (std::uint32_t k = 0; k < length && n < declared; ++k, ++n) out[n] = out[n - distance];
            }
            if (p >= streamSize || n == declared) break;
        }
    }
    if (n < declared) return std::nullopt;
    return out;
}

}  // namespace zum::testing
