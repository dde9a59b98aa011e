#include "codec/block_input.h"

#include <cstring>

#include "codec/match_finder_inline.h"

namespace zum {

void fill(BlockInput& in) noexcept {
    const std::uint32_t room = in.capacity - in.shortBy - (in.loaded - in.base);
    const std::uint32_t left = in.size - in.loaded;
    const std::uint32_t wanted = room < left ? room : left;
    std::uint32_t got = 0;
    // A source that ends before wanted was measured longer (a file that shrank).
    (void)readFully(in.source, in.bytes + (in.loaded - in.base), wanted, got, in.why);
    in.loaded += got;
    in.ended = in.loaded == in.size || got < wanted;
}

void slide(BlockInput& in, std::uint32_t pos) noexcept {
    const std::uint32_t keep = finder_detail::windowStart(pos);
    // The two ranges may overlap, hence memmove; base must still be the old one here.
    std::memmove(in.bytes, in.bytes + (keep - in.base), in.loaded - keep);
    in.base = keep;
}

void fillInto(BlockInput& in, std::uint8_t* into) noexcept {
    const std::uint32_t keep = finder_detail::windowStart(codingEnd(in));
    std::memcpy(into, in.bytes + (keep - in.base), in.loaded - keep);
    // Both bytes and base must describe the new buffer before fill, which works out its room and
    // target from them.
    in.bytes = into;
    in.base = keep;
    fill(in);
}

}  // namespace zum
