#include "codec/match_finder.h"

#include "base/heap_bytes.h"
#include "codec/stream_format.h"

namespace zum {

// The plain nearest-first scan of the window.
struct MatchFinder {
    std::span<const std::uint8_t> input;
};

void MatchFinderDeleter::operator()(MatchFinder* finder) const noexcept { delete finder; }

MatchFinderPtr createMatchFinder(std::span<const std::uint8_t> input) noexcept {
    if (allocationShouldFail()) return nullptr;
    return MatchFinderPtr(new (std::nothrow) MatchFinder{input});
}

Match findMatch(MatchFinder& finder, std::uint32_t pos) noexcept {
    const std::uint8_t* in = finder.input.data();
    const auto n = static_cast<std::uint32_t>(finder.input.size());
    const std::uint32_t farthest = pos < kWindowSize ? pos : kWindowSize;
    Match best;
    for (std::uint32_t d = 1; d <= farthest; ++d) {
        const std::uint8_t* cand = in + pos - d;
        if (cand[0] != in[pos] || cand[1] != in[pos + 1] || cand[2] != in[pos + 2]) continue;
        std::uint32_t len = kMinMatch;
        while (len < kMaxMatch && pos + len < n && cand[len] == in[pos + len]) ++len;
        if (len > best.length) {
            best = Match{len, d};
            if (len == kMaxMatch) break;
        }
    }
    return best;
}

}  // namespace zum
