#pragma once
// What the forms that give the whole stream in memory share.

#include <cstdint>

#include "base/heap_bytes.h"

namespace zum {

// Hands over out shrunk to its stream. A shrink that fails leaves the larger
// buffer, which holds the same good stream.
[[nodiscard]] HeapBytes finish(HeapBytes out, std::uint32_t length, std::uint32_t& packedSize) noexcept;

}  // namespace zum
