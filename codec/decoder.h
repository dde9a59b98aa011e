#pragma once
// The ZUM decoder: one call over a source and a sink.

#include <cstdint>

#include "base/byte_stream.h"
#include "base/outcome.h"
#include "base/shell.h"

namespace zum {

// Expands the stream of streamSize bytes that source gives into sink, through
// windows of fixed size (the 4096 bytes of history a match may reach back
// into, and one block each way), so memory does not grow with the stream.
// With a title, paints it in a pass of its own once the header is read (a
// source that fails at once paints nothing); then, unless the header is
// refused, a pass of the progress at each flag byte and "END". A source that
// ends before streamSize bytes ends the stream there. expandedSize is the
// declared size once the header is read. On any failure the sink may hold
// part of the result, which the caller discards. Faults: shortHeader,
// impossibleSize, itemPastEnd, distanceTooFar, endedEarly, outOfMemory, and
// the source's own outcome when it fails. streamSize may
// pass 32 bits (a result of up to 4 GiB - 1 bytes can need a longer stream);
// the progress then counts in units of a power of two bytes, so that its
// values fit 32 bits.
[[nodiscard]] Outcome expandFrom(ByteSource source, std::uint64_t streamSize, ByteSink sink,
                                 std::uint32_t& expandedSize, StatusPanel status, const char* title = nullptr) noexcept;

namespace decoder_detail {
// The most a stream position of expandFrom's may be before the positions
// count from a later origin. The tests lower it (to kSmallestPositionLimit
// or more), so that a stream of a few hundred KB takes the path of one past
// 4 GiB.
inline constexpr std::uint32_t kPositionLimit = 0xFFFFFFFFu;
inline constexpr std::uint32_t kSmallestPositionLimit = 1u << 19;
[[nodiscard]] Outcome expandFrom(ByteSource source, std::uint64_t streamSize, ByteSink sink,
                                 std::uint32_t& expandedSize, StatusPanel status, const char* title,
                                 std::uint32_t positionLimit) noexcept;
}  // namespace decoder_detail

}  // namespace zum
