#pragma once
// The pack of a drop: its entries are the streams of the compressed jobs.

#include <cstdint>
#include <span>
#include <string_view>

#include "archive/pack_writer.h"
#include "base/shell.h"
#include "batch/drop_job.h"

namespace zum {

// writePack in a pass of its own, "Now Packing" to "END", with the pack's
// notice between the two when it cannot be written.
void writePackShown(std::string_view resultDir, std::span<const PackItem> items, PackStreams streams,
                    StatusPanel status, std::uint64_t largestEntry = kLargestPackEntry) noexcept;

// Writes resultDir/pack.zub from the jobs that hold a stream (streamed), in
// table order; packedCount is their number (1 to 255). Each stream is
// copied back from the job's ".zum" file when that file still holds it
// (same length and check), else coded again from its source; a source whose
// stream changed since gives no pack (Fault::changedSinceCompressed). The
// jobs hold no stream afterwards, whether or not the pack was written.
// Shown as writePackShown; largestEntry stands in for kLargestPackEntry in
// tests.
void packJobs(std::string_view resultDir, std::span<DropJob> jobs, std::uint8_t packedCount, StatusPanel status,
              std::uint64_t largestEntry = kLargestPackEntry) noexcept;

}  // namespace zum
