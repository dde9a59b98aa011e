#pragma once
// Writes "pack.zub", the archive of a batch's compressed streams.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

#include <string>

#include "base/byte_stream.h"
#include "base/outcome.h"

namespace zum {

// One entry of the pack: its name and its stream's length.
struct PackItem {
    std::string_view name;
    std::uint64_t length = 0;
};

// The pack from one entry's start on, where the entry's stream is written.
struct EntryOutput {
    std::FILE* file = nullptr;
    std::uint64_t start = 0;  // the entry's offset in the pack
    StreamCheck check;        // of the bytes written since the start
    Outcome why;              // a write failed: the pack cannot be had
};
// A stream's length field is never rewritten inside the pack: a stream that
// would need it differs from the entry's, and its check says so.
[[nodiscard]] ByteSink sinkOf(EntryOutput& out) noexcept;
// Back to the entry's start, with its check cleared: what was written is to
// be overwritten by the stream written next.
[[nodiscard]] Outcome restartEntry(EntryOutput& out) noexcept;

// Where the entries' streams come from: write puts entry index's stream
// (index counts the items from 0) into out, called for each entry in turn.
struct PackStreams {
    void* context = nullptr;
    Outcome (*write)(void* context, std::uint32_t index, EntryOutput& out) noexcept = nullptr;
};

// The longest stream an entry can have: its size field is 32 bits. A batch
// with a longer stream (an incompressible file of nearly 4 GiB) gets the
// pack's notice and no pack, rather than a size that wraps.
inline constexpr std::uint64_t kLargestPackEntry = 0xFFFFFFFFu;

// resultDir/pack.zub: the archive's path.
[[nodiscard]] std::string packPathIn(std::string_view resultDir);

// Writes packPathIn(resultDir) of items (1 to 255 of them) in order, each
// stream from streams. Fails, with no archive left, when it cannot be
// written: a write failed, a stream could not be had, or an entry is longer
// than its size field can say (tooLarge); the batch says so.
[[nodiscard]] Outcome writePack(std::string_view resultDir, std::span<const PackItem> items,
                                PackStreams streams) noexcept;

// writePack with a stand-in for kLargestPackEntry, so that tests can show the
// refusal without a file of 4 GiB.
[[nodiscard]] Outcome writePackWithLimit(std::string_view resultDir, std::span<const PackItem> items,
                                         PackStreams streams, std::uint64_t largestEntry) noexcept;

}  // namespace zum
