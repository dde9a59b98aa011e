#pragma once
// One record per dropped path of a batch, in drop order.

#include <cstdint>
#include <string>

namespace zum {

struct DropJob {
    std::string path;  // as the platform handed it over; empty when it could not
    std::string name;  // compressed jobs: the dropped file's base name, the pack entry's name
};

}  // namespace zum
