#include "app/console_shell.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "app/tuning.h"
#include "base/shell.h"
#include "batch/notice_texts.h"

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
    std::string title;      // the title of the live line
    std::string progress;   // its progress text, "position/total"
    bool lineOpen = false;  // the live line is on the screen, not yet ended
};

ConsoleScreen screen;  // until startConsole: notices only, to standard error

std::uint64_t nowMs() { return screen.setup.nowMs != nullptr ? screen.setup.nowMs() : monotonicMs(); }

std::FILE* outFile() { return screen.setup.out != nullptr ? screen.setup.out : stderr; }

void put(std::string_view text) { std::fwrite(text.data(), 1, text.size(), outFile()); }

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first at most budget bytes of text, never split inside a character.
std::string headOf(const std::string& text, std::size_t budget) {
    if (text.size() <= budget) return text;
    std::size_t end = budget;
    while (end > 0 && isContinuation(text[end])) --end;
    return text.substr(0, end);
}

// The live line within the terminal's width (one column spare, so that the
// cursor never wraps), so that "\r" can redraw it. The text is valid UTF-8
// (shownName), whose bytes are never fewer than its columns. A long title
// keeps its end; on a terminal too narrow for that the progress alone is
// shown, cut if it must be. Blanks at a title's end are dropped before
// anything is cut: on a line erased to its end they show nothing, and the
// pack's last title, "END" and the blanks that cover "Now Packing" in the
// window, must not become "...".
std::string liveLine() {
    const std::uint32_t columns = screen.setup.columnsNow != nullptr ? screen.setup.columnsNow() : screen.setup.columns;
    const std::size_t budget = columns > 1 ? columns - 1 : 0;
    const std::string suffix = screen.progress.empty() ? std::string() : "  " + screen.progress;
    std::string title = screen.title;
    if (title.size() + suffix.size() <= budget) return title + suffix;
    while (!title.empty() && title.back() == ' ') title.pop_back();
    if (title.size() + suffix.size() <= budget) return title + suffix;
    if (budget >= suffix.size() + 4) {
        std::size_t start = title.size() - (budget - suffix.size() - 3);
        while (start < title.size() && isContinuation(title[start])) ++start;
        return "..." + title.substr(start) + suffix;
    }
    return headOf(screen.progress.empty() ? title : screen.progress, budget);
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
    std::snprintf(buffer, sizeof buffer, "%lu/%lu", static_cast<unsigned long>(position),
                  static_cast<unsigned long>(total));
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
    screen.title = shownName(text);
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
    if (!screen.setup.liveStatus || endHeld) return;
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

std::string shownName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    std::size_t k = 0;
    while (k < name.size()) {
        const auto at = [&](std::size_t i) { return static_cast<unsigned char>(name[i]); };
        const unsigned char lead = at(k);
        // The length of the character that lead begins, and the range its
        // second byte must lie in (no overlong forms, no surrogates, nothing
        // past U+10FFFF).
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead < 0x80)
            length = 1;
        else if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        bool valid = length != 0 && k + length <= name.size();
        for (std::size_t i = 1; valid && i < length; ++i) {
            valid = i == 1 ? at(k + 1) >= low && at(k + 1) <= high : isContinuation(name[k + i]);
        }
        if (!valid) {
            // One "?" for this byte; the next byte may begin a character.
            out.push_back('?');
            ++k;
            continue;
        }
        std::uint32_t cp = length == 1 ? lead : static_cast<std::uint32_t>(lead & (0x7F >> length));
        for (std::size_t i = 1; i < length; ++i) cp = cp << 6 | (at(k + i) & 0x3F);
        // Controls act on a terminal (C2 9B is a CSI); bidirectional controls
        // and separators make a name look like another.
        const bool hidden = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
                            (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x2028 ||
                            cp == 0x2029;
        if (hidden)
            out.push_back('?');
        else
            out.append(name.substr(k, length));
        k += length;
    }
    return out;
}

std::string failureReason(Outcome why) {
    // A fault of the core's own that a system call would give is said in
    // the words of that call's errno.
    switch (why.fault) {
        case Fault::none: return {};
        case Fault::system: return why.errorNumber != 0 ? std::strerror(why.errorNumber) : std::string();
        case Fault::outOfMemory: return std::strerror(ENOMEM);
        case Fault::readFailed: return std::strerror(EIO);
        case Fault::notAFile: return "not a regular file";
        case Fault::tooLarge: return std::strerror(EFBIG);
        case Fault::nameTooLong: return std::strerror(ENAMETOOLONG);
        case Fault::brokenArchive: return "cut short: its headers or data run past its end";
        case Fault::unsafeName: return "unsafe name";
        case Fault::nameHasNoForm: return "name has no form in the system's code page";
        case Fault::nameNotInCodePage: return "name is not valid in the system's code page";
        default: break;
    }
    if (isBrokenStream(why.fault)) return "not a valid ZUM stream";
    return "unknown reason " + std::to_string(static_cast<int>(why.fault));
}

void showOutOfMemoryNotice() noexcept {
    const int fd = ::fileno(outFile());
    const NoticeText& row = noticeText(NoticeId::outOfMemory);
    // The live line, if any, is kept and ended first, as for any notice.
    const char* parts[] = {
        screen.lineOpen ? "\n" : "", row.caption->utf8, ": ", row.utf8, " (", kOutOfMemoryEnded, ")\n"};
    for (const char* part : parts) {
        std::size_t left = std::strlen(part);
        while (left > 0) {
            const ssize_t put = ::write(fd, part, left);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return;
            part += put;
            left -= static_cast<std::size_t>(put);
        }
    }
}

void Notice(NoticeId notice, const NoticeSubject& about) {
    ++screen.notices;
    endLine();
    screen.title.clear();
    screen.progress.clear();
    const NoticeText& row = noticeText(notice);
    std::string line = row.caption->utf8;
    line += ": ";
    line += row.utf8;
    line += " (";
    line += row.meaning;
    if (about.stillPacked) line += kStillPacked;
    line += ')';
    if (!about.path.empty()) line += ": " + shownName(about.path);
    // Quoted, so that an entry with an empty name is named all the same.
    if (about.entry.data() != nullptr) line += ": entry \"" + shownName(about.entry) + "\"";
    if (const std::string reason = failureReason(about.why); !reason.empty()) line += ": " + reason;
    line += '\n';
    put(line);
    std::fflush(outFile());
}

}  // namespace zum
