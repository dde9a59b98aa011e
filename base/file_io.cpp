#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/file_replace.h"
#include "base/path.h"
#include "base/shell.h"

#ifdef _WIN32
#include <io.h>
#include <process.h>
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

// The one temporary file open for writing, for removeUnfinishedFile.
// Process-wide, not per thread: a signal handler runs on whatever thread the
// signal meets. The core writes one file at a time (a notice is never shown
// while one is open), so one slot is enough. A path that does not fit is not
// kept.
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

// Numbers the temporary names of the process, so that each is new.
std::atomic<std::uint32_t> temporaryCount{0};

// The temporary names tried before creating gives up: one is taken only by
// a file put there under that name, such as an archive entry (an entry may
// have any plain name).
constexpr int kTemporaryTries = 64;

int processNumber() noexcept {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(::getpid());
#endif
}

// Creates temporary exclusively, never over a file already there.
std::FILE* createNew(const char* temporary) noexcept {
#ifdef _WIN32
    const int fd = _open(temporary, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
#else
    const int fd = ::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
#endif
    if (file == nullptr) closeKeepingErrno(fd);
    return file;
}

bool isNameTaken(const char* path) noexcept {
#ifdef _WIN32
    return _access(path, 0) == 0;
#else
    struct stat info {};
    return ::lstat(path, &info) == 0;
#endif
}

void removeFile(const char* path) noexcept {
    const int error = errno;
    std::remove(path);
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

OutputFile createForWriting(const char* path) noexcept {
    OutputFile out;
    const std::string_view leaf = afterLastSeparator(path);
    const std::string_view folder(path, std::strlen(path) - leaf.size());
    if (leaf.empty()) {
        // A path that ends in a separator names its folder: what opening it
        // to write gives, rather than a rename's reason at the end.
        errno = EISDIR;
        return out;
    }
    char name[48];
    for (int tries = 0; tries < kTemporaryTries; ++tries) {
        std::snprintf(name, sizeof name, "~unfinished-%d-%u", processNumber(),
                      static_cast<unsigned>(temporaryCount.fetch_add(1)));
        out.temporaryPath.assign(folder).append(name);
        // Marked before the file exists, so that a signal between the two
        // finds at worst nothing to remove; a name taken already is passed
        // over before it is marked, so that a signal never removes a file
        // that is not ours.
        if (isNameTaken(out.temporaryPath.c_str())) {
            errno = EEXIST;
            continue;
        }
        markUnfinished(out.temporaryPath.c_str());
        std::FILE* file = createNew(out.temporaryPath.c_str());
        if (file != nullptr) {
            out.file.reset(file);
            return out;
        }
        unfinished.store(false);
        if (errno != EEXIST) break;
    }
    out.temporaryPath.clear();
    return out;
}

bool writeAll(std::FILE* file, std::span<const std::uint8_t> bytes) noexcept {
    if (bytes.empty()) return true;
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

bool finishWriting(OutputFile& out, const char* path, bool writesOk) noexcept {
    // errno of the first failure is the one reported: the failed write's
    // when there was one.
    int error = writesOk ? 0 : errno;
    bool ok = writesOk && std::fflush(out.file.get()) == 0 && std::ferror(out.file.get()) == 0;
    if (!ok && error == 0) error = errno;
    if (std::fclose(out.file.release()) != 0) {
        if (ok) error = errno;
        ok = false;
    }
    if (ok && !replaceFile(out.temporaryPath.c_str(), path)) {
        error = errno;
        ok = false;
    }
    if (!ok) std::remove(out.temporaryPath.c_str());
    unfinished.store(false);
    out.temporaryPath.clear();
    if (!ok) errno = error;
    return ok;
}

void discardWriting(OutputFile& out) noexcept {
    if (!out.file) return;
    out.file.reset();
    removeFile(out.temporaryPath.c_str());
    unfinished.store(false);
    out.temporaryPath.clear();
}

bool writeWholeFile(const char* path, std::span<const std::uint8_t> bytes) noexcept {
    OutputFile out = createForWriting(path);
    if (!out.file) return false;
    const bool written = writeAll(out.file.get(), bytes);
    return finishWriting(out, path, written);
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
    writer.output = createForWriting(writer.path.c_str());
    writer.created = writer.output.file != nullptr;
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
    if (!writeAll(writer.output.file.get(), std::span<const std::uint8_t>(data, size))) failWriter(writer);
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
    std::FILE* file = writer.output.file.get();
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
    return finishWriting(writer.output, writer.path.c_str(), !writer.failed);
}

void discardFile(FileWriter& writer) noexcept {
    if (!writer.created) return;
    writer.created = false;
    discardWriting(writer.output);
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
