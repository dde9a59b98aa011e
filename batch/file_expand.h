#pragma once
// A ".zum" file expanded into a sink: the file measured and opened here, the
// bytes decoded by the codec.

#include <cstdint>

#include "base/byte_stream.h"
#include "base/file_io.h"
#include "base/outcome.h"
#include "base/shell.h"

namespace zum {

// expandFrom on the ".zum" file at path, of any length, titled with its base
// name: the bytes measured, none added later. A file that cannot be opened,
// measured or read is a system fault with its errno; the others are the
// decoder's.
[[nodiscard]] Outcome expandFileTo(const char* path, ByteSink sink, std::uint32_t& expandedSize,
                                   StatusPanel status) noexcept;

}  // namespace zum
