#include "batch/notices.h"

namespace zum {

void noticeAbout(NoticeId notice, std::string_view path, Outcome why, std::string_view entry) {
    NoticeSubject about;
    about.path = path;
    about.entry = entry;
    about.why = why;
    Notice(notice, about);
}

}  // namespace zum
