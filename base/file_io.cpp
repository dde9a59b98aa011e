#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/shell.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace zum {
namespace {

// Thread-local like the allocation seam, so that tests side by side do not
// see each other's hook.
struct MeasureHook {
    void (*hook)(void* context, const char* path) = nullptr;
    void* context = nullptr;
};
thread_local MeasureHook afterMeasure;

// The one file open for writing, for removeUnfinishedFile. Process-wide, not
// per thread: a signal handler runs on whatever thread the signal meets. The
// core writes one file at a time (a notice is never shown while one is
// open), so one slot is enough. A path that does not fit is not kept.
char unfinishedPath[1024];
std::atomic<bool> unfinished{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void markUnfinished(const char* path) noexcept {
    unfinished.store(false);
    const std::size_t length = std::strlen(path);
    if (length >= sizeof unfinishedPath) return;
    std::memcpy(unfinishedPath, path, length + 1);
    unfinished.store(true);
}

}  // namespace

void setAfterMeasureHook(void (*hook)(void* context, const char* path), void* context) noexcept {
    afterMeasure = MeasureHook{hook, context};
}

bool measureFile(const char* path, std::uint32_t& length) noexcept {
#ifdef _WIN32
    const int fd = _open(path, _O_RDONLY | _O_BINARY);
    if (fd < 0) return false;
    const long long size = _filelengthi64(fd);
    const int lengthError = errno;
    _close(fd);
    errno = lengthError;
#else
    // O_NONBLOCK: opening a named pipe would otherwise wait for a writer.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    const bool measured = ::fstat(fd, &info) == 0;
    const int statError = errno;
    ::close(fd);
    errno = statError;
    if (!measured) return false;
    // Only a file or a folder has a length; a pipe, socket or device has none
    // that its bytes keep to.
    if (!(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
        errno = kErrorNotAFile;
        return false;
    }
    const long long size = static_cast<long long>(info.st_size);
#endif
    if (size < 0) return false;
    if (static_cast<unsigned long long>(size) > 0xFFFFFFFFull) {
        errno = EFBIG;
        return false;
    }
    length = static_cast<std::uint32_t>(size);
    if (afterMeasure.hook != nullptr) afterMeasure.hook(afterMeasure.context, path);
    return true;
}

FilePtr openForReading(const char* path) noexcept {
#ifdef _WIN32
    return FilePtr(std::fopen(path, "rb"));
#else
    // Never waits in the open, as fopen does on a named pipe; a pipe then
    // fails its measuring. Blocking again for the reads of a file.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return FilePtr(file);
#endif
}

std::uint32_t readUpTo(std::FILE* file, std::uint8_t* out, std::uint32_t size, bool& failed) noexcept {
    const std::size_t got = size == 0 ? 0 : std::fread(out, 1, size, file);
    failed = std::ferror(file) != 0;
    return static_cast<std::uint32_t>(got);
}

FilePtr createForWriting(const char* path) noexcept {
    // Marked before the file exists: a signal between the two finds at worst
    // nothing to remove.
    markUnfinished(path);
    FilePtr file(std::fopen(path, "wb"));
    if (!file) unfinished.store(false);
    return file;
}

bool writeAll(std::FILE* file, std::span<const std::uint8_t> bytes) noexcept {
    if (bytes.empty()) return true;
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

bool finishWriting(FilePtr file, const char* path, bool writesOk) noexcept {
    // errno of the first failure is the one reported: the failed write's
    // when there was one.
    int error = writesOk ? 0 : errno;
    bool ok = writesOk && std::fflush(file.get()) == 0 && std::ferror(file.get()) == 0;
    if (!ok && error == 0) error = errno;
    if (std::fclose(file.release()) != 0) {
        if (ok) error = errno;
        ok = false;
    }
    if (!ok) std::remove(path);
    unfinished.store(false);
    if (!ok) errno = error;
    return ok;
}

bool writeWholeFile(const char* path, std::span<const std::uint8_t> bytes) noexcept {
    FilePtr file = createForWriting(path);
    if (!file) return false;
    const bool written = writeAll(file.get(), bytes);
    return finishWriting(std::move(file), path, written);
}

void removeUnfinishedFile() noexcept {
    if (!unfinished.load()) return;
#ifdef _WIN32
    std::remove(unfinishedPath);
#else
    ::unlink(unfinishedPath);
#endif
}

}  // namespace zum
