#pragma once
// The threaded coder's items packed into the stream's groups.

#include <cstdint>
#include <span>

#include "base/byte_stream.h"
#include "base/shell.h"
#include "codec/parallel_encoder.h"
#include "codec/stream_format.h"

namespace zum {

// Packs the threaded coder's items into groups of eight from the stream's
// start, in order, with the progress call before each group: the same bytes
// and calls as codeGroups, for items found on other threads. A group may stay
// open between calls, and between blocks.
struct GroupPacker {
    std::uint8_t* out;
    std::uint32_t length;
    std::uint32_t pos;
    std::uint32_t declared;
    StatusPanel* progress;
    std::uint32_t flagAt = 0;
    std::uint32_t j = kGroupItems;  // the next item begins a group
    // When set, the closed groups go to sink once kFlushAt bytes are packed,
    // while the chunks are followed, so that little is left to write once
    // the last one is done.
    ByteSink* sink = nullptr;
    std::uint64_t* total = nullptr;
};

// Writes the closed groups to the sink, and moves an open group, whose flag
// byte the next items may still change, to the start of out.
void writeClosed(GroupPacker& p) noexcept;

// The packer's two forms of an ItemSink; context is the GroupPacker.
void packItems(void* context, std::span<const CodedItem> items);
void packPackedItems(void* context, const PackedItems& run);

}  // namespace zum
