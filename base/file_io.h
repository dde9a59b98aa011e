#pragma once
// Whole-file reading and writing in binary mode, shared by the core.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "base/byte_stream.h"

namespace zum {

struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Every call below that fails leaves errno telling why: the failing system
// call's value, or one of the kError… reasons of base/shell.h.

// Opens path read-only in binary mode, takes its length from the open file and
// closes it. False when it cannot be opened or measured (errno from the
// system), or is neither a file nor a folder (kErrorNotAFile). Any length, in
// 64 bits: a caller whose format limits it refuses what it cannot take. When
// given, regular tells whether it is a file (not a folder).
[[nodiscard]] bool measureFile(const char* path, std::uint64_t& length, bool* regular = nullptr) noexcept;

// Test seam: when set, hook(context, path) runs each time measureFile has
// taken a length, so that a test can shrink, grow or remove the file between
// measuring and reading. Null (the default) outside tests.
void setAfterMeasureHook(void (*hook)(void* context, const char* path), void* context) noexcept;

// fopen(path, "rb"); null on failure.
[[nodiscard]] FilePtr openForReading(const char* path) noexcept;

// Reads up to size bytes into out and gives the number actually read. A read
// error (such as a directory opened as a file) sets failed; a short read at
// the end of the file (the file shrank) does not.
[[nodiscard]] std::uint32_t readUpTo(std::FILE* file, std::uint8_t* out, std::uint32_t size, bool& failed) noexcept;

// fopen(path, "wb"); null on failure. Until finishWriting the file counts as
// unfinished (removeUnfinishedFile).
[[nodiscard]] FilePtr createForWriting(const char* path) noexcept;

// One write of all of bytes; false when not all of them were written.
[[nodiscard]] bool writeAll(std::FILE* file, std::span<const std::uint8_t> bytes) noexcept;

// Closes a file made by createForWriting. When any write or the close failed
// (a full disk), the partial file is removed and the result is false, with
// errno from the first failure.
[[nodiscard]] bool finishWriting(FilePtr file, const char* path, bool writesOk) noexcept;

// Creates path, writes bytes and closes it: false, with no file left, when the
// file cannot be created or a write or the close fails.
[[nodiscard]] bool writeWholeFile(const char* path, std::span<const std::uint8_t> bytes) noexcept;

// A source of at most left bytes of file (the length it was measured at:
// bytes added after measuring are never read).
struct FileReader {
    std::FILE* file = nullptr;
    std::uint64_t left = 0;
    int error = 0;  // errno of a failed read, taken before anything else runs
};
[[nodiscard]] ByteSource sourceOf(FileReader& reader) noexcept;

// A sink into the file at path, created (with truncation) only when the first
// bytes come, or by finishFile when none came: a coder that fails before its
// first output leaves nothing behind. Every byte given is counted in check,
// also after a failure.
struct FileWriter {
    std::string path;
    // When set, runs once just before the file is created, with the first
    // bytes to be written, and may change path (a restored file's extension).
    void (*choosePath)(std::string& path, const std::uint8_t* first, std::uint32_t size) = nullptr;
    FilePtr file;
    bool created = false;  // the file exists on disk, created by this writer
    bool failed = false;   // not created, or a write failed
    int error = 0;         // errno of that first failure
    StreamCheck check;     // of the bytes as the file holds them, rewritten start included
    std::uint8_t start[8] = {};  // the first bytes written, for rewriteStart to correct the check
};
[[nodiscard]] ByteSink sinkOf(FileWriter& writer) noexcept;

// Creates the file if no bytes came, flushes and closes it. True when the
// file holds every byte; otherwise whatever was written is removed, and errno
// tells the first failure.
[[nodiscard]] bool finishFile(FileWriter& writer) noexcept;

// Closes and removes whatever the writer wrote: the output of a coder that
// failed part-way.
void discardFile(FileWriter& writer) noexcept;

// Moves file to offset from its start, with the 64-bit calls. False on failure.
[[nodiscard]] bool seekFile(std::FILE* file, std::uint64_t offset) noexcept;
// Removes the file that createForWriting made and finishWriting has not yet
// closed, if any: for a signal handler, so that the program never leaves a
// file cut short. Async-signal-safe on POSIX.
void removeUnfinishedFile() noexcept;

}  // namespace zum
