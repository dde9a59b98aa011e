#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <utility>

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

}  // namespace

void setAfterMeasureHook(void (*hook)(void* context, const char* path), void* context) noexcept {
    afterMeasure = MeasureHook{hook, context};
}

bool measureFile(const char* path, std::uint32_t& length) noexcept {
#ifdef _WIN32
    const int fd = _open(path, _O_RDONLY | _O_BINARY);
    if (fd < 0) return false;
    const long long size = _filelengthi64(fd);
    _close(fd);
#else
    // O_NONBLOCK: opening a named pipe would otherwise wait for a writer.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    const bool measured = ::fstat(fd, &info) == 0;
    ::close(fd);
    // Only a file or a folder has a length; a pipe, socket or device has none
    // that its bytes keep to.
    if (!measured || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) return false;
    const long long size = static_cast<long long>(info.st_size);
#endif
    if (size < 0 || static_cast<unsigned long long>(size) > 0xFFFFFFFFull) return false;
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
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) ::close(fd);
    return FilePtr(file);
#endif
}

std::uint32_t readUpTo(std::FILE* file, std::uint8_t* out, std::uint32_t size, bool& failed) noexcept {
    const std::size_t got = size == 0 ? 0 : std::fread(out, 1, size, file);
    failed = std::ferror(file) != 0;
    return static_cast<std::uint32_t>(got);
}

FilePtr createForWriting(const char* path) noexcept { return FilePtr(std::fopen(path, "wb")); }

bool writeAll(std::FILE* file, std::span<const std::uint8_t> bytes) noexcept {
    if (bytes.empty()) return true;
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

bool finishWriting(FilePtr file, const char* path, bool writesOk) noexcept {
    bool ok = writesOk && std::fflush(file.get()) == 0 && std::ferror(file.get()) == 0;
    ok = std::fclose(file.release()) == 0 && ok;
    if (!ok) std::remove(path);
    return ok;
}

bool writeWholeFile(const char* path, std::span<const std::uint8_t> bytes) noexcept {
    FilePtr file = createForWriting(path);
    if (!file) return false;
    const bool written = writeAll(file.get(), bytes);
    return finishWriting(std::move(file), path, written);
}

}  // namespace zum
