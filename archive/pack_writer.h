#pragma once
// Writes "pack.zub", the archive of a batch's compressed streams, while the
// batch codes them: each entry's stream goes into the pack as it is coded,
// and once the batch has ended, the count and the headers go in front.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/byte_stream.h"
#include "base/file_io.h"
#include "base/outcome.h"

namespace zum {

// The longest stream an entry can have: its size field is 32 bits. A batch
// with a longer stream (an incompressible file of nearly 4 GiB) gets the
// pack's notice and no pack, rather than a size that wraps.
inline constexpr std::uint64_t kLargestPackEntry = 0xFFFFFFFFu;

// The most entries a pack holds: its count is one byte.
inline constexpr std::uint32_t kMostPackEntries = 255;

// resultDir/pack.zub: the archive's path.
[[nodiscard]] std::string packPathIn(std::string_view resultDir);

// A pack being written. Its file holds, under a temporary name, room for the
// headers of every candidate (every file the batch may compress, known
// before the first is coded), then the streams of the entries, one after
// another. finishPack writes the count and the headers of the entries the
// batch kept, and moves the streams down over the room of the candidates
// that failed, so that the file is exactly the archive of those entries.
struct PackWriter {
    std::string path;  // the final name
    OutputFile output;
    std::uint64_t largestEntry = kLargestPackEntry;
    std::uint32_t candidates = 0;
    std::string names[kMostPackEntries];  // as written: an LF as "_"
    std::uint64_t lengths[kMostPackEntries] = {};
    bool kept[kMostPackEntries] = {};
    std::uint64_t headerRoom = 0;  // the count and every candidate's header
    std::uint64_t end = 0;         // where the next entry's stream begins
    std::uint64_t extent = 0;      // the file's length: an entry taken out may pass end
    // The entry being written.
    std::uint32_t current = 0;
    std::uint64_t written = 0;  // its stream's length so far
    bool overlong = false;      // longer than largestEntry: its bytes are not written
    Outcome why;                // the first failure: created or written, the pack cannot be had
    bool tooLarge = false;      // an entry kept is longer than largestEntry
    bool givenUp = false;       // its room went to another file of the drop (giveUpPack)
    bool givenUpShown = false;  // the batch's: the notice of that shown
};

// Starts pack in resultDir for the candidates' names (1 to 255, in entry
// order). Its file is created with the first bytes of the first entry; a
// failure (the file cannot be created) is kept in pack.why, for finishPack
// to give.
void openPack(PackWriter& pack, std::string_view resultDir, std::span<const std::string_view> names,
              std::uint64_t largestEntry = kLargestPackEntry) noexcept;

// Begins the entry of candidate (after every candidate begun before) where
// the previous entry kept ends, and gives the sink of its stream. The sink
// counts every byte, also after a failure (kept in pack.why); its
// rewriteStart corrects the entry's first bytes and returns to its end.
[[nodiscard]] ByteSink beginEntry(PackWriter& pack, std::uint32_t candidate) noexcept;
// Keeps the entry begun, with the length of what its sink was given.
void endEntry(PackWriter& pack) noexcept;
// Takes the entry begun back out: its job failed. The next entry's stream
// is written over what it wrote.
void dropEntry(PackWriter& pack) noexcept;

// Writes the count and the headers of the entries kept (at least one) and
// renames the file onto pack.path. Fails, with no archive left, when it
// could not be created or written, or an entry is longer than its size
// field can say (tooLarge, first); the batch says so.
[[nodiscard]] Outcome finishPack(PackWriter& pack) noexcept;

// The drop's other files come first: when one fails for room, the pack
// holding some is given up at once, its file removed and why kept as its
// failure. True when a file was removed, so that the failed write is worth
// making again; false when the pack holds no room (no file, or failed
// already). May run on the thread that writes the pack's entries.
[[nodiscard]] bool giveUpPack(PackWriter& pack, Outcome why) noexcept;
// The same as a file's RoomRelief.
[[nodiscard]] RoomRelief reliefOf(PackWriter& pack) noexcept;

// Removes the unfinished pack: no entry was kept.
void discardPack(PackWriter& pack) noexcept;

}  // namespace zum
