#pragma once
// One record per dropped path of a batch, in drop order. Defined here, below
// the batch, because the pack writer reads the batch's table.

#include <cstdint>
#include <string>

#include "base/heap_bytes.h"

namespace zum {

struct DropJob {
    std::string name;           // compressed jobs: the dropped file's base name, the pack entry's name
    std::string outPath;        // the file written for the job; empty for an archive job
    HeapBytes packed;           // the ZUM stream of a compressed job, the bytes of an expanded one
    std::uint32_t packedSize = 0;
};

}  // namespace zum
