#pragma once
// One record per dropped path of a batch, in drop order. Defined here, below
// the batch, because the pack writer reads the batch's table.

#include <cstdint>
#include <string>

#include "base/byte_stream.h"
#include "base/heap_bytes.h"

namespace zum {

struct DropJob {
    std::string name;           // compressed jobs: the dropped file's base name, the pack entry's name
    std::string outPath;        // the file written for the job; empty for an archive job
    HeapBytes packed;           // a stream held in memory for the pack (the batch itself streams instead)
    std::uint32_t packedSize = 0;
    // A compressed job's stream, coded to its ".zum" file rather than held:
    // the pack copies it back from outPath when that file still holds it
    // (same length and check), and otherwise codes sourcePath again.
    bool streamed = false;
    bool zumWritten = false;    // outPath was written whole
    std::string sourcePath;
    StreamCheck streamCheck;    // of the whole stream; its length may pass 32 bits
};

// True when the job is an entry of the pack.
[[nodiscard]] inline bool holdsStream(const DropJob& job) noexcept { return job.packed || job.streamed; }

}  // namespace zum
