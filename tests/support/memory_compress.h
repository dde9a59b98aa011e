#pragma once
// The encoder's one call over bytes in memory, for the tests, the fuzzers and
// the benchmark, which compare whole streams. No test library: the fuzzers
// and the benchmark link it too.

#include <cstdint>
#include <span>

#include "base/byte_stream.h"
#include "base/heap_bytes.h"
#include "base/outcome.h"
#include "base/shell.h"
#include "codec/encoder.h"
#include "codec/parallel_encoder.h"

namespace zum {

// The stream of input, exactly packedSize bytes long, coded with context:
// the output, with room for the stream's bound, is taken first, then the
// stream coded into it and the buffer shrunk to it (a shrink that fails
// leaves the larger buffer, which holds the same stream). When progress is
// set, showProgress is called on it before every group (the caller owns the
// pass). Null, packedSize as it was, when memory cannot be had.
[[nodiscard]] HeapBytes compressBytes(EncoderContext& context, std::span<const std::uint8_t> input,
                                      std::uint32_t& packedSize, StatusPanel* progress = nullptr) noexcept;
// The same with a context of its own on threads, taken after the output.
[[nodiscard]] HeapBytes compressBytes(std::span<const std::uint8_t> input, std::uint32_t& packedSize,
                                      StatusPanel* progress = nullptr, std::uint32_t threads = 1) noexcept;

// The one call with a context of its own on threads, its blocks blockSize
// bytes: outOfMemory also when the context cannot be had.
[[nodiscard]] Outcome compressWith(ByteSource source, std::uint32_t size, ByteSink sink, std::uint64_t& streamLength,
                                   StatusPanel* status, const char* title, std::uint32_t blockSize,
                                   std::uint32_t threads) noexcept;

// The threaded coder's path from from until its first position at or after
// to, as one stream of one block (parallel_encoder.h says what view must
// hold); to - from is at most the span coder was made for.
[[nodiscard]] bool codeInParallel(ParallelCoder& coder, std::span<const std::uint8_t> view, std::uint32_t base,
                                  std::uint32_t from, std::uint32_t to, ItemSink sink) noexcept;

// The same with a threaded coder made for the call on plan, then gone:
// false, with nothing handed to sink, when its memory cannot be had.
[[nodiscard]] bool codeInParallel(std::span<const std::uint8_t> view, std::uint32_t base, std::uint32_t from,
                                  std::uint32_t to, ParallelPlan plan, ItemSink sink) noexcept;

}  // namespace zum
