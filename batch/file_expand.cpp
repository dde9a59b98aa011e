/*
 * Feeds a file on disk to the streaming decoder: the opened handle and its measured length become
 * the byte source, and the decoded bytes go to the caller's sink.
 */
#include "batch/file_expand.h"

#include "base/file_io.h"
#include "base/path.h"
#include "codec/decoder.h"

namespace zum {

Outcome openStreamFile(const char* path, FilePtr& file, std::uint64_t& length) noexcept {
    if (const Outcome opened = openForReading(path, file); !opened.ok()) return opened;
    FileLength measured;
    if (const Outcome why = measureFile(path, measured); !why.ok()) return why;
    // Set only on success; when measuring fails, file is already open and stays with the caller.
    length = measured.bytes;
    return succeeded();
}

Outcome expandFileTo(const char* path, ByteSink sink, std::uint32_t& expandedSize, StatusPanel status) noexcept {
    FilePtr file;
    std::uint64_t length = 0;
    if (const Outcome opened = openStreamFile(path, file, length); !opened.ok()) return opened;
    FileReader reader{file.get(), length};
    const char* title = afterLastSeparator(path).data();
    const Outcome outcome = expandFrom(sourceOf(reader), length, sink, expandedSize, status, title);
    // The decoder's outcome says only that a read failed; the system's reason is in reader.
    return outcome.fault == Fault::readFailed ? reader.why : outcome;
}

}  // namespace zum
