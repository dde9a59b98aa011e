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

// The longest stream an entry can have: its size field is 32 bits. A batch
// with a longer stream (an incompressible file of nearly 4 GiB) gets the
// pack's notice and no pack, rather than a size that wraps.
inline constexpr std::uint64_t kLargestPackEntry = 0xFFFFFFFFu;

// writePack with a stand-in for kLargestPackEntry, so that tests can show the
// refusal without a file of 4 GiB.
void writePackWithLimit(std::string_view resultDir, std::span<DropJob> jobs, std::uint8_t packedCount,
                        StatusPanel status, std::uint64_t largestEntry) noexcept;

}  // namespace zum
