#pragma once
// The console form of the status area and the notices, for the Linux program.
// Notices go to standard error as "CAPTION: TEXT" lines in UTF-8. The status
// is one live line (title and progress) redrawn in place, and only on a
// terminal: elsewhere nothing but the notices is written.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace zum {

struct ConsoleSetup {
    std::FILE* out = nullptr;     // where notices (and the live line) go
    bool liveStatus = false;      // draw the status line: a terminal, and not --quiet
    std::uint32_t columns = 80;   // the live line is kept within the terminal's width
    std::uint64_t (*nowMs)() = nullptr;  // a monotonic clock; null for the steady clock
};

// Makes setup the form's state for the rest of the program (or the test).
void startConsole(const ConsoleSetup& setup);

// Ends a live line left on the screen, so that what follows starts afresh.
void finishConsole();

// How many notices have been shown since startConsole.
[[nodiscard]] std::uint32_t consoleNoticeCount();

// The Shift_JIS (code page 932) text converted to UTF-8; bytes that cannot be
// converted are kept as they are.
[[nodiscard]] std::string shiftJisToUtf8(std::string_view text);

}  // namespace zum
