#include "batch/file_expand.h"

#include "base/file_io.h"
#include "base/path.h"
#include "codec/decoder.h"

namespace zum {

Outcome expandFileTo(const char* path, ByteSink sink, std::uint32_t& expandedSize, StatusPanel status) noexcept {
    // In this order, as ever: opened, then measured.
    FilePtr file;
    if (const Outcome opened = openForReading(path, file); !opened.ok()) return opened;
    FileLength length;
    if (const Outcome measured = measureFile(path, length); !measured.ok()) return measured;
    FileReader reader{file.get(), length.bytes};
    const char* title = afterLastSeparator(path).data();
    const Outcome outcome = expandFrom(sourceOf(reader), length.bytes, sink, expandedSize, status, title);
    return outcome.fault == Fault::readFailed ? reader.why : outcome;
}

}  // namespace zum
