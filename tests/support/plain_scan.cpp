// Built without the fuzzer's coverage and the address checks in the fuzz
// targets (fuzz/CMakeLists.txt): its branches are not the code under test.

#include "tests/support/plain_scan.h"

namespace zum::testing {
namespace {

// The format, restated: a window of 4096 bytes, matches of 3 to 18, eight
// items a flag byte, a header of the length field and three bytes.
constexpr std::uint32_t kWindow = 4096;
constexpr std::uint32_t kShortest = 3;
constexpr std::uint32_t kLongest = 18;
constexpr std::uint32_t kItemsPerFlag = 8;

// The match's length against the candidate d back, at least kShortest when
// its first three bytes agree, else 0.
std::uint32_t lengthAt(const std::uint8_t* in, std::uint32_t n, std::uint32_t pos, std::uint32_t d) noexcept {
    const std::uint8_t* cand = in + pos - d;
    if (cand[0] != in[pos] || cand[1] != in[pos + 1] || cand[2] != in[pos + 2]) return 0;
    std::uint32_t len = kShortest;
    while (len < kLongest && pos + len < n && cand[len] == in[pos + len]) ++len;
    return len;
}

// The latest position of each three-byte prefix, and each position's
// earlier one of the same prefix; the positions are indexed as the coder
// reaches them. The prefixes' table is kept between inputs, and only the
// prefixes an input held are cleared after it.
struct Chains {
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    const std::uint8_t* in;
    std::uint32_t n;
    std::uint32_t* latest;
    std::vector<std::uint32_t> earlier;
    std::uint32_t indexed = 0;

    std::uint32_t prefix(std::uint32_t at) const noexcept {
        return std::uint32_t{in[at]} | std::uint32_t{in[at + 1]} << 8 | std::uint32_t{in[at + 2]} << 16;
    }
    void indexBelow(std::uint32_t pos) noexcept {
        for (; indexed < pos && indexed + kShortest <= n; ++indexed) {
            std::uint32_t& head = latest[prefix(indexed)];
            earlier[indexed] = head;
            head = indexed;
        }
    }
    // The same match as plainScanMatch: the candidates nearest first, a
    // later one taken only when it is longer.
    PlainMatch matchAt(std::uint32_t pos) noexcept {
        indexBelow(pos);
        PlainMatch best;
        for (std::uint32_t c = latest[prefix(pos)]; c != kNone && pos - c <= kWindow; c = earlier[c]) {
            // Only a candidate that also matches the byte after the best
            // length can be longer.
            if (best.length != 0) {
                if (pos + best.length == n) break;
                if (in[c + best.length] != in[pos + best.length]) continue;
            }
            const std::uint32_t len = lengthAt(in, n, pos, pos - c);
            if (len > best.length) {
                best = PlainMatch{len, pos - c};
                if (len == kLongest) break;
            }
        }
        return best;
    }
    void clear() noexcept {
        for (std::uint32_t i = 0; i < indexed; ++i) latest[prefix(i)] = kNone;
    }
};

}  // namespace

PlainMatch plainScanMatch(std::span<const std::uint8_t> input, std::uint32_t pos) noexcept {
    const std::uint8_t* in = input.data();
    const auto n = static_cast<std::uint32_t>(input.size());
    const std::uint32_t farthest = pos < kWindow ? pos : kWindow;
    PlainMatch best;
    for (std::uint32_t d = 1; d <= farthest; ++d) {
        const std::uint32_t len = lengthAt(in, n, pos, d);
        if (len > best.length) {
            best = PlainMatch{len, d};
            if (len == kLongest) break;
        }
    }
    return best;
}

std::vector<std::uint8_t> plainScanCompress(std::span<const std::uint8_t> input, PlainSearch search) {
    const auto n = static_cast<std::uint32_t>(input.size());
    // The length field, least significant byte first, and the first three
    // bytes as they are, zeros past a shorter input's end.
    std::vector<std::uint8_t> out(4 + kShortest, 0);
    for (std::uint32_t k = 0; k < 4; ++k) out[k] = static_cast<std::uint8_t>(n >> 8 * k);
    for (std::uint32_t i = 0; i < kShortest && i < n; ++i) out[4 + i] = input[i];
    static std::vector<std::uint32_t> latestTable;
    Chains chains{input.data(), n, nullptr, {}};
    if (search == PlainSearch::chains) {
        if (latestTable.empty()) latestTable.assign(1u << 24, Chains::kNone);
        chains.latest = latestTable.data();
        chains.earlier.resize(n);
    }
    std::uint32_t pos = kShortest;
    while (pos < n) {
        const std::size_t flagAt = out.size();
        std::uint32_t flags = 0;
        out.push_back(0);
        for (std::uint32_t j = 0; j < kItemsPerFlag && pos < n; ++j) {
            PlainMatch m;
            if (n - pos >= kShortest) {
                m = search == PlainSearch::chains ? chains.matchAt(pos) : plainScanMatch(input, pos);
            }
            if (m.length >= kShortest) {
                // Bit j marks a match: the low eight bits of distance - 1,
                // then length - 3 above distance - 1's high four.
                flags |= 1u << j;
                out.push_back(static_cast<std::uint8_t>((m.distance - 1) & 0xFF));
                out.push_back(static_cast<std::uint8_t>((m.length - kShortest) << 4 | (m.distance - 1) >> 8));
                pos += m.length;
            } else {
                out.push_back(input[pos++]);
            }
        }
        out[flagAt] = static_cast<std::uint8_t>(flags);
    }
    if (search == PlainSearch::chains) chains.clear();
    return out;
}

}  // namespace zum::testing
