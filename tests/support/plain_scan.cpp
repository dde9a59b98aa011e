/*
 * Finds a match by comparing bytes at one distance after another, and builds a stream by taking
 * the longest match at each position in turn. The stream holds the length in four little-endian
 * bytes, the first kMinMatch bytes as they are, then groups of a flag byte and up to kGroupItems
 * literals or two-byte matches.
 */
#include "tests/support/plain_scan.h"

#include "codec/stream_format.h"

namespace zum::testing {

Match plainScanMatch(std::span<const std::uint8_t> input, std::uint32_t pos) noexcept {
    const std::uint8_t* in = input.data();
    const auto n = static_cast<std::uint32_t>(input.size());
    const std::uint32_t farthest = pos < kWindowSize ? pos : kWindowSize;
    Match best;
    for (std::uint32_t d = 1; d <= farthest; ++d) {
        const std::uint8_t* cand = in + pos - d;
        if (cand[0] != in[pos] || cand[1] != in[pos + 1] || cand[2] != in[pos + 2]) continue;
        // The candidate may run into the bytes being matched: in "aaaaaaa" at position 3, distance
        // 1 gives length 4.
        std::uint32_t len = kMinMatch;
        while (len < kMaxMatch && pos + len < n && cand[len] == in[pos + len]) ++len;
        // Strictly longer, so among equal lengths the nearest distance stays.
        if (len > best.length) {
            best = Match{len, d};
            if (len == kMaxMatch) break;
        }
    }
    return best;
}

std::vector<std::uint8_t> plainScanCompress(std::span<const std::uint8_t> input) {
    const auto n = static_cast<std::uint32_t>(input.size());
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                  static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
    // Short input is padded with zeros: the single byte 0x41 gives 1 0 0 0 0x41 0 0, and the loop
    // below never runs.
    for (std::uint32_t i = 0; i < kMinMatch; ++i) out.push_back(i < n ? input[i] : 0);
    std::uint32_t pos = kMinMatch;
    while (pos < n) {
        // An index, not a pointer, because push_back may move the buffer before the flags are
        // complete.
        const std::size_t flagAt = out.size();
        out.push_back(0);
        for (std::uint32_t j = 0; j < kGroupItems && pos < n; ++j) {
            // The last one or two bytes cannot hold a match and become literals without a scan,
            // which would read past the end.
            const Match m = n - pos >= kMinMatch ? plainScanMatch(input, pos) : Match{};
            if (m.length >= kMinMatch) {
                const MatchBytes b = matchBytes(m.distance, m.length);
                out[flagAt] = static_cast<std::uint8_t>(out[flagAt] | matchBit(j));
                out.push_back(b.first);
                out.push_back(b.second);
                pos += m.length;
            } else {
                out.push_back(input[pos++]);
            }
        }
    }
    return out;
}

}  // namespace zum::testing
