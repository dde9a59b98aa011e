#include "batch/notices.h"

namespace zum {

void noticeAbout(NoticeId notice, std::string_view path, Outcome why, std::string_view entry, bool stillPacked) {
    NoticeSubject about;
    about.path = path;
    about.entry = entry;
    about.why = why;
    about.stillPacked = stillPacked;
    Notice(notice, about);
}

NoticeId noticeOf(ExtractStep step) noexcept {
    switch (step) {
        case ExtractStep::read: return NoticeId::archiveOpenFailed;
        case ExtractStep::split: return NoticeId::archiveSplitFailed;
        case ExtractStep::expand: return NoticeId::entryExpandFailed;
        case ExtractStep::save: break;
    }
    // Reached for save, and for a value outside the enumerators, so each path returns an id.
    return NoticeId::entryWriteFailed;
}

}  // namespace zum
