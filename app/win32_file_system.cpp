// The Windows form of the platform's file calls: each path, UTF-8 in the
// core, goes to the C runtime's wide calls as UTF-16, so that a name outside
// the ANSI code page is opened as itself (MSVCRT and KERNEL32, nothing else
// imported).
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>

#include "app/win32_text.h"
#include "base/file_system.h"

namespace zum {

Outcome measureOpenFile(std::FILE* file, FileLength& measured) noexcept {
    const int fd = _fileno(file);
    struct _stati64 info {};
    long long size = -1;
    if (_fstati64(fd, &info) != 0 || (size = _filelengthi64(fd)) < 0) return systemFailed(errno);
    measured.bytes = static_cast<std::uint64_t>(size);
    measured.regular = (info.st_mode & _S_IFMT) == _S_IFREG;
    return succeeded();
}

Outcome openPathForReading(const char* path, FilePtr& file) noexcept {
    file.reset();
    WidePath wide;
    if (const Outcome why = widePathOf(path, wide); !why.ok()) return why;
    file.reset(_wfopen(wide.text, L"rb"));
    return file ? succeeded() : systemFailed(errno);
}

std::FILE* createNewFile(const char* path, bool readBack, Outcome& why) noexcept {
    WidePath wide;
    if (why = widePathOf(path, wide); !why.ok()) return nullptr;
    const int access = readBack ? _O_RDWR : _O_WRONLY;
    const int fd = _wopen(wide.text, access | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        why = systemFailed(errno);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, readBack ? "w+b" : "wb");
    if (file == nullptr) {
        why = systemFailed(errno);
        _close(fd);
    }
    return file;
}

bool isPathTaken(const char* path) noexcept {
    WidePath wide;
    // A name that cannot be asked about is no name to take.
    return widePathOf(path, wide).ok() && _waccess(wide.text, 0) == 0;
}

void removePath(const char* path) noexcept {
    WidePath wide;
    if (widePathOf(path, wide).ok()) DeleteFileW(wide.text);
}

Outcome createFolder(const char* path) noexcept {
    WidePath wide;
    if (const Outcome why = widePathOf(path, wide); !why.ok()) return why;
    return _wmkdir(wide.text) == 0 ? succeeded() : systemFailed(errno);
}

int processNumber() noexcept { return _getpid(); }

Outcome seekFile(std::FILE* file, std::uint64_t offset) noexcept {
    return _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0 ? succeeded() : systemFailed(errno);
}

std::uint64_t tellFile(std::FILE* file) noexcept { return static_cast<std::uint64_t>(_ftelli64(file)); }

Outcome cutFile(std::FILE* file, std::uint64_t length) noexcept {
    const int error = _chsize_s(_fileno(file), static_cast<long long>(length));
    return error == 0 ? succeeded() : systemFailed(error);
}

std::FILE* openPathForUpdate(const char* path, Outcome& why) noexcept {
    WidePath wide;
    if (why = widePathOf(path, wide); !why.ok()) return nullptr;
    std::FILE* file = _wfopen(wide.text, L"r+b");
    why = file != nullptr ? succeeded() : systemFailed(errno);
    return file;
}

}  // namespace zum
