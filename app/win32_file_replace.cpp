// The Windows form of replaceFile: MoveFileExW over an existing name, which
// the C runtime's rename() refuses (KERNEL32, nothing else imported).
#include <windows.h>

#include <cerrno>

#include "app/win32_text.h"
#include "base/file_replace.h"

namespace zum {
namespace {

// The system's reason as the errno value the outcomes carry.
int errnoOf(DWORD error) noexcept {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_INVALID_NAME: return EINVAL;
        default: return EIO;
    }
}

}  // namespace

Outcome replaceFile(const char* from, const char* to) noexcept {
    WidePath wideFrom, wideTo;
    if (const Outcome why = widePathOf(from, wideFrom); !why.ok()) return why;
    if (const Outcome why = widePathOf(to, wideTo); !why.ok()) return why;
    if (MoveFileExW(wideFrom.text, wideTo.text, MOVEFILE_REPLACE_EXISTING) != 0) return succeeded();
    return systemFailed(errnoOf(GetLastError()));
}

}  // namespace zum
