#include "base/file_replace.h"

#include <cerrno>
#include <cstdio>

namespace zum {

// rename() replaces the target atomically on POSIX.
Outcome replaceFile(const char* from, const char* to) noexcept {
    return std::rename(from, to) == 0 ? succeeded() : systemFailed(errno);
}

}  // namespace zum
