#include "archive/pack_writer.h"

#include <cassert>
#include <cerrno>
#include <string>

#include "base/file_io.h"
#include "base/notice_texts.h"
#include "base/path.h"
#include "base/shell.h"

namespace zum {
namespace {

// The archive ends a name at its first LF, so a name cannot hold one. Only a
// POSIX file name can; it is written with each LF as "_" so that the headers
// and data after it stay where the format puts them.
std::string entryName(std::string_view name) {
    std::string out(name);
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

void writeToPack(void* context, const std::uint8_t* data, std::uint32_t size) noexcept {
    auto& out = *static_cast<EntryOutput*>(context);
    addToCheck(out.check, data, size);
    if (!out.failed && !writeAll(out.file, std::span<const std::uint8_t>(data, size))) {
        out.failed = true;
        out.errorNumber = errno;
    }
}

void rewriteNothing(void*, const std::uint8_t*, std::uint32_t) noexcept {}

// The errno the pack's notice shows for a stream that could not be had.
int reasonOf(const Outcome& outcome) noexcept {
    switch (outcome.fault) {
        case Fault::system: return outcome.errorNumber;
        case Fault::outOfMemory: return ENOMEM;
        case Fault::tooLarge: return EFBIG;
        case Fault::changedSinceCompressed: return kErrorChangedSinceCompressed;
        default: return EIO;
    }
}

// Count, headers, then each entry's stream from streams. False, with errno
// set, when a write failed or a stream could not be had.
bool writeEntries(std::FILE* file, std::span<const PackItem> items, PackStreams streams) {
    const auto count = static_cast<std::uint8_t>(items.size());
    bool ok = writeAll(file, std::span<const std::uint8_t>(&count, 1));
    std::uint64_t at = 1;
    for (const PackItem& item : items) {
        if (!ok) break;
        const std::string name = entryName(item.name);
        std::uint8_t tail[5] = {'\n'};
        storeBE32(tail + 1, static_cast<std::uint32_t>(item.length));
        ok = writeAll(file, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(name.data()),
                                                          name.size())) &&
             writeAll(file, tail);
        at += name.size() + sizeof tail;
    }
    // After a failed write (a full disk) no stream is asked for.
    for (std::uint32_t i = 0; ok && i < items.size(); ++i) {
        EntryOutput out;
        out.file = file;
        out.start = at;
        const Outcome written = streams.write(streams.context, i, out);
        if (!written.ok()) {
            errno = reasonOf(written);
            return false;
        }
        if (out.failed) {
            errno = out.errorNumber;
            return false;
        }
        at += items[i].length;
    }
    return ok;
}

}  // namespace

ByteSink sinkOf(EntryOutput& out) noexcept { return ByteSink{&out, writeToPack, rewriteNothing}; }

Outcome restartEntry(EntryOutput& out) noexcept {
    if (!seekFile(out.file, out.start)) return systemFailed(errno);
    out.check = StreamCheck{};
    return succeeded();
}


void writePack(std::string_view resultDir, std::span<const PackItem> items, PackStreams streams,
               StatusPanel status) noexcept {
    writePackWithLimit(resultDir, items, streams, status, kLargestPackEntry);
}

void writePackWithLimit(std::string_view resultDir, std::span<const PackItem> items, PackStreams streams,
                        StatusPanel status, std::uint64_t largestEntry) noexcept {
    assert(!items.empty() && items.size() <= 255 && "the count byte must equal the number of headers");
    const std::string path = joinPath(resultDir, "pack.zub");

    status.beginPass();
    status.showTitle("Now Packing");
    bool fits = true;
    for (const PackItem& item : items) fits = fits && item.length <= largestEntry;
    bool written = false;
    if (!fits) {
        // Not even created: a size that wraps would misplace every entry after it.
        errno = EFBIG;
    } else if (OutputFile pack = createForWriting(path.c_str()); pack.file) {
        const bool ok = writeEntries(pack.file.get(), items, streams);
        // A failed write or close removes the partial archive.
        written = finishWriting(pack, path.c_str(), ok);
    }
    if (!written) {
        NoticeSubject about;
        about.path = path;
        about.error = errno;
        Notice(kNoticePackWriteFailed, kCaptionPackWriteFailed, about);
    }
    // Twelve characters: the blanks cover "Now Packing".
    status.showTitle("END         ");
    status.endPass();
}

}  // namespace zum
