#pragma once
// A file compressed into a sink: the file's side of the encoder's one call.

#include <cstdint>

#include "base/byte_stream.h"
#include "base/outcome.h"
#include "base/shell.h"
#include "codec/encoder.h"

namespace zum {

// Opens and measures the file at path (openMeasured) and codes it into sink with compressStream and
// context's threads and memory, painting its base name, the progress and
// "END": at most the length measured, or, for a file that measures 0 bytes,
// every byte it gives up to kLargestInput. Fails when the file cannot be
// opened, measured or read (Fault::system, with the failed call's errno), is
// longer than kLargestInput (Fault::tooLarge), or memory cannot be had
// (Fault::outOfMemory); then sink may hold a partial stream, which the
// caller discards.
[[nodiscard]] Outcome compressFileTo(EncoderContext& context, const char* path, ByteSink sink,
                                     std::uint64_t& streamLength, StatusPanel* status) noexcept;

}  // namespace zum
