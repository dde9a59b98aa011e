#include "base/file_replace.h"

#include <cstdio>

namespace zum {

// rename() replaces the target atomically on POSIX.
bool replaceFile(const char* from, const char* to) noexcept { return std::rename(from, to) == 0; }

}  // namespace zum
