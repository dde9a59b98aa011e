#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/notice_texts.h"
#include "base/shell.h"
#include "batch/drop_batch.h"

#ifdef _WIN32
#include <direct.h>
#else
#include <sys/stat.h>
#endif

namespace zum {
namespace {

// Any refusal counts alike: a name already taken, or anything else.
bool createDirectory(const char* name) noexcept {
#ifdef _WIN32
    return _mkdir(name) == 0;
#else
    return ::mkdir(name, 0777) == 0;
#endif
}

}  // namespace

std::string allocateResultDir() noexcept {
    // What the notice names: the first refusal that is not a name already
    // taken (a read-only folder, say), else the last name tried.
    // Room for any int, so that no compiler has to prove k < 100.
    char named[sizeof "Result-2147483648"] = {};
    int namedError = 0;
    for (int k = 0; k < 100; ++k) {
        char name[sizeof named];
        std::snprintf(name, sizeof name, "Result%.2d", k);
        if (createDirectory(name)) return name;
        if (namedError == 0 || namedError == EEXIST) {
            std::snprintf(named, sizeof named, "%s", name);
            namedError = errno;
        }
    }
    NoticeSubject about;
    about.path = named;
    about.error = namedError;
    Notice(kNoticeNoResultDir, kCaptionError, about);
    // The normal exit: the runtime's handlers run and open streams are flushed.
    std::exit(1);
}

}  // namespace zum
