#pragma once
// The programs' tuning: what the screen forms of the status area trade.
// None of them changes a byte of a stream or an archive. Each says its
// unit, what it trades and what chose it; docs/PERFORMANCE.md ("The knobs
// and why they have their values") has the measurements and how to repeat
// them.

#include <cstdint>

namespace zum {

// ---- The status forms (app/console_shell, app/win32_shell) -----------------

// Milliseconds: two progress texts closer together than this are coalesced
// by the screen forms (the last state is always drawn before the wipe). A
// frame of a 60 Hz screen; drawing more often shows nothing more and costs
// calls into the window system. No measurement recorded.
inline constexpr std::uint32_t kFrameIntervalMs = 16;

}  // namespace zum
