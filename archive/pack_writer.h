#pragma once
// Writes "pack.zub", the archive of a batch's compressed streams.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "archive/drop_job.h"
#include "base/outcome.h"

namespace zum {

// resultDir/pack.zub: the archive's path.
[[nodiscard]] std::string packPathIn(std::string_view resultDir);

// Writes packPathIn(resultDir) from the jobs that hold a stream, in table
// order, and releases every such stream whether or not the archive could be
// written. packedCount is the number of such jobs (1 to 255). Fails, with
// no archive left, when it cannot be written; the batch says so.
[[nodiscard]] Outcome writePack(std::string_view resultDir, std::span<DropJob> jobs, std::uint8_t packedCount) noexcept;

// The longest stream an entry can have: its size field is 32 bits. A batch
// with a longer stream (an incompressible file of nearly 4 GiB) gets the
// pack's notice (tooLarge) and no pack, rather than a size that wraps.
inline constexpr std::uint64_t kLargestPackEntry = 0xFFFFFFFFu;

// writePack with a stand-in for kLargestPackEntry, so that tests can show the
// refusal without a file of 4 GiB.
[[nodiscard]] Outcome writePackWithLimit(std::string_view resultDir, std::span<DropJob> jobs, std::uint8_t packedCount,
                                         std::uint64_t largestEntry) noexcept;

}  // namespace zum
