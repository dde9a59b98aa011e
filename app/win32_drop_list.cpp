// The shell's drop handle seen as a DropList.

#include "app/win32_drop_list.h"

#include <windows.h>
#include <shellapi.h>

#include "app/win32_text.h"

namespace zum {
namespace {

constexpr UINT kQueryCount = 0xFFFFFFFFu;

std::uint32_t dropCount(void* handle) { return DragQueryFileW(static_cast<HDROP>(handle), kQueryCount, nullptr, 0); }

// In UTF-16, as the shell holds it, so that a name outside the ANSI code
// page is the file's own; UTF-8 in the core. The length is asked first, so
// that no path is ever cut to a fixed buffer.
bool dropPath(void* handle, std::uint32_t index, std::string& path) {
    const auto drop = static_cast<HDROP>(handle);
    const UINT length = DragQueryFileW(drop, index, nullptr, 0);
    if (length == 0) return false;
    std::wstring wide(length, L'\0');
    // The string keeps room for its terminator, which receives the NUL.
    const UINT copied = DragQueryFileW(drop, index, wide.data(), length + 1);
    if (copied == 0) return false;
    if (copied < length) wide.resize(copied);
    return utf8Of(wide, path);
}

void dropRelease(void* handle) { DragFinish(static_cast<HDROP>(handle)); }

}  // namespace

DropList dropListOfHandle(void* drop) noexcept {
    DropList list;
    list.handle = drop;
    list.count = dropCount;
    list.path = dropPath;
    list.release = dropRelease;
    list.names = systemNameForms();
    return list;
}

}  // namespace zum
