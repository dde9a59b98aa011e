// Built without the fuzzer's coverage and the address checks (see
// fuzz/CMakeLists.txt): its branches are not the code under test, and with
// them it would cost most of a round trip.

#include "fuzz/plain_encoder.h"

#include "codec/stream_format.h"

namespace zum::fuzz {

std::vector<std::uint8_t> plainEncode(const std::vector<std::uint8_t>& input) {
    const std::size_t n = input.size();
    const std::uint8_t* const in = input.data();
    std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                     static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
    for (std::size_t i = 0; i < 3; ++i) out.push_back(i < n ? in[i] : 0);
    // The latest position of each three-byte prefix, and each position's
    // earlier one of the same prefix. The prefixes' table is kept, and only
    // the prefixes this input holds are cleared after it.
    constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    static std::vector<std::uint32_t> latestTable(1u << 24, kNone);
    std::uint32_t* const latest = latestTable.data();
    std::vector<std::uint32_t> earlierTable(n);
    std::uint32_t* const earlier = earlierTable.data();
    const auto prefix = [in](std::size_t at) {
        return std::uint32_t{in[at]} | std::uint32_t{in[at + 1]} << 8 | std::uint32_t{in[at + 2]} << 16;
    };
    std::size_t indexed = 0;
    std::size_t pos = 3;
    while (pos < n) {
        const std::size_t flagAt = out.size();
        std::uint8_t flags = 0;
        out.push_back(0);
        for (unsigned j = 0; j < 8 && pos < n; ++j) {
            for (; indexed < pos && indexed + 3 <= n; ++indexed) {
                std::uint32_t& head = latest[prefix(indexed)];
                earlier[indexed] = head;
                head = static_cast<std::uint32_t>(indexed);
            }
            std::size_t bestLength = 0, bestDistance = 0;
            if (n - pos >= 3) {
                for (std::uint32_t c = latest[prefix(pos)]; c != kNone && pos - c <= 4096; c = earlier[c]) {
                    // Only a candidate that also matches the byte after the
                    // best length can be longer.
                    if (bestLength != 0 && (pos + bestLength == n || in[c + bestLength] != in[pos + bestLength])) {
                        if (pos + bestLength == n) break;
                        continue;
                    }
                    std::size_t length = 3;
                    while (length < 18 && pos + length < n && in[c + length] == in[pos + length]) ++length;
                    if (length > bestLength) {
                        bestLength = length;
                        bestDistance = pos - c;
                        if (length == 18) break;
                    }
                }
            }
            if (bestLength >= 3) {
                const zum::MatchBytes b =
                    zum::matchBytes(static_cast<std::uint32_t>(bestDistance), static_cast<std::uint32_t>(bestLength));
                flags = static_cast<std::uint8_t>(flags | zum::matchBit(j));
                out.push_back(b.first);
                out.push_back(b.second);
                pos += bestLength;
            } else {
                out.push_back(in[pos++]);
            }
        }
        out.data()[flagAt] = flags;
    }
    for (std::size_t i = 0; i < indexed; ++i) latest[prefix(i)] = kNone;
    return out;
}

}  // namespace zum::fuzz
