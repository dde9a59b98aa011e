#pragma once
// The decoder's one call with memory at both ends, for the tests, the
// fuzzers and the benchmark. Header only, so that each links it as it is.

#include <cstdint>
#include <span>

#include "base/byte_stream.h"
#include "base/outcome.h"
#include "base/shell.h"
#include "batch/write_behind.h"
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

// How a decoder's result reaches a memory writer: lent as the writer lends
// it, written without a lend, lent in blocks with every third lend refused
// (so that the decoder goes from its own window to rooms and back), or
// through a WriteBehind, as a restore writes.
enum class Lending { asTheWriterLends, never, rationed, writtenBehind };
inline constexpr Lending kLendings[] = {Lending::asTheWriterLends, Lending::never, Lending::rationed,
                                        Lending::writtenBehind};
inline const char* nameOf(Lending lending) noexcept {
    constexpr const char* kNames[] = {"as the writer lends", "never lent", "rationed lends", "written behind"};
    return kNames[static_cast<int>(lending)];
}

struct RationedLender {
    MemoryWriter* writer = nullptr;
    std::uint32_t lends = 0;
    static void write(void* context, const std::uint8_t* data, std::uint32_t size) noexcept {
        MemoryWriter& writer = *static_cast<RationedLender*>(context)->writer;
        sinkOf(writer).write(&writer, data, size);
    }
    static std::uint8_t* lend(void* context, std::uint32_t size) noexcept {
        auto& self = *static_cast<RationedLender*>(context);
        if (size > (1u << 18) || ++self.lends % 3 == 0) return nullptr;
        return sinkOf(*self.writer).lend(self.writer, size);
    }
};

// decoder_detail::expandFrom into writer through lending (positionLimit as
// there); a writer that could not grow is want of memory.
inline Outcome expandLending(ByteSource source, std::uint64_t streamSize, MemoryWriter& writer, Lending lending,
                             std::uint32_t& expandedSize, StatusPanel status = {},
                             std::uint32_t positionLimit = decoder_detail::kPositionLimit) noexcept {
    ByteSink sink = sinkOf(writer);
    RationedLender rationed{&writer};
    WriteBehind behind;
    if (lending == Lending::never) sink.lend = nullptr;
    if (lending == Lending::rationed) sink = ByteSink{&rationed, RationedLender::write, nullptr, RationedLender::lend};
    if (lending == Lending::writtenBehind) {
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
