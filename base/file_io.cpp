#include "base/file_io.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/file_replace.h"
#include "base/file_system.h"
#include "base/path.h"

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

// Numbers the temporary names of the process, so that each is new.
std::atomic<std::uint32_t> temporaryCount{0};

// The temporary names tried before creating gives up: one is taken only by
// a file put there under that name, such as an archive entry (an entry may
// have any plain name).
constexpr int kTemporaryTries = 64;

// The test seam's disk (setDiskRoom): the room, the bytes used, and the
// extent of each temporary file open here. Off (room 0) outside tests;
// the lock is taken only when it is on.
struct DiskFile {
    std::FILE* file = nullptr;
    std::uint64_t extent = 0;
};
struct TestDisk {
    std::atomic<std::uint64_t> room{0};
    std::atomic_flag lock;
    std::uint64_t used = 0;
    DiskFile files[kUnfinishedSlots];
};
TestDisk testDisk;

struct DiskHold {
    DiskHold() noexcept {
        while (testDisk.lock.test_and_set(std::memory_order_acquire)) {}
    }
    ~DiskHold() { testDisk.lock.clear(std::memory_order_release); }
    DiskHold(const DiskHold&) = delete;
    DiskHold& operator=(const DiskHold&) = delete;
};

bool diskOn() noexcept { return testDisk.room.load() != 0; }

DiskFile* diskFileOf(std::FILE* file) noexcept {
    for (DiskFile& f : testDisk.files) {
        if (f.file == file) return &f;
    }
    return nullptr;
}

// A temporary file created: it uses no room yet.
void trackOnDisk(std::FILE* file) noexcept {
    if (!diskOn()) return;
    const DiskHold hold;
    if (DiskFile* free = diskFileOf(nullptr)) *free = DiskFile{file, 0};
}

// A temporary file closed: removed, its room given back, or kept under its
// final name, with its room.
void forgetOnDisk(std::FILE* file, bool removed) noexcept {
    if (!diskOn() || file == nullptr) return;
    const DiskHold hold;
    DiskFile* f = diskFileOf(file);
    if (f == nullptr) return;
    if (removed) testDisk.used -= f->extent;
    *f = DiskFile{};
}

// The same file opened afresh.
void moveOnDisk(std::FILE* from, std::FILE* to) noexcept {
    if (!diskOn() || from == nullptr) return;
    const DiskHold hold;
    if (DiskFile* f = diskFileOf(from)) f->file = to;
}

// How many of size bytes at the file's position fit on the disk; counts
// them as written.
std::size_t fitOnDisk(std::FILE* file, std::size_t size) noexcept {
    const DiskHold hold;
    DiskFile* f = diskFileOf(file);
    if (f == nullptr) return size;
    const std::uint64_t at = tellFile(file);
    const std::uint64_t end = at + size;
    if (end <= f->extent) return size;
    const std::uint64_t free = testDisk.room.load() - testDisk.used;
    const std::uint64_t grows = end - f->extent;
    const std::uint64_t taken = grows < free ? grows : free;
    testDisk.used += taken;
    f->extent += taken;
    return static_cast<std::size_t>(f->extent > at ? f->extent - at : 0);
}

// The file cut to length: what lay past it given back.
void cutOnDisk(std::FILE* file, std::uint64_t length) noexcept {
    if (!diskOn()) return;
    const DiskHold hold;
    DiskFile* f = diskFileOf(file);
    if (f == nullptr || length >= f->extent) return;
    testDisk.used -= f->extent - length;
    f->extent = length;
}

}  // namespace

void setDiskRoom(std::uint64_t room) noexcept {
    const DiskHold hold;
    testDisk.used = 0;
    for (DiskFile& f : testDisk.files) f = DiskFile{};
    testDisk.room.store(room);
}

void setAfterMeasureHook(void (*hook)(void* context, const char* path), void* context) noexcept {
    afterMeasure = MeasureHook{hook, context};
}

Outcome openMeasured(const char* path, FilePtr& file, FileLength& measured) noexcept {
    if (const Outcome opened = openPathForReading(path, file); !opened.ok()) return opened;
    if (const Outcome why = measureOpenFile(file.get(), measured); !why.ok()) {
        file.reset();
        return why;
    }
    if (afterMeasure.hook != nullptr) afterMeasure.hook(afterMeasure.context, path);
    return succeeded();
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
        if (isPathTaken(out.temporaryPath.c_str())) {
            why = systemFailed(EEXIST);
            continue;
        }
        out.unfinishedSlot = markUnfinished(out.temporaryPath.c_str());
        std::FILE* file = createNewFile(out.temporaryPath.c_str(), readBack, why);
        if (file != nullptr) {
            trackOnDisk(file);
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

Outcome createForWriting(const char* path, OutputFile& out) noexcept { return createTemporary(path, false, out); }

Outcome createForRewriting(const char* path, OutputFile& out) noexcept { return createTemporary(path, true, out); }

Outcome writeAll(std::FILE* file, std::span<const std::uint8_t> bytes) noexcept {
    if (bytes.empty()) return succeeded();
    if (diskOn()) {
        // What fits is written, as on a disk that fills.
        const std::size_t fits = fitOnDisk(file, bytes.size());
        if (fits < bytes.size()) {
            if (fits > 0) (void)std::fwrite(bytes.data(), 1, fits, file);
            return systemFailed(ENOSPC);
        }
    }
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
    // No file when it could not be opened again after a failed write.
    if (!out.file && why.ok()) why = systemFailed(EBADF);
    std::FILE* const closed = out.file.get();
    if (out.file && std::fclose(out.file.release()) != 0 && why.ok()) why = systemFailed(errno);
    if (why.ok() && isUnfinished(path)) why = failed(Fault::unsafeName);
    if (why.ok()) why = replaceFile(out.temporaryPath.c_str(), path);
    if (!why.ok()) removePath(out.temporaryPath.c_str());
    forgetOnDisk(closed, !why.ok());
    clearUnfinished(out.unfinishedSlot);
    out.temporaryPath.clear();
    return why;
}

void discardWriting(OutputFile& out) noexcept {
    if (out.temporaryPath.empty()) return;
    std::FILE* const closed = out.file.get();
    out.file.reset();
    removePath(out.temporaryPath.c_str());
    forgetOnDisk(closed, true);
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

// True, once a writer, when room was given back for a step that failed
// for it.
bool askRelief(FileWriter& writer, Outcome why) noexcept {
    if (!isNoRoom(why) || writer.relief.freeRoom == nullptr || writer.reliefAsked) return false;
    writer.reliefAsked = true;
    return writer.relief.freeRoom(writer.relief.context, why);
}

void openWriter(FileWriter& writer, const std::uint8_t* first, std::uint32_t size) noexcept {
    if (writer.choosePath != nullptr) writer.choosePath(writer.path, first, size);
    writer.why = createForWriting(writer.path.c_str(), writer.output);
    if (askRelief(writer, writer.why)) writer.why = createForWriting(writer.path.c_str(), writer.output);
    writer.created = writer.why.ok();
}

// data written and flushed: when it fails, the bytes before it are on disk.
Outcome writeFlushed(std::FILE* file, std::span<const std::uint8_t> data) noexcept {
    Outcome why = writeAll(file, data);
    if (why.ok() && std::fflush(file) != 0) why = systemFailed(errno);
    return why;
}

// data written again after the before bytes of the file: the stream's
// state after a failed write is the library's own, so the file is opened
// afresh (still under its temporary name, still marked) and cut back first.
Outcome writeAgain(OutputFile& out, std::uint64_t before, std::span<const std::uint8_t> data) noexcept {
    std::FILE* const closed = out.file.get();
    out.file.reset();
    Outcome why;
    out.file.reset(openPathForUpdate(out.temporaryPath.c_str(), why));
    if (!out.file) {
        forgetOnDisk(closed, true);  // removed with the job's failure
        return why;
    }
    moveOnDisk(closed, out.file.get());
    why = truncateFile(out.file.get(), before);
    if (why.ok()) why = seekFile(out.file.get(), before);
    if (why.ok()) why = writeFlushed(out.file.get(), data);
    return why;
}

// Keeps the first failure.
void failWriter(FileWriter& writer, Outcome why) noexcept {
    if (writer.why.ok()) writer.why = why;
}

void writeFileSink(void* context, const std::uint8_t* data, std::uint32_t size) noexcept {
    auto& writer = *static_cast<FileWriter*>(context);
    const std::uint64_t before = writer.length;
    writer.length += size;
    if (size == 0) return;
    if (!writer.created && writer.why.ok()) openWriter(writer, data, size);
    if (!writer.why.ok()) return;
    const std::span<const std::uint8_t> bytes(data, size);
    Outcome why = writeFlushed(writer.output.file.get(), bytes);
    if (askRelief(writer, why)) why = writeAgain(writer.output, before, bytes);
    failWriter(writer, why);
}

void rewriteFileStart(void* context, const std::uint8_t* data, std::uint32_t size) noexcept {
    auto& writer = *static_cast<FileWriter*>(context);
    if (size > writer.length) {
        failWriter(writer, systemFailed(EINVAL));
        return;
    }
    if (!writer.why.ok() || !writer.created) return;
    failWriter(writer,
               rewriteAt(writer.output.file.get(), 0, std::span<const std::uint8_t>(data, size), writer.length));
}

}  // namespace

bool isNoRoom(Outcome why) noexcept {
    if (why.fault != Fault::system) return false;
#ifdef EDQUOT
    if (why.errorNumber == EDQUOT) return true;
#endif
    return why.errorNumber == ENOSPC;
}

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

Outcome rewriteAt(std::FILE* file, std::uint64_t at, std::span<const std::uint8_t> bytes, std::uint64_t end) noexcept {
    // The buffered bytes go first, with their own reason if they fail.
    if (std::fflush(file) != 0) return systemFailed(errno);
    Outcome why = seekFile(file, at);
    if (why.ok()) why = writeAll(file, bytes);
    if (why.ok()) why = seekFile(file, end);
    return why;
}

Outcome truncateFile(std::FILE* file, std::uint64_t length) noexcept {
    if (std::fflush(file) != 0) return systemFailed(errno);
    cutOnDisk(file, length);
    return cutFile(file, length);
}

void removeUnfinishedFile() noexcept {
    for (UnfinishedSlot& slot : unfinishedSlots) {
        if (slot.state.load() != kSlotLive) continue;
        removePath(slot.path);
    }
}

}  // namespace zum
