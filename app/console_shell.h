#pragma once
// The console form of the status area and the notices, for the Linux program.
// Notices go to standard error in UTF-8, one line each:
//   CAPTION: TEXT (MEANING): PATH[: entry NAME][: REASON]
// The status is one live line (title and progress) redrawn in place, and only
// on a terminal: elsewhere nothing but the notices is written. Every name
// shown passes through shownName first.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/outcome.h"

namespace zum {

struct ConsoleSetup {
    std::FILE* out = nullptr;            // where notices (and the live line) go
    bool liveStatus = false;             // draw the status line: a terminal, and not --quiet
    std::uint32_t columns = 80;          // the live line is kept within the terminal's width
    std::uint64_t (*nowMs)() = nullptr;  // a monotonic clock; null for the steady clock
    // The terminal's width now, asked before every drawing of the live line,
    // so that a terminal narrowed mid-file still redraws in place; null
    // keeps columns.
    std::uint32_t (*columnsNow)() = nullptr;
};

// Makes setup the form's state for the rest of the program (or the test).
void startConsole(const ConsoleSetup& setup);

// Ends a live line left on the screen, so that what follows starts afresh.
void finishConsole();

// The out-of-memory notice of a drop cut short where memory outside the
// core's seam could not be had, written with no memory of its own (no
// allocation, no stdio): for the program's std::new_handler.
void showOutOfMemoryNotice() noexcept;

// The English words of that notice.
inline constexpr char kOutOfMemoryEnded[] = "out of memory, the run ended here and removed its unfinished files";

// How many notices have been shown since startConsole.
[[nodiscard]] std::uint32_t consoleNoticeCount();

// name as it may reach a terminal: each byte that is not part of valid UTF-8,
// each C0 or C1 control, DEL, bidirectional control and line or paragraph
// separator becomes one "?".
[[nodiscard]] std::string shownName(std::string_view name);

// The words for NoticeSubject::why: strerror of the system's errno, the
// core's own words for a fault of its own (strerror of ENOMEM, EFBIG or
// ENAMETOOLONG for the faults that a system call would give so), empty for
// none.
[[nodiscard]] std::string failureReason(Outcome why);

}  // namespace zum
