#pragma once
// Whole-file reading and writing in binary mode, shared by the core.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "base/byte_stream.h"
#include "base/outcome.h"

namespace zum {

struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Every call below that fails says why in its Outcome, with the failing
// system call's errno taken right where it failed.

// What openMeasured finds: any length, in 64 bits (a caller whose format
// limits it refuses what it cannot take), and whether it is a file rather
// than a folder.
struct FileLength {
    std::uint64_t bytes = 0;
    bool regular = false;
};

// Opens path for binary reads and measures the file it opened,
// so that what is measured is what is read: the one way the compression,
// the restore and the extraction open their input. Fails, with file null,
// when it cannot be opened or measured (a system fault), or is neither a
// file nor a folder (notAFile).
[[nodiscard]] Outcome openMeasured(const char* path, FilePtr& file, FileLength& measured) noexcept;

// Test seam: when set, hook(context, path) runs each time openMeasured has
// taken a length, so that a test can shrink, grow or remove
// the file between measuring and reading. Null (the default) outside tests.
void setAfterMeasureHook(void (*hook)(void* context, const char* path), void* context) noexcept;

// Test seam: while room is not 0, the temporary files written here share a
// disk of room bytes: a write that would pass it writes what fits and fails
// with ENOSPC; a temporary file removed or cut gives its bytes back, one
// kept under its final name keeps them. Setting it starts an empty disk;
// 0 (the default) turns it off. Set it while no file is being written.
void setDiskRoom(std::uint64_t room) noexcept;

// Reads up to size bytes into out and gives the number actually read. A read
// error (such as a directory opened as a file) sets why; a short read at the
// end of the file (the file shrank) does not.
[[nodiscard]] std::uint32_t readUpTo(std::FILE* file, std::uint8_t* out, std::uint32_t size, Outcome& why) noexcept;

// A file being written under a temporary name in the folder of its final
// name, renamed onto that name only once it is whole and closed: a file
// under a final name is never partial, and a failure leaves an earlier file
// of that name as it was.
struct OutputFile {
    FilePtr file;               // null when it could not be created
    std::string temporaryPath;  // "~unfinished-PID-N" in the final name's folder
    int unfinishedSlot = -1;    // where removeUnfinishedFile finds it, if anywhere
};

// Creates a new file, opened "wb", beside path under a temporary name that
// says it is unfinished (no extension, so never ".zum" or ".zub", and never
// taken for a ResultNN). out.file is null on failure. Until finishWriting or
// discardWriting it counts as unfinished (removeUnfinishedFile).
[[nodiscard]] Outcome createForWriting(const char* path, OutputFile& out) noexcept;
// The same, opened "w+b": a file that reads back what it wrote, to move its
// own bytes (seek between a read and a write).
[[nodiscard]] Outcome createForRewriting(const char* path, OutputFile& out) noexcept;

// One write of all of bytes; fails when not all of them were written.
[[nodiscard]] Outcome writeAll(std::FILE* file, std::span<const std::uint8_t> bytes) noexcept;

// Closes a file made by createForWriting and, when every write succeeded
// (writes is their first failure, if any) and the close did too, renames it
// onto path, replacing a file there. Otherwise, or when the rename fails, the
// temporary file is removed, a file at path stays as it was, and the outcome
// is the first failure. A path that is another file still being written
// here (an archive entry named like the pack's temporary file) is refused
// as unsafeName: renamed over, that file would end under its final name
// holding the wrong bytes.
[[nodiscard]] Outcome finishWriting(OutputFile& out, const char* path, Outcome writes) noexcept;

// Closes and removes the temporary file, if any: the output of a job that
// failed part-way.
void discardWriting(OutputFile& out) noexcept;

// Writes bytes to path as above: fails, with no file left and a file at
// path as it was, when the file cannot be created or a write, the close or
// the rename fails.
[[nodiscard]] Outcome writeWholeFile(const char* path, std::span<const std::uint8_t> bytes) noexcept;

// A source of at most left bytes of file (the length it was measured at:
// bytes added after measuring are never read).
struct FileReader {
    std::FILE* file = nullptr;
    std::uint64_t left = 0;
    Outcome why{};  // a failed read, taken before anything else runs
};
[[nodiscard]] ByteSource sourceOf(FileReader& reader) noexcept;

// True when why is a disk or quota that is full (ENOSPC, EDQUOT).
[[nodiscard]] bool isNoRoom(Outcome why) noexcept;

// What a file that failed for room may ask to free some: true when room was
// given back (the drop's pack given up), so that the failed step is worth
// one more try.
struct RoomRelief {
    void* context = nullptr;
    bool (*freeRoom)(void* context, Outcome why) noexcept = nullptr;
};

// A sink into the file at path, written under a temporary name (see
// OutputFile) created only when the first bytes come, or by finishFile when
// none came: a coder that fails before its first output leaves nothing
// behind. Every byte given is counted in length, also after a failure.
struct FileWriter {
    std::string path;  // the final name
    // When set, runs once just before the file is created, with the first
    // bytes to be written, and may change path (a restored file's extension).
    void (*choosePath)(std::string& path, const std::uint8_t* first, std::uint32_t size) = nullptr;
    OutputFile output;
    bool created = false;      // the temporary file exists on disk, created by this writer
    Outcome why;               // the first failure: not created, or a write failed
    std::uint64_t length = 0;  // the bytes given
    // Asked once when the file cannot be created or written for room; the
    // failed step is then made again, once. Each write is flushed, so the
    // bytes before it are on disk and only its own are written again.
    RoomRelief relief;
    bool reliefAsked = false;
};
[[nodiscard]] ByteSink sinkOf(FileWriter& writer) noexcept;

// Creates the file if no bytes came, flushes and closes it and renames it onto
// path. Succeeds when path holds every byte; otherwise whatever was written
// is removed, a file at path stays as it was, and the outcome is the first
// failure.
[[nodiscard]] Outcome finishFile(FileWriter& writer) noexcept;

// Closes and removes whatever the writer wrote (its temporary file): the
// output of a coder that failed part-way.
void discardFile(FileWriter& writer) noexcept;

// Moves file to offset from its start, with the 64-bit calls (the
// platform's, base/file_system.h).
[[nodiscard]] Outcome seekFile(std::FILE* file, std::uint64_t offset) noexcept;
// Writes bytes over those of file at offset at, then moves back to end,
// where the next write goes: a length field corrected once the bytes after
// it are written.
[[nodiscard]] Outcome rewriteAt(std::FILE* file, std::uint64_t at, std::span<const std::uint8_t> bytes,
                                std::uint64_t end) noexcept;
// Flushes file, then cuts or extends it to length bytes, with the 64-bit
// calls; its position is then to be set again.
[[nodiscard]] Outcome truncateFile(std::FILE* file, std::uint64_t length) noexcept;
// Removes every temporary file that createForWriting made and finishWriting
// or discardWriting has not yet dealt with (a drop's pack and the file it is
// writing beside it): for a signal handler, so that an interrupted program
// leaves no unfinished file. Async-signal-safe on POSIX.
void removeUnfinishedFile() noexcept;

}  // namespace zum
