#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/file_replace.h"
#include "base/path.h"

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

// The temporary files open for writing, for removeUnfinishedFile.
// Process-wide, not per thread: a signal handler runs on whatever thread the
// signal meets. A drop keeps its pack open while it writes each other file,
// and a drop made while a notice is open writes its own beside them, so
// there are a few slots; a path that finds none free, or does not fit, is
// not kept.
enum SlotState : std::uint8_t { kSlotFree, kSlotFilling, kSlotLive };
struct UnfinishedSlot {
    std::atomic<std::uint8_t> state{kSlotFree};
    char path[1024];
};
constexpr int kUnfinishedSlots = 8;
UnfinishedSlot unfinishedSlots[kUnfinishedSlots];
static_assert(std::atomic<std::uint8_t>::is_always_lock_free);

// The slot now holding path, or -1.
int markUnfinished(const char* path) noexcept {
    const std::size_t length = std::strlen(path);
    if (length >= sizeof unfinishedSlots[0].path) return -1;
    for (int i = 0; i < kUnfinishedSlots; ++i) {
        std::uint8_t expected = kSlotFree;
        if (!unfinishedSlots[i].state.compare_exchange_strong(expected, kSlotFilling)) continue;
        std::memcpy(unfinishedSlots[i].path, path, length + 1);
        unfinishedSlots[i].state.store(kSlotLive);
        return i;
    }
    return -1;
}

// True when path is a file still being written here: an archive entry may
// be named like the pack's temporary file, and must not take its place.
bool isUnfinished(const char* path) noexcept {
    for (const UnfinishedSlot& slot : unfinishedSlots) {
        if (slot.state.load() == kSlotLive && std::strcmp(slot.path, path) == 0) return true;
    }
    return false;
}

void clearUnfinished(int& slot) noexcept {
    if (slot >= 0) unfinishedSlots[slot].state.store(kSlotFree);
    slot = -1;
}

// Closes a descriptor opened here; the failure being reported, if any, was
// taken before.
void closeDescriptor(int fd) noexcept {
#ifdef _WIN32
    _close(fd);
#else
    ::close(fd);
#endif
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

// Creates temporary exclusively, never over a file already there; null,
// with why set, when it cannot.
std::FILE* createNew(const char* temporary, bool readBack, Outcome& why) noexcept {
#ifdef _WIN32
    const int access = readBack ? _O_RDWR : _O_WRONLY;
    const int fd = _open(temporary, access | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        why = systemFailed(errno);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, readBack ? "w+b" : "wb");
#else
    const int fd = ::open(temporary, (readBack ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        why = systemFailed(errno);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, readBack ? "w+b" : "wb");
#endif
    if (file == nullptr) {
        why = systemFailed(errno);
        closeDescriptor(fd);
    }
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

}  // namespace

void setAfterMeasureHook(void (*hook)(void* context, const char* path), void* context) noexcept {
    afterMeasure = MeasureHook{hook, context};
}

Outcome measureFile(const char* path, FileLength& measured) noexcept {
#ifdef _WIN32
    const int fd = _open(path, _O_RDONLY | _O_BINARY);
    if (fd < 0) return systemFailed(errno);
    struct _stati64 info {};
    long long size = -1;
    Outcome why;
    if (_fstati64(fd, &info) != 0 || (size = _filelengthi64(fd)) < 0) why = systemFailed(errno);
    closeDescriptor(fd);
    if (!why.ok()) return why;
    const bool isFile = (info.st_mode & _S_IFMT) == _S_IFREG;
#else
    // O_NONBLOCK: opening a named pipe would otherwise wait for a writer.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return systemFailed(errno);
    struct stat info {};
    const Outcome why = ::fstat(fd, &info) == 0 ? succeeded() : systemFailed(errno);
    closeDescriptor(fd);
    if (!why.ok()) return why;
    // Only a file or a folder has a length; a pipe, socket or device has none
    // that its bytes keep to.
    if (!(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) return failed(Fault::notAFile);
    const long long size = static_cast<long long>(info.st_size);
    if (size < 0) return systemFailed(EOVERFLOW);
    const bool isFile = S_ISREG(info.st_mode);
#endif
    measured.bytes = static_cast<std::uint64_t>(size);
    measured.regular = isFile;
    if (afterMeasure.hook != nullptr) afterMeasure.hook(afterMeasure.context, path);
    return succeeded();
}

Outcome openForReading(const char* path, FilePtr& file) noexcept {
    file.reset();
#ifdef _WIN32
    file.reset(std::fopen(path, "rb"));
    return file ? succeeded() : systemFailed(errno);
#else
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
#endif
}

Outcome openMeasured(const char* path, FilePtr& file, FileLength& measured) noexcept {
    if (const Outcome opened = openForReading(path, file); !opened.ok()) return opened;
#ifdef _WIN32
    // The C runtime opens a file without leave to delete or rename it, so
    // while it is open its path names the file opened.
    const Outcome why = measureFile(path, measured);
    if (!why.ok()) file.reset();
    return why;
#else
    struct stat info {};
    if (::fstat(::fileno(file.get()), &info) != 0) {
        const Outcome why = systemFailed(errno);
        file.reset();
        return why;
    }
    // As measureFile: only a file or a folder has a length its bytes keep to.
    if (!(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
        file.reset();
        return failed(Fault::notAFile);
    }
    if (info.st_size < 0) {
        file.reset();
        return systemFailed(EOVERFLOW);
    }
    measured.bytes = static_cast<std::uint64_t>(info.st_size);
    measured.regular = S_ISREG(info.st_mode);
    if (afterMeasure.hook != nullptr) afterMeasure.hook(afterMeasure.context, path);
    return succeeded();
#endif
}

std::uint32_t readUpTo(std::FILE* file, std::uint8_t* out, std::uint32_t size, Outcome& why) noexcept {
    const std::size_t got = size == 0 ? 0 : std::fread(out, 1, size, file);
    why = std::ferror(file) != 0 ? systemFailed(errno) : succeeded();
    return static_cast<std::uint32_t>(got);
}

namespace {

Outcome createTemporary(const char* path, bool readBack, OutputFile& out) noexcept {
    out = OutputFile{};
    const std::string_view leaf = afterLastSeparator(path);
    const std::string_view folder(path, std::strlen(path) - leaf.size());
    // A path that ends in a separator names its folder: what opening it to
    // write gives, rather than a rename's reason at the end.
    if (leaf.empty()) return systemFailed(EISDIR);
    Outcome why;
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
            why = systemFailed(EEXIST);
            continue;
        }
        out.unfinishedSlot = markUnfinished(out.temporaryPath.c_str());
        std::FILE* file = createNew(out.temporaryPath.c_str(), readBack, why);
        if (file != nullptr) {
            out.file.reset(file);
            return succeeded();
        }
        clearUnfinished(out.unfinishedSlot);
        if (why.errorNumber != EEXIST) break;
    }
    out.temporaryPath.clear();
    return why;
}

}  // namespace

Outcome createForWriting(const char* path, OutputFile& out) noexcept {
    return createTemporary(path, false, out);
}

Outcome createForRewriting(const char* path, OutputFile& out) noexcept {
    return createTemporary(path, true, out);
}

Outcome writeAll(std::FILE* file, std::span<const std::uint8_t> bytes) noexcept {
    if (bytes.empty()) return succeeded();
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size()) return succeeded();
    return systemFailed(errno);
}

Outcome finishWriting(OutputFile& out, const char* path, Outcome writes) noexcept {
    // The first failure is the one reported: the failed write's when there
    // was one.
    Outcome why = writes;
    if (why.ok() && (std::fflush(out.file.get()) != 0 || std::ferror(out.file.get()) != 0)) {
        why = systemFailed(errno);
    }
    if (std::fclose(out.file.release()) != 0 && why.ok()) why = systemFailed(errno);
    if (why.ok() && isUnfinished(path)) why = failed(Fault::unsafeName);
    if (why.ok()) why = replaceFile(out.temporaryPath.c_str(), path);
    if (!why.ok()) std::remove(out.temporaryPath.c_str());
    clearUnfinished(out.unfinishedSlot);
    out.temporaryPath.clear();
    return why;
}

void discardWriting(OutputFile& out) noexcept {
    if (!out.file) return;
    out.file.reset();
    std::remove(out.temporaryPath.c_str());
    clearUnfinished(out.unfinishedSlot);
    out.temporaryPath.clear();
}

Outcome writeWholeFile(const char* path, std::span<const std::uint8_t> bytes) noexcept {
    OutputFile out;
    if (const Outcome why = createForWriting(path, out); !why.ok()) return why;
    return finishWriting(out, path, writeAll(out.file.get(), bytes));
}

namespace {

std::uint32_t readFile(void* context, std::uint8_t* out, std::uint32_t size, Outcome& why) noexcept {
    auto& reader = *static_cast<FileReader*>(context);
    const std::uint32_t wanted = reader.left < size ? static_cast<std::uint32_t>(reader.left) : size;
    if (wanted == 0) return 0;
    const std::uint32_t got = readUpTo(reader.file, out, wanted, reader.why);
    if (!reader.why.ok()) why = reader.why;
    reader.left -= got;
    return got;
}

void openWriter(FileWriter& writer, const std::uint8_t* first, std::uint32_t size) noexcept {
    if (writer.choosePath != nullptr) writer.choosePath(writer.path, first, size);
    writer.why = createForWriting(writer.path.c_str(), writer.output);
    writer.created = writer.why.ok();
}

// Keeps the first failure.
void failWriter(FileWriter& writer, Outcome why) noexcept {
    if (writer.why.ok()) writer.why = why;
}

void writeFileSink(void* context, const std::uint8_t* data, std::uint32_t size) noexcept {
    auto& writer = *static_cast<FileWriter*>(context);
    writer.length += size;
    if (size == 0) return;
    if (!writer.created && writer.why.ok()) openWriter(writer, data, size);
    if (!writer.why.ok()) return;
    failWriter(writer, writeAll(writer.output.file.get(), std::span<const std::uint8_t>(data, size)));
}

void rewriteFileStart(void* context, const std::uint8_t* data, std::uint32_t size) noexcept {
    auto& writer = *static_cast<FileWriter*>(context);
    if (size > writer.length) {
        failWriter(writer, systemFailed(EINVAL));
        return;
    }
    if (!writer.why.ok() || !writer.created) return;
    failWriter(writer, rewriteAt(writer.output.file.get(), 0, std::span<const std::uint8_t>(data, size),
                                 writer.length));
}

}  // namespace

ByteSource sourceOf(FileReader& reader) noexcept { return ByteSource{&reader, readFile}; }

ByteSink sinkOf(FileWriter& writer) noexcept { return ByteSink{&writer, writeFileSink, rewriteFileStart}; }

Outcome finishFile(FileWriter& writer) noexcept {
    if (!writer.created && writer.why.ok()) openWriter(writer, nullptr, 0);
    if (!writer.created) return writer.why;
    writer.created = false;
    return finishWriting(writer.output, writer.path.c_str(), writer.why);
}

void discardFile(FileWriter& writer) noexcept {
    if (!writer.created) return;
    writer.created = false;
    discardWriting(writer.output);
}

Outcome seekFile(std::FILE* file, std::uint64_t offset) noexcept {
#ifdef _WIN32
    const bool moved = _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
#else
    const bool moved = ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
    return moved ? succeeded() : systemFailed(errno);
}

Outcome rewriteAt(std::FILE* file, std::uint64_t at, std::span<const std::uint8_t> bytes,
                  std::uint64_t end) noexcept {
    // The buffered bytes go first, with their own reason if they fail.
    if (std::fflush(file) != 0) return systemFailed(errno);
    Outcome why = seekFile(file, at);
    if (why.ok()) why = writeAll(file, bytes);
    if (why.ok()) why = seekFile(file, end);
    return why;
}

Outcome truncateFile(std::FILE* file, std::uint64_t length) noexcept {
    if (std::fflush(file) != 0) return systemFailed(errno);
#ifdef _WIN32
    const int error = _chsize_s(_fileno(file), static_cast<long long>(length));
    return error == 0 ? succeeded() : systemFailed(error);
#else
    return ::ftruncate(::fileno(file), static_cast<off_t>(length)) == 0 ? succeeded() : systemFailed(errno);
#endif
}

void removeUnfinishedFile() noexcept {
    for (UnfinishedSlot& slot : unfinishedSlots) {
        if (slot.state.load() != kSlotLive) continue;
#ifdef _WIN32
        std::remove(slot.path);
#else
        ::unlink(slot.path);
#endif
    }
}

}  // namespace zum
