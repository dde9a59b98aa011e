#pragma once
// One drop, from the list of dropped paths to the files written.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "archive/archive_extractor.h"
#include "archive/name_forms.h"
#include "archive/pack_writer.h"
#include "base/shell.h"
#include "batch/drop_job.h"

namespace zum {

// What the platform delivers with one drop. The batch asks for the count and
// the paths by index, and releases it exactly once, at the end of the batch.
struct DropList {
    void* handle = nullptr;
    std::uint32_t (*count)(void* handle) = nullptr;
    // Path index, whole (never cut); false when it cannot be had.
    bool (*path)(void* handle, std::uint32_t index, std::string& path) = nullptr;
    void (*release)(void* handle) = nullptr;
    // How the names of "pack.zub" and of the archives dropped are stored
    // (the system's code page in the Windows program); null: as held.
    NameForms names;
};

// The most paths one drop may hold: the job count and the pack's count byte
// are 8-bit.
inline constexpr std::uint32_t kMaxDropPaths = 255;

// The kind of path (PathKind, batch/drop_job.h); a drop asks it once a job.
[[nodiscard]] PathKind pathKindOf(std::string_view path) noexcept;

// Handles one drop: a fresh ResultDir, one job per path, then "pack.zub".
// window is what the status forms paint on; threads is how many workers may
// code each compressed file (0: resolveThreadCount's default, 1: the batch's
// thread alone). Does not return when no ResultDir can be created: the process ends
// with exit status 1.
void onDropFiles(const DropList& drop, void* window, std::uint32_t threads = 0) noexcept;

// The job of a dropped archive: extracts it into resultDir, with a notice
// for each entry not saved, at once, and one for the archive when it cannot
// be read or split. With ExtractMode::nothing each entry is only decoded,
// with the same notices. names reads the entries' names (null: as stored).
// pack, when given, is the drop's: an entry's file that fails for room gives
// it up (giveUpPack). True when every entry was saved (or whole).
bool extractDroppedArchive(const char* path, std::string_view resultDir, StatusPanel status,
                           ExtractMode mode = ExtractMode::files, NameForms names = {},
                           PackWriter* pack = nullptr) noexcept;

// Creates the first free of "Result00".."Result99" in the current directory
// and returns its name; shows a notice and ends the process with exit status
// 1 when none can be created.
[[nodiscard]] std::string allocateResultDir() noexcept;

// The text of path after its last separator, or all of path.
[[nodiscard]] std::string_view baseName(std::string_view path) noexcept;

// resultDir/name with name cut at its first dot and ".zum" put in its place.
[[nodiscard]] std::string compressedOutputPath(std::string_view resultDir, std::string_view name);

}  // namespace zum
