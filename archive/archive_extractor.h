#pragma once
// Extracts a dropped ZUB archive into the batch's directory.

#include <string_view>

#include "archive/archive_reader.h"
#include "base/shell.h"

namespace zum {

// Expands every entry of the archive at path into resultDir under its own
// name. Reports its own failures with notices.
void extractArchive(const char* path, std::string_view resultDir, StatusPanel status) noexcept;

}  // namespace zum
