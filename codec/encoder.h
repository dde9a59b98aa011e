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
// then packedSize is left unchanged, nothing is painted, and error (when
// given) is set to the errno of the call that failed (ENOMEM for memory).
[[nodiscard]] HeapBytes compressFile(const char* path, std::uint32_t& packedSize, StatusPanel status,
                                     int* error = nullptr) noexcept;

// Codes bytes already in memory into a ZUM stream, exactly packedSize bytes
// long. When progress is non-null, showProgress is called on it before every
// group (the caller owns the pass). Null when memory cannot be had.
[[nodiscard]] HeapBytes compressBytes(std::span<const std::uint8_t> input, std::uint32_t& packedSize,
                                      StatusPanel* progress = nullptr) noexcept;

}  // namespace zum
