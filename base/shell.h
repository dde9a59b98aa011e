#pragma once
// How the core speaks to the user: the status area, painted in passes, and the
// modal notices. The core declares the operations; exactly one form defines
// them at link time (the Windows form and the console form in app/, the
// recording form in tests/), so no class hierarchy is needed and a binary
// that links no form fails to link.

#include <cstdint>
#include <string_view>

#include "base/outcome.h"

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

// Every notice the core shows. base/notice_texts.h holds one row for each:
// its text and caption in every form that shows them, and its English
// meaning, so that no form needs to compare texts.
enum class NoticeId : std::uint8_t {
    outOfMemory,         // nothing of the drop was handled: its table cannot be had
    noResultDir,         // no Result00 to Result99 could be created
    tooManyFiles,        // more than kMaxDropPaths paths
    expandFailed,        // a ".zum" file could not be restored
    restoreWriteFailed,  // restored, but the restored file could not be written
    compressFailed,      // a file could not be compressed
    zumWriteFailed,      // compressed, but its ".zum" file could not be written
    packWriteFailed,     // "pack.zub" could not be written
    archiveOpenFailed,   // an archive could not be opened or read
    archiveSplitFailed,  // an archive's headers could not be read
    entryExpandFailed,   // an archive entry could not be restored
    entryWriteFailed,    // an archive entry was restored, or refused, and not saved
};

// What a notice is about, for a form that can say more than the notice's
// text. Every part may be empty; the views live as long as the call.
struct NoticeSubject {
    std::string_view path;   // the dropped path, the archive, or the file that could not be made
    std::string_view entry;  // the archive entry's name, when the notice is about one (data() non-null,
                             // also for an empty name)
    Outcome why;             // what failed, with the system's error number where there is one
};

// A modal message box with one OK button and no owner window, showing the
// notice's text and caption (base/notice_texts.h gives each form its own
// encoding of them). Returns when the user has closed it. The Windows form
// shows text and caption only; the console form adds the subject.
void Notice(NoticeId notice, const NoticeSubject& about = {});

}  // namespace zum
