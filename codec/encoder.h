#pragma once
// The ZUM encoder.

#include <cstdint>
#include <span>

#include "base/heap_bytes.h"
#include "base/shell.h"

namespace zum {

// Reads the file at path whole and returns its ZUM stream, exactly packedSize
// bytes long; paints the file's base name, the progress and "END" in one pass
// of status. Null when the file cannot be measured, read or held in memory;
// then packedSize is left unchanged (and nothing is painted, unless it was
// the threads' memory that failed). threads is how many workers may code it
// (0: one per processor, 1: this thread alone); the stream is the same.
[[nodiscard]] HeapBytes compressFile(const char* path, std::uint32_t& packedSize, StatusPanel status,
                                     std::uint32_t threads = 1) noexcept;

// Codes bytes already in memory into a ZUM stream, exactly packedSize bytes
// long. When progress is non-null, showProgress is called on it before every
// group (the caller owns the pass). Null when memory cannot be had. threads
// as for compressFile.
[[nodiscard]] HeapBytes compressBytes(std::span<const std::uint8_t> input, std::uint32_t& packedSize,
                                      StatusPanel* progress = nullptr, std::uint32_t threads = 1) noexcept;

}  // namespace zum
