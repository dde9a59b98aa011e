#pragma once
// The decoder's one call with memory at both ends, for the tests, the
// fuzzers and the benchmark. Header only, so that each links it as it is.

#include <cstdint>
#include <span>

#include "base/byte_stream.h"
#include "base/outcome.h"
#include "base/shell.h"
#include "codec/decoder.h"

namespace zum::testing {

// Expands the streamSize bytes at stream into writer, which the caller may
// give room beforehand (then its growth is not timed). A writer that could
// not grow is want of memory.
inline Outcome expandInMemory(const std::uint8_t* stream, std::uint32_t streamSize, MemoryWriter& writer,
                              std::uint32_t& expandedSize, StatusPanel status = {},
                              const char* title = nullptr) noexcept {
    MemoryReader reader{std::span<const std::uint8_t>(stream, streamSize)};
    const Outcome outcome = expandFrom(sourceOf(reader), streamSize, sinkOf(writer), expandedSize, status, title);
    if (outcome.ok() && writer.failed) return failed(Fault::outOfMemory);
    return outcome;
}

}  // namespace zum::testing
