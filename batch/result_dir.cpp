#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/shell.h"
#include "batch/drop_batch.h"
#include "batch/notices.h"

#ifdef _WIN32
#include <direct.h>
#else
#include <sys/stat.h>
#endif

namespace zum {
namespace {

// Any refusal counts alike: a name already taken, or anything else.
Outcome createDirectory(const char* name) noexcept {
#ifdef _WIN32
    const bool made = _mkdir(name) == 0;
#else
    const bool made = ::mkdir(name, 0777) == 0;
#endif
    return made ? succeeded() : systemFailed(errno);
}

}  // namespace

std::string allocateResultDir() noexcept {
    // What the notice names: the first refusal that is not a name already
    // taken (a read-only folder, say), else the last name tried.
    // Room for any int, so that no compiler has to prove k < 100.
    char named[sizeof "Result-2147483648"] = {};
    Outcome namedWhy;
    for (int k = 0; k < 100; ++k) {
        char name[sizeof named];
        std::snprintf(name, sizeof name, "Result%.2d", k);
        const Outcome why = createDirectory(name);
        if (why.ok()) return name;
        if (namedWhy.ok() || namedWhy.errorNumber == EEXIST) {
            std::snprintf(named, sizeof named, "%s", name);
            namedWhy = why;
        }
    }
    noticeAbout(NoticeId::noResultDir, named, namedWhy);
    // The normal exit: the runtime's handlers run and open streams are flushed.
    std::exit(1);
}

}  // namespace zum
