// The shell's drop handle seen as a DropList.

#include "app/win32_drop_list.h"

#include <windows.h>
#include <shellapi.h>

namespace zum {
namespace {

constexpr UINT kQueryCount = 0xFFFFFFFFu;

std::uint32_t dropCount(void* handle) {
    return DragQueryFileA(static_cast<HDROP>(handle), kQueryCount, nullptr, 0);
}

// The length is asked first, so that no path is ever cut to a fixed buffer.
bool dropPath(void* handle, std::uint32_t index, std::string& path) {
    const auto drop = static_cast<HDROP>(handle);
    const UINT length = DragQueryFileA(drop, index, nullptr, 0);
    if (length == 0) return false;
    path.resize(length);
    // The string keeps room for its terminator, which receives the NUL.
    const UINT copied = DragQueryFileA(drop, index, path.data(), length + 1);
    if (copied == 0) return false;
    if (copied < length) path.resize(copied);
    return true;
}

void dropRelease(void* handle) { DragFinish(static_cast<HDROP>(handle)); }

}  // namespace

DropList dropListOfHandle(void* drop) noexcept {
    DropList list;
    list.handle = drop;
    list.count = dropCount;
    list.path = dropPath;
    list.release = dropRelease;
    return list;
}

}  // namespace zum
