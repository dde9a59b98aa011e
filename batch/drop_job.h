#pragma once
// One record per dropped path of a batch, in drop order.

#include <cstdint>
#include <string>

namespace zum {

// What a drop does with a path: restores a stream, extracts an archive or
// compresses anything else. Plain, case-sensitive substring tests over the
// whole path, ".zum" first: the text may lie in a folder's name as well as
// in the file's.
enum class PathKind { stream, archive, other };

struct DropJob {
    std::string path;                 // as the platform handed it over; empty when it could not
    PathKind kind = PathKind::other;  // pathKindOf(path), tested once
    std::string name;                 // compressed jobs: the dropped file's base name
    std::string packName;             // compressed jobs: name as the pack stores it (NameForms::stored)
    bool packable = false;            // compressed jobs: name has a stored form, so the job is a pack entry
};

}  // namespace zum
