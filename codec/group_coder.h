#pragma once
// One thread's coding of a stream: whole groups of items found by the match
// finder (the header is writeHeader's, codec/stream_format.h). Inline, so
// that the finder's search and indexing are inlined into the group loop.

#include <cstdint>

#include "base/shell.h"
#include "codec/match_finder_inline.h"
#include "codec/stream_format.h"

namespace zum {

// Codes whole groups from position while it is below until, appending them
// at out, and gives the bytes appended. The finder holds the input up to its
// end n; until is at most n, and where it is less, kLookahead bytes lie
// between them, so no group runs out of bytes and the tests against n inside
// a group answer as they would over the whole input. One progress call per
// group, with its first position and the declared size, in order. (The
// threaded coder's items are packed alike by GroupPacker, codec/group_packer.h.)
inline std::uint32_t codeGroups(MatchFinder& finder, std::uint8_t* out, std::uint32_t& position, std::uint32_t until,
                                std::uint32_t declared, StatusPanel* progress) noexcept {
    const std::uint8_t* const block = finder.block;
    const std::uint32_t base = finder.base;
    const std::uint32_t n = finder.n;
    std::uint32_t pos = position;
    GroupWriter w{out, 0};
    while (pos < until) {
        if (progress != nullptr) progress->showProgress(pos, declared);
        beginGroup(w);
        for (std::uint32_t j = 0; j < kGroupItems && pos < n; ++j) {
            const Match match = n - pos >= kMinMatch ? findMatchIndexed(finder, pos) : Match{};
            if (match.length >= kMinMatch) {
                putMatch(w, j, match.distance, match.length);
                pos += match.length;
                // The positions the match covers go into the index now, while
                // their bytes are at hand; after a literal there are none.
                if (n - pos >= kMinMatch) indexBelow(finder, pos);
            } else {
                putLiteral(w, *byteAt(block, base, pos++));
            }
        }
        endGroup(w);
    }
    position = pos;
    return w.length;
}

}  // namespace zum
