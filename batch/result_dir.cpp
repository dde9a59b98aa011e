#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/file_system.h"
#include "base/shell.h"
#include "batch/drop_batch.h"
#include "batch/notices.h"

namespace zum {

std::string allocateResultDir() noexcept {
    // What the notice names: the first refusal that is not a name already
    // taken (a read-only folder, say), else the last name tried.
    // Room for any int, so that no compiler has to prove k < 100.
    char named[sizeof "Result-2147483648"] = {};
    Outcome namedWhy;
    for (int k = 0; k < 100; ++k) {
        char name[sizeof named];
        std::snprintf(name, sizeof name, "Result%.2d", k);
        // Any refusal counts alike: a name already taken, or anything else.
        const Outcome why = createFolder(name);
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
