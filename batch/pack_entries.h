#pragma once
// The pack of a drop: its entries are the streams of the compressed jobs,
// written into it as they are coded.

#include "archive/pack_writer.h"
#include "base/shell.h"

namespace zum {

// Finishes pack (finishPack) in a pass of its own, "Now Packing" to "END",
// with the pack's notice between the two when it cannot be had.
void finishPackShown(PackWriter& pack, StatusPanel status) noexcept;

}  // namespace zum
