#include "batch/examine.h"

#include <string>

#include "archive/archive_extractor.h"
#include "archive/archive_reader.h"
#include "base/file_io.h"
#include "base/outcome.h"
#include "base/path.h"
#include "batch/drop_batch.h"
#include "batch/file_expand.h"
#include "batch/notices.h"
#include "batch/restored_name.h"
#include "codec/decoder.h"
#include "codec/stream_format.h"

namespace zum {
namespace {

// ---- A ".zum" file ----

// The first bytes the decoder hands out, which a restore names its file
// from; once they are in, the source ends, so the decode stops within one
// more read.
struct FirstBytes {
    FileReader reader;
    bool in = false;
    std::uint32_t size = 0;
    std::uint8_t bytes[kSniffedBytes] = {};
};

std::uint32_t readUntilFirstBytes(void* context, std::uint8_t* out, std::uint32_t size, Outcome& why) noexcept {
    auto& first = *static_cast<FirstBytes*>(context);
    if (first.in) return 0;
    return sourceOf(first.reader).read(&first.reader, out, size, why);
}

void keepFirstBytes(void* context, const std::uint8_t* data, std::uint32_t size) noexcept {
    auto& first = *static_cast<FirstBytes*>(context);
    if (first.in) return;
    first.in = true;
    first.size = size < kSniffedBytes ? size : kSniffedBytes;
    for (std::uint32_t i = 0; i < first.size; ++i) first.bytes[i] = data[i];
}

void keepNothing(void*, const std::uint8_t*, std::uint32_t) noexcept {}

void listStream(const char* path, ListingSink sink, StatusPanel status) {
    FilePtr file;
    FileLength measured;
    if (const Outcome why = openMeasured(path, file, measured); !why.ok()) {
        noticeAbout(NoticeId::expandFailed, path, why);
        return;
    }
    const std::uint64_t length = measured.bytes;
    FirstBytes first;
    first.reader = FileReader{file.get(), length};
    std::uint32_t original = 0;
    const Outcome outcome = expandFrom(ByteSource{&first, readUntilFirstBytes}, length,
                                       ByteSink{&first, keepFirstBytes, keepNothing}, original, status, nullptr);
    // Once the first bytes are in, the decode ends early on purpose.
    if (!first.in) {
        noticeAbout(NoticeId::expandFailed, path, outcome);
        return;
    }
    std::string restored(baseName(path));
    applySniffedExtension(restored, first.bytes, first.size);
    ListedLine line;
    line.kind = ListedKind::stream;
    line.name = path;
    line.stored = length;
    line.original = original;
    line.sized = true;
    line.restoredAs = restored;
    sink.line(sink.context, line);
}

bool testStream(const char* path, StatusPanel status) {
    std::uint32_t original = 0;
    const Outcome outcome = expandFileTo(path, discardingSink(), original, status);
    if (!outcome.ok()) noticeAbout(NoticeId::expandFailed, path, outcome);
    return outcome.ok();
}

// ---- A ".zub" archive ----

// The archive opened and its headers read. False, with the notice a drop
// gives, when it cannot be measured, held, opened or read, or its headers do
// not fit in it.
bool openListed(const char* path, OpenedArchive& archive, EntryTable& table) noexcept {
    const ExtractOutcome opened = openEntryTable(path, archive, table);
    if (!opened.why.ok()) noticeAbout(noticeOf(opened.step), path, opened.why);
    return opened.why.ok();
}

// The length field of the stream at at, when the stream is long enough to
// hold a header and lies within the archive; false, with reader.why set,
// when the seek or the read fails.
bool readLengthField(ArchiveReader& reader, const ArchiveEntry& entry, std::uint64_t at, ListedLine& line) {
    line.sized = false;
    if (entry.size < kHeaderSize || at + entry.size > reader.length) return true;
    if (!skipTo(reader, at)) return false;
    std::uint8_t field[4];
    for (std::uint8_t& b : field) {
        if (!readByte(reader, b)) return reader.why.ok();
    }
    line.original = lengthFieldOf(field);
    line.sized = true;
    return true;
}

void listArchive(const char* path, ListingSink sink) {
    OpenedArchive archive;
    EntryTable table;
    if (!openListed(path, archive, table)) return;
    ListedLine total;
    total.kind = ListedKind::archive;
    total.name = path;
    total.entries = static_cast<std::uint32_t>(table.entries.size());
    total.sized = true;
    // 64 bits: 255 sizes of up to 4 GiB each cannot wrap the position.
    std::uint64_t at = table.dataAt;
    for (const ArchiveEntry& entry : table.entries) {
        ListedLine line;
        line.name = entry.name;
        line.stored = entry.size;
        if (!readLengthField(archive.reader, entry, at, line)) {
            noticeAbout(noticeOf(ExtractStep::read), path, archive.reader.why);
            return;
        }
        sink.line(sink.context, line);
        // A drop does not expand data that runs past the end.
        if (at + entry.size > archive.reader.length) {
            noticeAbout(noticeOf(ExtractStep::expand), path, failed(Fault::brokenArchive), entry.name);
        }
        total.stored += line.stored;
        total.original += line.original;
        total.sized = total.sized && line.sized;
        at += entry.size;
    }
    sink.line(sink.context, total);
}

}  // namespace

void listPath(const char* path, ListingSink sink, StatusPanel status) noexcept {
    switch (pathKindOf(path)) {
        case PathKind::stream: listStream(path, sink, status); return;
        case PathKind::archive: listArchive(path, sink); return;
        case PathKind::other: break;
    }
    // Not read: a drop would compress it, and shows a notice only when it
    // cannot even be opened and measured, as the drop opens it.
    FilePtr file;
    FileLength measured;
    if (const Outcome why = openMeasured(path, file, measured); !why.ok())
        noticeAbout(NoticeId::compressFailed, path, why);
}

bool testPath(const char* path, StatusPanel status) noexcept {
    switch (pathKindOf(path)) {
        case PathKind::stream: return testStream(path, status);
        case PathKind::archive: return extractDroppedArchive(path, {}, status, ExtractMode::nothing);
        case PathKind::other: break;
    }
    return false;
}

}  // namespace zum
