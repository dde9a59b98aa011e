// The Windows form of the status area (GDI text on the main window) and of
// the notices (message boxes without an owner).

#include <windows.h>

#include <cstdio>
#include <iterator>

#include "app/tuning.h"
#include "app/win32_text.h"
#include "base/shell.h"
#include "batch/notice_texts.h"

namespace zum {
namespace {

constexpr COLORREF kWhite = 0x00FFFFFF;
constexpr COLORREF kBlack = 0x00000000;
constexpr char kWipeText[] = "CCCCCCCCCCCCCCCCCCCCCC";
constexpr char kEndText[] = "END";

HDC passDc(const StatusPanel& panel) { return static_cast<HDC>(panel.pass); }

void drawText(HDC dc, int x, int y, const char* text, std::size_t length) {
    TextOutA(dc, x, y, text, static_cast<int>(length));
}

void drawProgress(HDC dc, std::uint32_t position, std::uint32_t total) {
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%lu/%lu", static_cast<unsigned long>(position),
                                     static_cast<unsigned long>(total));
    if (length > 0) drawText(dc, 20, 50, text, static_cast<std::size_t>(length));
}

// Milliseconds since the last progress drawing, on the 32-bit tick counter
// (differences stay right across its wrap).
std::uint32_t sinceLastDraw(const StatusPanel& panel) {
    return static_cast<std::uint32_t>(GetTickCount() - static_cast<std::uint32_t>(panel.lastDrawMs));
}

void drawPendingProgress(StatusPanel& panel) {
    if (!panel.progressPending) return;
    panel.progressPending = false;
    drawProgress(passDc(panel), panel.pendingPosition, panel.pendingTotal);
}

// Far more than the line shows; on the stack, so that a title never needs
// memory.
constexpr std::size_t kTitleUnits = 128;

// On the stack: the notice of an allocation failure must show too.
struct WideNotice {
    wchar_t text[128];
};

constexpr std::size_t lengthOf(const char16_t* text) {
    std::size_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

constexpr std::size_t longestNoticeText() {
    std::size_t longest = 0;
    for (const NoticeText& row : kNoticeTexts) {
        longest = lengthOf(row.wide) > longest ? lengthOf(row.wide) : longest;
        longest = lengthOf(row.caption->wide) > longest ? lengthOf(row.caption->wide) : longest;
    }
    return longest;
}
static_assert(longestNoticeText() < std::size(WideNotice{}.text), "every notice text and caption fits with its NUL");
static_assert(sizeof(wchar_t) == sizeof(char16_t), "the wide calls take UTF-16");

void widen(const char16_t* text, WideNotice& into) {
    std::size_t k = 0;
    for (; text[k] != 0; ++k) into.text[k] = static_cast<wchar_t>(text[k]);
    into.text[k] = 0;
}

}  // namespace

void StatusPanel::beginPass() {
    // GetDC(null) would be the whole screen: a panel without a window draws nothing.
    HDC dc = window != nullptr ? GetDC(static_cast<HWND>(window)) : nullptr;
    pass = dc;
    progressPending = false;
    // The first progress of a pass is drawn at once.
    lastDrawMs = static_cast<std::uint32_t>(GetTickCount() - kFrameIntervalMs);
    if (dc == nullptr) return;
    SetTextColor(dc, kWhite);
    SetBkColor(dc, kBlack);
    SetTextAlign(dc, 0);
}

// The core's UTF-8 as the user sees the name, through the wide call. The
// line shows a few characters: the text is cut to what the stack holds, at
// a whole character (never inside a pair of surrogates).
void StatusPanel::showTitle(std::string_view text) {
    if (pass == nullptr) return;
    wchar_t wide[kTitleUnits];
    const std::size_t units = titleTextOf(text, wide, kTitleUnits);
    if (units > 0) TextOutW(passDc(*this), 10, 10, wide, static_cast<int>(units));
}

// Called once per group of eight items; a large file has millions of them,
// so only one per frame interval reaches the screen.
void StatusPanel::showProgress(std::uint32_t position, std::uint32_t total) {
    if (pass == nullptr) return;
    if (sinceLastDraw(*this) < kFrameIntervalMs) {
        pendingPosition = position;
        pendingTotal = total;
        progressPending = true;
        return;
    }
    progressPending = false;
    lastDrawMs = GetTickCount();
    drawProgress(passDc(*this), position, total);
}

void StatusPanel::showEnd() {
    if (pass == nullptr || endHeld) return;
    drawPendingProgress(*this);
    HDC dc = passDc(*this);
    SetTextColor(dc, kBlack);
    drawText(dc, 10, 10, kWipeText, sizeof kWipeText - 1);
    drawText(dc, 10, 50, kWipeText, sizeof kWipeText - 1);
    SetTextColor(dc, kWhite);
    drawText(dc, 10, 10, kEndText, sizeof kEndText - 1);
}

void StatusPanel::endPass() {
    if (pass == nullptr) return;
    // A pass that stops without its end mark still shows where it stopped.
    drawPendingProgress(*this);
    ReleaseDC(static_cast<HWND>(window), passDc(*this));
    pass = nullptr;
}

// The message box is exactly the text and the caption; the subject is for
// the console's line. Given as UTF-16, the box reads the same on every code
// page; a Japanese system made the same of the Shift_JIS bytes.
void Notice(NoticeId notice, const NoticeSubject&) {
    const NoticeText& row = noticeText(notice);
    WideNotice wideText, wideCaption;
    widen(row.wide, wideText);
    widen(row.caption->wide, wideCaption);
    MessageBoxW(nullptr, wideText.text, wideCaption.text, 0);
}

}  // namespace zum
