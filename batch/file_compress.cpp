#include "batch/file_compress.h"

#include "base/file_io.h"
#include "base/path.h"

namespace zum {

Outcome compressFileTo(EncoderContext& context, const char* path, ByteSink sink, std::uint64_t& streamLength,
                       StatusPanel* status) noexcept {
    FilePtr file;
    FileLength measured;
    if (const Outcome why = openMeasured(path, file, measured); !why.ok()) return why;
    if (measured.bytes > kLargestInput) return failed(Fault::tooLarge);
    // A file that measures 0 bytes may still give some (those in /proc do):
    // it is read to its end, and the stream declares what was read.
    const bool toItsEnd = measured.bytes == 0 && measured.regular;
    const std::uint32_t n = toItsEnd ? kLargestInput : static_cast<std::uint32_t>(measured.bytes);
    FileReader reader{file.get(), n};
    // The base name ends where path ends, so it is a string of its own.
    const char* title = afterLastSeparator(path).data();
    const Outcome coded = compressStream(context, sourceOf(reader), n, sink, streamLength, status, title, toItsEnd);
    if (!coded.ok()) return coded;
    // Read to its end, it gave more than a length field can declare.
    std::uint8_t more = 0;
    Outcome readMore;
    if (toItsEnd && reader.left == 0 && readUpTo(file.get(), &more, 1, readMore) == 1) {
        return failed(Fault::tooLarge);
    }
    return succeeded();
}

}  // namespace zum
