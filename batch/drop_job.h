#pragma once
// One record per dropped path of a batch, in drop order.

#include <cstdint>
#include <string>

#include "base/byte_stream.h"

namespace zum {

struct DropJob {
    std::string name;           // compressed jobs: the dropped file's base name, the pack entry's name
    std::string outPath;        // the file written for the job; empty for an archive job
    std::uint32_t packedSize = 0;  // an expanded job's size
    // A compressed job's stream, coded to its ".zum" file rather than held:
    // the pack copies it back from outPath when that file still holds it
    // (same length and check), and otherwise codes sourcePath again.
    bool streamed = false;
    bool zumWritten = false;    // outPath was written whole
    std::string sourcePath;
    StreamCheck streamCheck;    // of the whole stream; its length may pass 32 bits
};

}  // namespace zum
