#include "app/console_shell.h"

#include <iconv.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "base/shell.h"

namespace zum {
namespace {

// Asked once per group of items, millions of times for a large file: the
// coarse clock costs a few nanoseconds and its ticks (a few ms) are far finer
// than a frame.
std::uint64_t monotonicMs() {
#ifdef CLOCK_MONOTONIC_COARSE
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
#else
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
#endif
}

// The one screen of the program. Notices have no window to carry state, and
// there is only one standard error, so the form keeps it here (not in the core).
struct ConsoleScreen {
    ConsoleSetup setup;
    std::uint32_t notices = 0;
    std::string title;     // the title of the live line
    std::string progress;  // its progress text, "position/total"
    bool lineOpen = false; // the live line is on the screen, not yet ended
};

ConsoleScreen screen;  // until startConsole: notices only, to standard error

std::uint64_t nowMs() { return screen.setup.nowMs != nullptr ? screen.setup.nowMs() : monotonicMs(); }

std::FILE* outFile() { return screen.setup.out != nullptr ? screen.setup.out : stderr; }

void put(std::string_view text) { std::fwrite(text.data(), 1, text.size(), outFile()); }

// The live line within the terminal's width, so that "\r" can redraw it: a
// long title keeps its end, cut at a UTF-8 character boundary.
std::string liveLine() {
    std::string suffix = screen.progress.empty() ? std::string() : "  " + screen.progress;
    const std::size_t budget = screen.setup.columns > 1 ? screen.setup.columns - 1 : 0;
    const std::string& title = screen.title;
    if (budget == 0 || title.size() + suffix.size() <= budget || budget < suffix.size() + 4) return title + suffix;
    std::size_t start = title.size() - (budget - suffix.size() - 3);
    while (start < title.size() && (static_cast<unsigned char>(title[start]) & 0xC0) == 0x80) ++start;
    return "..." + title.substr(start) + suffix;
}

void drawLive() {
    put("\r");
    put(liveLine());
    put("\x1b[K");
    std::fflush(outFile());
    screen.lineOpen = true;
}

// Keeps what the live line shows and moves on to a fresh line.
void endLine() {
    if (screen.lineOpen) put("\n");
    screen.lineOpen = false;
}

std::string progressText(std::uint32_t position, std::uint32_t total) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lu/%lu", static_cast<unsigned long>(position), static_cast<unsigned long>(total));
    return buffer;
}

}  // namespace

void startConsole(const ConsoleSetup& setup) {
    screen = ConsoleScreen{};
    screen.setup = setup;
}

void finishConsole() {
    endLine();
    std::fflush(outFile());
}

std::uint32_t consoleNoticeCount() { return screen.notices; }

std::string shiftJisToUtf8(std::string_view text) {
    const iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1))) return std::string(text);
    std::string out;
    std::string in(text);
    char* from = in.data();
    std::size_t left = in.size();
    char chunk[256];
    while (left > 0) {
        char* to = chunk;
        std::size_t room = sizeof chunk;
        const std::size_t done = iconv(cd, &from, &left, &to, &room);
        out.append(chunk, static_cast<std::size_t>(to - chunk));
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // Not Shift_JIS here: keep the byte and go on after it.
            out.push_back(*from++);
            --left;
        }
    }
    iconv_close(cd);
    return out;
}

// Each caller's pass throttles its own progress: one drawing per frame
// interval at most, the newest state kept pending for the next one.
void StatusPanel::beginPass() {
    pass = &screen;
    lastDrawMs = 0;
    progressPending = false;
}

void StatusPanel::showTitle(std::string_view text) {
    if (!screen.setup.liveStatus) return;
    // Every title gets a line of its own; the previous one stays readable.
    endLine();
    // A file name may hold control bytes; on a terminal they would act. So
    // would the C1 controls U+0080 to U+009F in their UTF-8 form (C2 80 to
    // C2 9F, such as C2 9B, a CSI): each becomes one "?".
    screen.title.clear();
    for (std::size_t k = 0; k < text.size(); ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        const bool c1 = c == 0xC2 && k + 1 < text.size() && (static_cast<unsigned char>(text[k + 1]) & 0xE0) == 0x80;
        if (c1) ++k;
        screen.title.push_back(c < 0x20 || c == 0x7F || c1 ? '?' : static_cast<char>(c));
    }
    screen.progress.clear();
    drawLive();
}

void StatusPanel::showProgress(std::uint32_t position, std::uint32_t total) {
    if (!screen.setup.liveStatus) return;
    const std::uint64_t now = nowMs();
    if (lastDrawMs != 0 && now - lastDrawMs < kFrameIntervalMs) {
        pendingPosition = position;
        pendingTotal = total;
        progressPending = true;
        return;
    }
    screen.progress = progressText(position, total);
    drawLive();
    lastDrawMs = now == 0 ? 1 : now;
    progressPending = false;
}

void StatusPanel::showEnd() {
    if (!screen.setup.liveStatus) return;
    if (progressPending) {
        // The last state is always drawn before the end mark.
        screen.progress = progressText(pendingPosition, pendingTotal);
        drawLive();
        progressPending = false;
    }
    put("\r");
    put(screen.title.empty() ? std::string("END") : screen.title + "  END");
    put("\x1b[K\n");
    std::fflush(outFile());
    screen.title.clear();
    screen.progress.clear();
    screen.lineOpen = false;
}

void StatusPanel::endPass() {
    if (screen.setup.liveStatus && progressPending) {
        screen.progress = progressText(pendingPosition, pendingTotal);
        drawLive();
    }
    progressPending = false;
    pass = nullptr;
}

void Notice(const char* text, const char* caption) {
    ++screen.notices;
    endLine();
    screen.title.clear();
    screen.progress.clear();
    std::string line = shiftJisToUtf8(caption);
    line += ": ";
    line += shiftJisToUtf8(text);
    line += '\n';
    put(line);
    std::fflush(outFile());
}

}  // namespace zum
