#pragma once
// Writes "pack.zub", the archive of a batch's compressed streams.

#include <cstdint>
#include <span>
#include <string_view>

#include "archive/drop_job.h"
#include "base/shell.h"

namespace zum {

// Writes resultDir/pack.zub from the jobs whose packed buffer is set, in table
// order, and releases every such buffer whether or not the archive could be
// written. packedCount is the number of such jobs (1 to 255). Shows its one
// notice when the archive cannot be written.
void writePack(std::string_view resultDir, std::span<DropJob> jobs, std::uint8_t packedCount,
               StatusPanel status) noexcept;

}  // namespace zum
