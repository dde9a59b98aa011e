#pragma once
// Extracts a dropped ZUB archive into the batch's directory.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/shell.h"

namespace zum {

// The longest entry name kept: no platform creates a file name longer than
// this (255 bytes on Linux; on Windows the whole path must stay below 260).
// A longer name is read through, but only this much of it is held.
inline constexpr std::uint32_t kLongestEntryName = 255;

// The extractor's record of one entry.
struct ArchiveEntry {
    std::string name;        // at most kLongestEntryName bytes of it
    std::uint32_t size = 0;  // the length of the entry's ZUM stream
    bool plain = false;      // the whole name passes isPlainFileName
    bool tooLong = false;    // longer than kLongestEntryName: no file can have it
};

// Expands every entry of the archive at path into resultDir under its own
// name. Reports its own failures with notices.
void extractArchive(const char* path, std::string_view resultDir, StatusPanel status) noexcept;

// True when an entry named name can only land directly inside the result
// directory: no slash or zero byte, not "." or "..", and on Windows also no
// backslash, no colon and no device name (isDeviceName).
[[nodiscard]] bool isPlainFileName(std::string_view name) noexcept;

// CON, PRN, AUX, NUL, COM1-COM9 or LPT1-LPT9, in any case, with or without an
// extension: names that Windows opens as devices in every directory.
[[nodiscard]] bool isDeviceName(std::string_view name) noexcept;

}  // namespace zum
