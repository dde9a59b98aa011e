// The POSIX form of the platform's file calls: a path is the system's bytes,
// handed over as they are.
#include "base/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace zum {
namespace {

// Closes a descriptor opened here; the failure being reported, if any, was
// taken before.
void closeDescriptor(int fd) noexcept { ::close(fd); }

}  // namespace

Outcome measureOpenFile(std::FILE* file, FileLength& measured) noexcept {
    const int fd = ::fileno(file);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return systemFailed(errno);
    // Only a file or a folder has a length; a pipe, socket or device has none
    // that its bytes keep to.
    if (!(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) return failed(Fault::notAFile);
    const long long size = static_cast<long long>(info.st_size);
    if (size < 0) return systemFailed(EOVERFLOW);
    measured.bytes = static_cast<std::uint64_t>(size);
    measured.regular = S_ISREG(info.st_mode);
    return succeeded();
}

Outcome openPathForReading(const char* path, FilePtr& file) noexcept {
    file.reset();
    // Never waits in the open, as fopen does on a named pipe; a pipe then
    // fails its measuring. Blocking again for the reads of a file.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return systemFailed(errno);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        const Outcome why = systemFailed(errno);
        closeDescriptor(fd);
        return why;
    }
    std::FILE* opened = ::fdopen(fd, "rb");
    if (opened == nullptr) {
        const Outcome why = systemFailed(errno);
        closeDescriptor(fd);
        return why;
    }
    file.reset(opened);
    return succeeded();
}

std::FILE* createNewFile(const char* path, bool readBack, Outcome& why) noexcept {
    const int fd = ::open(path, (readBack ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        why = systemFailed(errno);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, readBack ? "w+b" : "wb");
    if (file == nullptr) {
        why = systemFailed(errno);
        closeDescriptor(fd);
    }
    return file;
}

bool isPathTaken(const char* path) noexcept {
    struct stat info {};
    return ::lstat(path, &info) == 0;
}

void removePath(const char* path) noexcept { ::unlink(path); }

Outcome createFolder(const char* path) noexcept { return ::mkdir(path, 0777) == 0 ? succeeded() : systemFailed(errno); }

int processNumber() noexcept { return static_cast<int>(::getpid()); }

Outcome seekFile(std::FILE* file, std::uint64_t offset) noexcept {
    return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 ? succeeded() : systemFailed(errno);
}

std::uint64_t tellFile(std::FILE* file) noexcept { return static_cast<std::uint64_t>(::ftello(file)); }

Outcome cutFile(std::FILE* file, std::uint64_t length) noexcept {
    return ::ftruncate(::fileno(file), static_cast<off_t>(length)) == 0 ? succeeded() : systemFailed(errno);
}

std::FILE* openPathForUpdate(const char* path, Outcome& why) noexcept {
    std::FILE* file = std::fopen(path, "r+b");
    why = file != nullptr ? succeeded() : systemFailed(errno);
    return file;
}

}  // namespace zum
