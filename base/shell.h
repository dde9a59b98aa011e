#pragma once
// How the core speaks to the user: the status area, painted in passes (the
// notices, which only the batch decides, are batch/notice.h). The core
// declares the operations; exactly one form defines them at link time (the
// Windows form and the console form in app/, the recording form in tests/),
// so no class hierarchy is needed and a binary that links no form fails to
// link.

#include <cstdint>
#include <string_view>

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
    // Set on the copy a caller hands to an operation whose "END" it shows
    // itself, once the result is saved: showEnd then draws nothing, and
    // what is pending is drawn at endPass as in any pass.
    bool endHeld = false;

    void beginPass();
    // Draws text at (10, 10) in the current text colour.
    void showTitle(std::string_view text);
    // Draws "%lu/%lu" of position and total at (20, 50): unsigned, so that a
    // file of 2 GiB or more counts on up to its size.
    void showProgress(std::uint32_t position, std::uint32_t total);
    // Wipes both lines in black and draws "END" at (10, 10); nothing when
    // endHeld.
    void showEnd();
    void endPass();
};

}  // namespace zum
