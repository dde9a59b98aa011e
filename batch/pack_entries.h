#pragma once
// The pack of a drop: its entries are the streams of the compressed jobs,
// written into it as they are coded.

#include <span>
#include <string_view>

#include "archive/pack_writer.h"
#include "base/shell.h"

namespace zum {

// Finishes pack (finishPack) in a pass of its own, "Now Packing" to "END",
// with the pack's notice between the two for each path in leftOut (a file
// compressed whose name has no form the pack can store), then when the pack
// cannot be had. A pack that kept no entry is removed, not finished.
void finishPackShown(PackWriter& pack, StatusPanel status, std::span<const std::string_view> leftOut = {}) noexcept;

}  // namespace zum
