#include "batch/file_expand.h"

#include <cerrno>

#include "base/file_io.h"
#include "base/path.h"
#include "codec/decoder.h"

namespace zum {

Outcome expandFileTo(const char* path, ByteSink sink, std::uint32_t& expandedSize, StatusPanel status) noexcept {
    // errno is read at the failing call, before any cleanup runs.
    FilePtr file = openForReading(path);
    if (!file) return systemFailed(errno);
    std::uint64_t length = 0;
    if (!measureFile(path, length)) return systemFailed(errno);
    FileReader reader{file.get(), length};
    const char* title = afterLastSeparator(path).data();
    const Outcome outcome = expandFrom(sourceOf(reader), length, sink, expandedSize, status, title);
    if (outcome.fault == Fault::readFailed) return systemFailed(reader.error);
    return outcome;
}

}  // namespace zum
