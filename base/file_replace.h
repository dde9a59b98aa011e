#pragma once
// Renaming a finished file onto its final name, over a file already there:
// rename() on POSIX (base/file_replace_posix.cpp), and MoveFileExW in the
// Windows form (app/win32_file_replace.cpp), where rename() refuses a name
// that exists.

#include "base/outcome.h"

namespace zum {

// Renames from onto to, replacing a file at to in one step. On failure both
// files are as they were.
[[nodiscard]] Outcome replaceFile(const char* from, const char* to) noexcept;

}  // namespace zum
