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

// Closes a descriptor opened here without losing errno: the failure being
// reported happened before the close.
void closeKeepingErrno(int fd) noexcept {
    const int error = errno;
#ifdef _WIN32
    _close(fd);
#else
    ::close(fd);
#endif
    errno = error;
}

}  // namespace

void setAfterMeasureHook(void (*hook)(void* context, const char* path), void* context) noexcept {
    afterMeasure = MeasureHook{hook, context};
}

bool measureFile(const char* path, std::uint64_t& length, bool* regular) noexcept {
#ifdef _WIN32
    const int fd = _open(path, _O_RDONLY | _O_BINARY);
    if (fd < 0) return false;
    struct _stati64 info {};
    const bool measured = _fstati64(fd, &info) == 0;
    const long long size = measured ? _filelengthi64(fd) : -1;
    closeKeepingErrno(fd);
    if (!measured) return false;
    const bool isFile = (info.st_mode & _S_IFMT) == _S_IFREG;
#else
    // O_NONBLOCK: opening a named pipe would otherwise wait for a writer.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    const bool measured = ::fstat(fd, &info) == 0;
    closeKeepingErrno(fd);
    if (!measured) return false;
    // Only a file or a folder has a length; a pipe, socket or device has none
    // that its bytes keep to.
    if (!(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
        errno = kErrorNotAFile;
        return false;
    }
    const long long size = static_cast<long long>(info.st_size);
    const bool isFile = S_ISREG(info.st_mode);
#endif
    if (size < 0) return false;
    length = static_cast<std::uint64_t>(size);
    if (regular != nullptr) *regular = isFile;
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
        closeKeepingErrno(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) closeKeepingErrno(fd);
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

namespace {

std::uint32_t readFile(void* context, std::uint8_t* out, std::uint32_t size, bool& failed) noexcept {
    auto& reader = *static_cast<FileReader*>(context);
    failed = false;
    const std::uint32_t wanted = reader.left < size ? static_cast<std::uint32_t>(reader.left) : size;
    if (wanted == 0) return 0;
    const std::uint32_t got = readUpTo(reader.file, out, wanted, failed);
    if (failed) reader.error = errno;
    reader.left -= got;
    return got;
}

void openWriter(FileWriter& writer, const std::uint8_t* first, std::uint32_t size) noexcept {
    if (writer.choosePath != nullptr) writer.choosePath(writer.path, first, size);
    writer.file = createForWriting(writer.path.c_str());
    writer.created = writer.file != nullptr;
    writer.failed = !writer.created;
    if (writer.failed) writer.error = errno;
}

void failWriter(FileWriter& writer) noexcept {
    if (!writer.failed) writer.error = errno;
    writer.failed = true;
}

void writeFileSink(void* context, const std::uint8_t* data, std::uint32_t size) noexcept {
    auto& writer = *static_cast<FileWriter*>(context);
    for (std::uint32_t i = 0; i < size && writer.check.length + i < sizeof writer.start; ++i) {
        writer.start[writer.check.length + i] = data[i];
    }
    addToCheck(writer.check, data, size);
    if (size == 0) return;
    if (!writer.created && !writer.failed) openWriter(writer, data, size);
    if (writer.failed) return;
    if (!writeAll(writer.file.get(), std::span<const std::uint8_t>(data, size))) failWriter(writer);
}

void rewriteFileStart(void* context, const std::uint8_t* data, std::uint32_t size) noexcept {
    auto& writer = *static_cast<FileWriter*>(context);
    if (size > sizeof writer.start || size > writer.check.length) {
        errno = EINVAL;
        failWriter(writer);
        return;
    }
    // The check as if the new bytes had been written first: byte i counts
    // once in the sum and length - i times in the sum of sums.
    StreamCheck& check = writer.check;
    for (std::uint32_t i = 0; i < size; ++i) {
        const std::uint64_t delta = std::uint64_t{data[i]} - writer.start[i];
        check.sum += delta;
        check.sumOfSums += (check.length - i) * delta;
        writer.start[i] = data[i];
    }
    if (writer.failed || !writer.created) return;
    std::FILE* file = writer.file.get();
    if (std::fflush(file) != 0 || !seekFile(file, 0) ||
        !writeAll(file, std::span<const std::uint8_t>(data, size))) {
        failWriter(writer);
    }
}

}  // namespace

ByteSource sourceOf(FileReader& reader) noexcept { return ByteSource{&reader, readFile}; }

ByteSink sinkOf(FileWriter& writer) noexcept { return ByteSink{&writer, writeFileSink, rewriteFileStart}; }

bool finishFile(FileWriter& writer) noexcept {
    if (!writer.created && !writer.failed) openWriter(writer, nullptr, 0);
    if (!writer.created) {
        errno = writer.error;
        return false;
    }
    writer.created = false;
    // finishWriting reports errno as it finds it when the writes failed.
    if (writer.failed) errno = writer.error;
    return finishWriting(std::move(writer.file), writer.path.c_str(), !writer.failed);
}

void discardFile(FileWriter& writer) noexcept {
    if (!writer.created) return;
    const int error = errno;
    writer.file.reset();
    writer.created = false;
    unfinished.store(false);
    std::remove(writer.path.c_str());
    errno = error;
}

bool seekFile(std::FILE* file, std::uint64_t offset) noexcept {
#ifdef _WIN32
    return _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
#else
    return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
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
