#pragma once
// The notices a drop shows: which ones there are, what each is about, and
// the modal call that shows one. Only the batch decides a notice; each form
// in app/ (and the recording one in tests/) defines Notice at link time, as
// it defines the status area's calls (base/shell.h).

#include <cstdint>
#include <string_view>

#include "base/outcome.h"

namespace zum {

// Every notice the core shows. batch/notice_texts.h holds one row for each:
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
    std::string_view path;     // the dropped path, the archive, or the file that could not be made
    std::string_view entry;    // the archive entry's name, when the notice is about one (data() non-null,
                               // also for an empty name)
    Outcome why;               // what failed, with the system's error number where there is one
    bool stillPacked = false;  // a ".zum" file not written whose stream the drop's pack still holds
};

// A modal message box with one OK button and no owner window, showing the
// notice's text and caption (batch/notice_texts.h gives each form its own
// encoding of them). Returns when the user has closed it. The Windows form
// shows text and caption only; the console form adds the subject.
void Notice(NoticeId notice, const NoticeSubject& about = {});

}  // namespace zum
