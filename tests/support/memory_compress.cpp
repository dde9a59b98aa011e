#include "tests/support/memory_compress.h"

#include <utility>

#include "codec/stream_format.h"
#include "tests/support/memory_stream.h"

namespace zum {

namespace {

// The room for input's stream: null when its bound passes 32 bits or the
// memory cannot be had.
HeapBytes outputFor(std::span<const std::uint8_t> input, std::uint32_t& bound) noexcept {
    // The size is checked before the cast, which would otherwise drop the high bits of a larger
    // one.
    if (input.size() > kLargestInput || !streamBound(static_cast<std::uint32_t>(input.size()), bound)) return nullptr;
    return allocateBytes(bound);
}

// Takes ownership of out, which must have room for bound bytes. On failure the buffer goes with
// the local writer, and packedSize keeps its value.
HeapBytes codeInto(EncoderContext& context, std::span<const std::uint8_t> input, HeapBytes out, std::uint32_t bound,
                   std::uint32_t& packedSize, StatusPanel* progress) noexcept {
    MemoryWriter writer;
    writer.bytes = std::move(out);
    writer.capacity = bound;
    MemoryReader reader{input};
    std::uint64_t length = 0;
    const Outcome coded = compressStream(context, sourceOf(reader), static_cast<std::uint32_t>(input.size()),
                                         sinkOf(writer), length, progress);
    // A sink's write returns nothing, so a writer that failed must be asked separately even when
    // the outcome is ok.
    if (!coded.ok() || writer.failed) return nullptr;
    (void)resizeBytes(writer.bytes, writer.size);
    packedSize = writer.size;
    return std::move(writer.bytes);
}

}  // namespace

HeapBytes compressBytes(EncoderContext& context, std::span<const std::uint8_t> input, std::uint32_t& packedSize,
                        StatusPanel* progress) noexcept {
    std::uint32_t bound = 0;
    HeapBytes out = outputFor(input, bound);
    if (!out) return nullptr;
    return codeInto(context, input, std::move(out), bound, packedSize, progress);
}

HeapBytes compressBytes(std::span<const std::uint8_t> input, std::uint32_t& packedSize, StatusPanel* progress,
                        std::uint32_t threads) noexcept {
    std::uint32_t bound = 0;
    HeapBytes out = outputFor(input, bound);
    // Returns before a context is made, so a refused output costs no encoder memory or threads.
    if (!out) return nullptr;
    EncoderContextPtr context = createEncoderContext(threads);
    if (!context) return nullptr;
    return codeInto(*context, input, std::move(out), bound, packedSize, progress);
}

Outcome compressWith(ByteSource source, std::uint32_t size, ByteSink sink, std::uint64_t& streamLength,
                     StatusPanel* status, const char* title, std::uint32_t blockSize, std::uint32_t threads) noexcept {
    EncoderContextPtr context = createEncoderContext(threads);
    if (!context) return failed(Fault::outOfMemory);
    // Set before coding starts, on a context made for this call, so the block size affects no
    // other stream.
    encoder_detail::setBlockSize(*context, blockSize);
    return compressStream(*context, source, size, sink, streamLength, status, title);
}

bool codeInParallel(ParallelCoder& coder, std::span<const std::uint8_t> view, std::uint32_t base, std::uint32_t from,
                    std::uint32_t to, ItemSink sink) noexcept {
    if (to <= from) return true;
    startParallelStream(coder, from, sink, to);
    addParallelBlock(coder, view, base, from, to);
    finishParallelStream(coder);
    return true;
}

bool codeInParallel(std::span<const std::uint8_t> view, std::uint32_t base, std::uint32_t from, std::uint32_t to,
                    ParallelPlan plan, ItemSink sink) noexcept {
    // Tested before the subtraction below, which is unsigned: from 5 and to 3 would ask for a span
    // of 4294967294.
    if (to <= from) return true;
    // Everything is taken here, on the calling thread, before any worker
    // starts: a failure then leaves nothing running and nothing handed on.
    ParallelCoderPtr coder = createParallelCoder(plan, to - from);
    if (!coder) return false;
    return codeInParallel(*coder, view, base, from, to, sink);
}

}  // namespace zum
