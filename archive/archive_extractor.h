#pragma once
// Extracts a dropped ZUB archive into the batch's directory.

#include <cstdint>
#include <string_view>

#include "archive/archive_reader.h"
#include "base/file_io.h"
#include "base/outcome.h"
#include "base/shell.h"

namespace zum {

// Where extracting failed, so that the batch can tell its notices apart.
enum class ExtractStep : std::uint8_t {
    read,    // the archive could not be measured, held, opened or read
    split,   // its headers could not be held, or do not fit within it
    expand,  // an entry's stream could not be expanded
    save,    // an entry was not saved: refused for its name, or its file could not be made
};

struct ExtractOutcome {
    ExtractStep step = ExtractStep::read;
    Outcome why;
};

// Told of each entry as soon as it is done, so that what the batch shows
// for it keeps its place among the status passes. outcome.why is ok when
// the entry was saved; step is then save.
struct EntryReport {
    void* context = nullptr;
    void (*entryDone)(void* context, std::string_view entry, ExtractOutcome outcome) = nullptr;
};

// Opens the archive at path and reads its entries' table; the outcome's step
// is read when it cannot be measured, held, opened or read, split when its
// headers cannot be held or do not fit within it.
[[nodiscard]] ExtractOutcome openEntryTable(const char* path, OpenedArchive& archive, EntryTable& table,
                                            NameForms names = {}) noexcept;

// What becomes of each entry's expanded bytes: a file in the result folder,
// or nothing (a test that the archive is whole, with the same steps and
// outcomes, an entry whose name no file can have included).
enum class ExtractMode : std::uint8_t { files, nothing };

// Expands every entry of the archive at path into resultDir under its own
// name, telling report of each. The outcome is the archive's own: ok when
// every entry was reached (whatever became of each), read or split when the
// archive could not be read or split (no entry reported after it). Each
// name is read through names; one whose bytes are no text there is refused
// (nameNotInCodePage), as one that could land elsewhere is (unsafeName).
// relief is each entry file's (RoomRelief).
[[nodiscard]] ExtractOutcome extractArchive(const char* path, std::string_view resultDir, ExtractMode mode,
                                            StatusPanel status, EntryReport report, NameForms names = {},
                                            RoomRelief relief = {}) noexcept;

}  // namespace zum
