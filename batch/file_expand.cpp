#include "batch/file_expand.h"

#include "base/file_io.h"
#include "base/path.h"
#include "codec/decoder.h"

namespace zum {

Outcome expandFileTo(const char* path, ByteSink sink, std::uint32_t& expandedSize, StatusPanel status) noexcept {
    FilePtr file;
    FileLength measured;
    if (const Outcome opened = openMeasured(path, file, measured); !opened.ok()) return opened;
    const std::uint64_t length = measured.bytes;
    FileReader reader{file.get(), length};
    const char* title = afterLastSeparator(path).data();
    return expandFrom(sourceOf(reader), length, sink, expandedSize, status, title);
}

}  // namespace zum
