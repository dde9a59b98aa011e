#pragma once
// Extracts a dropped ZUB archive into the batch's directory.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/shell.h"

namespace zum {

// The extractor's record of one entry.
struct ArchiveEntry {
    std::string name;
    std::uint32_t size = 0;  // the length of the entry's ZUM stream
};

// Expands every entry of the archive at path into resultDir under its own
// name. Reports its own failures with notices.
void extractArchive(const char* path, std::string_view resultDir, StatusPanel status) noexcept;

}  // namespace zum
