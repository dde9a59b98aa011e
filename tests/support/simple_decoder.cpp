#include "tests/support/simple_decoder.h"

#include <utility>

namespace zum::testing {
namespace {

// The format, restated: a header of the length field and three bytes, eight
// items a flag byte, matches of 3 to 18.
constexpr std::size_t kHeader = 7;
constexpr std::uint32_t kLeading = 3;
constexpr std::uint32_t kItemsPerFlag = 8;
constexpr std::uint32_t kLongest = 18;

}  // namespace

std::uint64_t mostProducibleSimply(std::uint64_t streamSize) noexcept {
    if (streamSize < kHeader) return 0;
    std::uint64_t left = streamSize - kHeader;
    std::uint64_t most = kLeading;
    // Whole groups of eight longest matches at once, then the last one item
    // by item: a flag byte, then two bytes a match while two are left.
    const std::uint64_t wholeGroup = 1 + 2 * kItemsPerFlag;
    most += left / wholeGroup * kItemsPerFlag * kLongest;
    left %= wholeGroup;
    if (left > 0) --left;
    for (std::uint32_t j = 0; j < kItemsPerFlag && left > 0; ++j) {
        const std::uint64_t taken = left >= 2 ? 2 : 1;
        most += taken == 2 ? kLongest : 1;
        left -= taken;
    }
    return most;
}

SimpleExpansion expandSimply(const std::uint8_t* stream, std::size_t streamSize) {
    if (streamSize < kHeader) return {Fault::shortHeader, {}};
    // The length field, least significant byte first.
    std::uint64_t declared = 0;
    for (std::size_t k = 4; k-- > 0;) declared = declared << 8 | stream[k];
    if (declared > mostProducibleSimply(streamSize)) return {Fault::impossibleSize, {}};
    std::vector<std::uint8_t> out(static_cast<std::size_t>(declared));
    std::size_t n = 0;
    for (; n < kLeading && n < declared; ++n) out[n] = stream[4 + n];
    std::size_t p = kHeader;
    while (n < declared && p < streamSize) {
        const std::uint32_t flags = stream[p++];
        for (std::uint32_t j = 0; j < kItemsPerFlag; ++j) {
            if ((flags >> j & 1) == 0) {
                if (p >= streamSize) return {Fault::itemPastEnd, {}};
                out[n++] = stream[p++];
            } else {
                if (streamSize - p < 2) return {Fault::itemPastEnd, {}};
                // The low eight bits of distance - 1, then length - 3 above
                // distance - 1's high four.
                const std::uint32_t distance = stream[p] + 256u * (stream[p + 1] & 0x0Fu) + 1;
                const std::uint32_t length = (stream[p + 1] >> 4) + 3u;
                p += 2;
                if (distance > n) return {Fault::distanceTooFar, {}};
                for (std::uint32_t k = 0; k < length && n < declared; ++k, ++n) out[n] = out[n - distance];
            }
            if (p >= streamSize || n == declared) break;
        }
    }
    if (n < declared) return {Fault::endedEarly, {}};
    return {Fault::none, std::move(out)};
}

}  // namespace zum::testing
