#pragma once
// The decoder's one call with memory at both ends, for the tests, the
// fuzzers and the benchmark. Header only, so that each links it as it is.

#include <cstdint>
#include <span>

#include "archive/write_behind.h"
#include "base/byte_stream.h"
#include "base/outcome.h"
#include "base/shell.h"
#include "codec/decoder.h"
#include "tests/support/memory_stream.h"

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

// How a decoder's result reaches a memory writer: written to it, or through
// a WriteBehind, as a restore writes.
enum class SinkForm { direct, writtenBehind };
inline constexpr SinkForm kSinkForms[] = {SinkForm::direct, SinkForm::writtenBehind};
inline const char* nameOf(SinkForm form) noexcept {
    constexpr const char* kNames[] = {"written directly", "written behind"};
    return kNames[static_cast<int>(form)];
}

// decoder_detail::expandFrom into writer in the given form (positionLimit
// as there); a writer that could not grow is want of memory.
inline Outcome expandThrough(ByteSource source, std::uint64_t streamSize, MemoryWriter& writer, SinkForm form,
                             std::uint32_t& expandedSize, StatusPanel status = {},
                             std::uint32_t positionLimit = decoder_detail::kPositionLimit) noexcept {
    ByteSink sink = sinkOf(writer);
    WriteBehind behind;
    if (form == SinkForm::writtenBehind) {
        startWriteBehind(behind, sink);
        sink = sinkOf(behind);
    }
    const Outcome outcome =
        decoder_detail::expandFrom(source, streamSize, sink, expandedSize, status, nullptr, positionLimit);
    finishWriteBehind(behind);
    if (outcome.ok() && writer.failed) return failed(Fault::outOfMemory);
    return outcome;
}

}  // namespace zum::testing
