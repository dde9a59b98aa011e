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
// A pack given up for another file's room (giveUpPack) has no pass: its
// notice was shown when it went.
void finishPackShown(PackWriter& pack, StatusPanel status, std::span<const std::string_view> leftOut = {}) noexcept;

// The pack's notice, once, when it was given up for another file's room:
// on the batch's thread, after the writes of the job that gave it up and
// before that job's own notices; once an entry is kept, when none was yet.
void noticeGivenUpPack(PackWriter& pack) noexcept;

// Whether a job's stream left in the pack is still to be written with it.
[[nodiscard]] bool packStillHolds(const PackWriter& pack) noexcept;

}  // namespace zum
