#pragma once
// How the core speaks to the user: the status area, painted in passes, and the
// modal notices. The core declares the operations; exactly one form defines
// them at link time (the Windows form and the console form in app/, the
// recording form in tests/), so no class hierarchy is needed and a binary
// that links no form fails to link.

#include <cstdint>
#include <string_view>

#include "base/tuning.h"

namespace zum {

// A small value that refers to the main window. A batch makes one from its
// window and hands copies to every operation that paints; each caller opens
// and closes its own pass on its own copy.
struct StatusPanel {
    void* window = nullptr;  // the form's surface: an HWND, the console, a recorder
    void* pass = nullptr;    // held by the form during a pass (a device context); null outside

    // Progress that a screen form has not drawn yet because it came within one
    // frame interval of the previous drawing.
    std::uint64_t lastDrawMs = 0;
    std::uint32_t pendingPosition = 0;
    std::uint32_t pendingTotal = 0;
    bool progressPending = false;

    void beginPass();
    // Draws text at (10, 10) in the current text colour.
    void showTitle(std::string_view text);
    // Draws "%lu/%lu" of position and total at (20, 50): unsigned, so that a
    // file of 2 GiB or more counts on up to its size.
    void showProgress(std::uint32_t position, std::uint32_t total);
    // Wipes both lines in black and draws "END" at (10, 10).
    void showEnd();
    void endPass();
};

// Reasons of failures that no system call gives, beside the errno values
// (all positive) in NoticeSubject::error.
inline constexpr int kErrorNotAFile = -1;       // a named pipe, a socket or a device: no length to read
inline constexpr int kErrorBrokenStream = -2;   // the bytes are no whole ZUM stream
inline constexpr int kErrorBrokenArchive = -3;  // headers or data run past the archive's end
inline constexpr int kErrorChangedSinceCompressed = -4;  // coded again for the pack, it gave another stream
inline constexpr int kErrorUnsafeName = -5;              // an archive entry's name could land outside the result folder

// What a notice is about, for a form that can say more than the notice's
// text. Every part may be empty; the views live as long as the call.
struct NoticeSubject {
    std::string_view path;   // the dropped path, the archive, or the file that could not be made
    std::string_view entry;  // the archive entry's name, when the notice is about one (data() non-null,
                             // also for an empty name)
    int error = 0;           // errno of the system call that failed, a kError… reason, or 0
};

// A modal message box with one OK button and no owner window. text and caption
// are NUL-terminated Shift_JIS (code page 932) strings, those of
// base/notice_texts.h, whose table gives each form the text in its own
// encoding. Returns when the user has closed it. The Windows form shows text
// and caption only; the console form adds the subject.
void Notice(const char* text, const char* caption, const NoticeSubject& about = {});

}  // namespace zum
