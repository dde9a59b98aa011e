#include "archive/pack_writer.h"

#include <cassert>
#include <cerrno>
#include <string>
#include <utility>

#include "base/file_io.h"
#include "base/notice_texts.h"
#include "base/path.h"

namespace zum {
namespace {

// The archive ends a name at its first LF, so a name cannot hold one. Only a
// POSIX file name can; it is written with each LF as "_" so that the headers
// and data after it stay where the format puts them.
std::string entryName(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        if (c == '\n') c = '_';
    }
    return out;
}

void storeBE32(std::uint8_t* out, std::uint32_t value) noexcept {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

// Count, headers, then the data in a second loop over the same jobs, each
// stream freed as soon as it is written. False when a write failed; the
// streams are freed all the same.
bool writeEntries(std::FILE* file, std::span<DropJob> jobs, std::uint8_t packedCount) {
    bool ok = writeAll(file, std::span<const std::uint8_t>(&packedCount, 1));
    for (const DropJob& job : jobs) {
        if (!job.packed || !ok) continue;
        const std::string name = entryName(job.name);
        std::uint8_t tail[5] = {'\n'};
        storeBE32(tail + 1, job.packedSize);
        ok = writeAll(file, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(name.data()),
                                                          name.size())) &&
             writeAll(file, tail);
    }
    for (DropJob& job : jobs) {
        if (!job.packed) continue;
        // After a failed write (a full disk) the rest is only freed.
        if (ok) ok = writeAll(file, std::span<const std::uint8_t>(job.packed.get(), job.packedSize));
        job.packed.reset();
    }
    return ok;
}

void releaseStreams(std::span<DropJob> jobs) noexcept {
    for (DropJob& job : jobs) job.packed.reset();
}

}  // namespace

void writePack(std::string_view resultDir, std::span<DropJob> jobs, std::uint8_t packedCount,
               StatusPanel status) noexcept {
#ifndef NDEBUG
    std::uint32_t holding = 0;
    for (const DropJob& job : jobs) holding += job.packed ? 1u : 0u;
    assert(holding == packedCount && "the count byte must equal the number of headers");
#endif
    const std::string path = joinPath(resultDir, "pack.zub");

    status.beginPass();
    status.showTitle("Now Packing");
    bool written = false;
    if (FilePtr file = createForWriting(path.c_str())) {
        const bool ok = writeEntries(file.get(), jobs, packedCount);
        // A failed write or close removes the partial archive.
        written = finishWriting(std::move(file), path.c_str(), ok);
    }
    if (!written) {
        NoticeSubject about;
        about.path = path;
        about.error = errno;
        Notice(kNoticePackWriteFailed, kCaptionPackWriteFailed, about);
    }
    releaseStreams(jobs);
    // Twelve characters: the blanks cover "Now Packing".
    status.showTitle("END         ");
    status.endPass();
}

}  // namespace zum
