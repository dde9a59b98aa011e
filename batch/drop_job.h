#pragma once
// One record per dropped path of a batch, in drop order.

#include <cstdint>
#include <string>

namespace zum {

struct DropJob {
    std::string path;           // as the platform handed it over; empty when it could not
    std::string name;           // compressed jobs: the dropped file's base name
    std::string packName;       // compressed jobs: name as the pack stores it (NameForms::stored)
    bool packable = false;      // compressed jobs: name has a stored form, so the job is a pack entry
    std::string outPath;        // the file written for the job; empty for an archive job
    std::uint32_t packedSize = 0;  // an expanded job's size
};

}  // namespace zum
