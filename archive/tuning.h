#pragma once
// The archive's tuning: the buffers an archive is read and moved through.
// None of them changes a byte of a stream or an archive. Each says its
// unit, what it trades and what chose it; docs/PERFORMANCE.md ("The knobs
// and why they have their values") has the measurements and how to repeat
// them.

#include <cstdint>

namespace zum {

// Bytes of the one buffer an archive is read through, front to back. Fixed
// memory; no measurement recorded.
inline constexpr std::uint32_t kReadBuffer = 1u << 16;

// Bytes of the buffer the pack's streams are moved through when jobs failed
// and the room of their headers is closed (a rare path); where that cannot
// be had, a smaller one on the stack does the same work in more steps. Fixed
// memory; no measurement recorded.
inline constexpr std::uint32_t kCopyBuffer = 1u << 20;
inline constexpr std::uint32_t kFallbackCopyBuffer = 1u << 14;

}  // namespace zum
