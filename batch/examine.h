#pragma once
// Looking inside ZUM streams and ZUB archives without writing a file: the
// listing of what they hold, and the test that each decodes whole. Failures
// get the notices a drop gives the same path.

#include <cstdint>
#include <string_view>

#include "base/shell.h"
#include "batch/drop_batch.h"

namespace zum {

// One line of a listing.
enum class ListedKind {
    entry,    // an archive's entry
    archive,  // an archive's totals, after its entries
    stream,   // a ".zum" file
};
struct ListedLine {
    ListedKind kind = ListedKind::entry;
    std::string_view name;        // the entry's name as held; the archive's or the stream's path
    std::uint64_t stored = 0;     // the stream's length; an archive's: the sum of its entries'
    std::uint64_t original = 0;   // the stream header's length field; an archive's: the sum of its entries'
    bool sized = false;           // original is known: the stream holds a header (every entry's, for an archive)
    std::uint32_t entries = 0;    // an archive's count of entries
    std::string_view restoredAs;  // a stream's: the name a restore gives the file
};

// Where the lines go, in order: a stream's one line, or an archive's
// entries and then its totals.
struct ListingSink {
    void* context = nullptr;
    void (*line)(void* context, const ListedLine& line) = nullptr;
};

// Lists the ".zum" or ".zub" at path: the archive's headers, and of each
// stream no more than its header (a ".zum" also its first decoded block, for
// its kind); never a whole stream. Any other path is only measured, and gets
// the notice a drop would give it when that fails.
void listPath(const char* path, ListingSink sink, StatusPanel status) noexcept;

// Decodes the ".zum" at path, or every entry of the ".zub" at path, through
// the streaming decoder into a sink that only counts, showing the progress as
// a drop does; each broken one gets the notice a drop gives it. False when
// any did. The caller refuses any other path.
[[nodiscard]] bool testPath(const char* path, StatusPanel status) noexcept;

}  // namespace zum
