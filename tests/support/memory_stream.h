#pragma once
// Bytes in memory as a source and a heap buffer as a sink: what the tests,
// the fuzz targets and the benchmark put in place of files.

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/byte_stream.h"
#include "base/heap_bytes.h"

namespace zum {

// Bytes in memory as a source.
struct MemoryReader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};
[[nodiscard]] ByteSource sourceOf(MemoryReader& reader) noexcept;

// A heap buffer as a sink, grown through the allocation seam; a failed
// growth sets failed and drops the rest.
struct MemoryWriter {
    HeapBytes bytes;
    std::uint32_t size = 0;
    std::uint32_t capacity = 0;
    bool failed = false;
};
[[nodiscard]] ByteSink sinkOf(MemoryWriter& writer) noexcept;

}  // namespace zum
