#pragma once
// The platform's calls on files and folders by path, beneath base/file_io.h.
// A path is one byte string: the system's bytes on POSIX
// (base/file_system_posix.cpp), UTF-8 in the Windows program, whose form
// (app/win32_file_system.cpp) takes it to UTF-16 for the wide calls, so
// that any name the shell shows can be opened. Each call's failure carries
// the errno it stands for.

#include <cstdint>
#include <cstdio>

#include "base/file_io.h"
#include "base/outcome.h"

namespace zum {

// Takes the length of the file open as file; refuses what is neither a file
// nor a folder (a pipe, socket or device has no length its bytes keep to).
[[nodiscard]] Outcome measureOpenFile(std::FILE* file, FileLength& measured) noexcept;

// Opens path for binary reads ("rb"), never waiting in the open.
[[nodiscard]] Outcome openPathForReading(const char* path, FilePtr& file) noexcept;

// Creates path exclusively, never over a file already there, opened "wb",
// or "w+b" with readBack; null, with why set, when it cannot.
[[nodiscard]] std::FILE* createNewFile(const char* path, bool readBack, Outcome& why) noexcept;

// True when something has the name path (a link that leads nowhere too).
[[nodiscard]] bool isPathTaken(const char* path) noexcept;

// Removes the file at path; what fails is not told. Async-signal-safe on
// POSIX, for removeUnfinishedFile.
void removePath(const char* path) noexcept;

// Creates the folder path; any refusal fails, a name already taken too.
[[nodiscard]] Outcome createFolder(const char* path) noexcept;

// This process's number, for names no other process takes.
[[nodiscard]] int processNumber() noexcept;

// The file's position, with the 64-bit calls.
[[nodiscard]] std::uint64_t tellFile(std::FILE* file) noexcept;

// Cuts or extends the flushed file to length bytes, with the 64-bit calls
// (truncateFile, in base/file_io.h, flushes first).
[[nodiscard]] Outcome cutFile(std::FILE* file, std::uint64_t length) noexcept;

// Opens the file at path for binary reads and writes ("r+b"), from its
// start; null, with why set, when it cannot.
[[nodiscard]] std::FILE* openPathForUpdate(const char* path, Outcome& why) noexcept;

}  // namespace zum
