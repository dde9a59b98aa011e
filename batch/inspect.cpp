#include "batch/inspect.h"

#include <cerrno>
#include <memory>
#include <span>
#include <string>

#include "archive/archive_reader.h"
#include "base/file_io.h"
#include "base/heap_bytes.h"
#include "base/notice_texts.h"
#include "base/outcome.h"
#include "base/path.h"
#include "base/tuning.h"
#include "batch/drop_batch.h"
#include "batch/restored_name.h"
#include "codec/decoder.h"
#include "codec/stream_format.h"

namespace zum {
namespace {

void noticeAbout(const char* text, const char* path, int error, std::string_view entry = {}) {
    NoticeSubject about;
    about.path = path;
    about.entry = entry;
    about.error = error;
    Notice(text, kCaptionError, about);
}

// The one call of the streaming decoder here, its reason as an outcome.
Outcome decode(ByteSource source, std::uint64_t streamSize, ByteSink sink, std::uint32_t& expandedSize,
               StatusPanel status, const char* title) noexcept {
    return expandFrom(source, streamSize, sink, expandedSize, status, title);
}

// The reason a drop shows for a stream that did not decode; readError is the
// source's own.
int reasonOf(Outcome outcome, int readError) noexcept {
    if (outcome.fault == Fault::readFailed) return readError;
    return outcome.fault == Fault::outOfMemory ? ENOMEM : kErrorBrokenStream;
}

// ---- A ".zum" file ----

struct OpenStream {
    FilePtr file;
    std::uint64_t length = 0;
};

// False, with the drop's notice, when the file cannot be opened or measured.
bool openStream(const char* path, OpenStream& stream) noexcept {
    // In the drop's order: opened, then measured.
    stream.file = openForReading(path);
    if (stream.file && measureFile(path, stream.length)) return true;
    noticeAbout(kNoticeExpandFailed, path, errno);
    return false;
}

// The first bytes the decoder hands out, which a restore names its file
// from; once they are in, the source ends, so the decode stops within one
// more read.
struct FirstBytes {
    FileReader reader;
    bool in = false;
    std::uint32_t size = 0;
    std::uint8_t bytes[kSniffedBytes] = {};
};

std::uint32_t readUntilFirstBytes(void* context, std::uint8_t* out, std::uint32_t size, bool& failed) noexcept {
    auto& first = *static_cast<FirstBytes*>(context);
    if (first.in) return 0;
    return sourceOf(first.reader).read(&first.reader, out, size, failed);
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
    OpenStream stream;
    if (!openStream(path, stream)) return;
    FirstBytes first;
    first.reader = FileReader{stream.file.get(), stream.length};
    std::uint32_t original = 0;
    const Outcome outcome = decode(ByteSource{&first, readUntilFirstBytes}, stream.length,
                                   ByteSink{&first, keepFirstBytes, keepNothing}, original, status, nullptr);
    // Once the first bytes are in, the decode ends early on purpose.
    if (!first.in) {
        noticeAbout(kNoticeExpandFailed, path, reasonOf(outcome, first.reader.error));
        return;
    }
    std::string restored(baseName(path));
    applySniffedExtension(restored, first.bytes, first.size);
    ListedLine line;
    line.kind = ListedKind::stream;
    line.name = path;
    line.stored = stream.length;
    line.original = original;
    line.sized = true;
    line.restoredAs = restored;
    sink.line(sink.context, line);
}

bool testStream(const char* path, StatusPanel status) {
    OpenStream stream;
    if (!openStream(path, stream)) return false;
    FileReader reader{stream.file.get(), stream.length};
    std::uint32_t original = 0;
    const Outcome outcome = decode(sourceOf(reader), stream.length, discardingSink(), original, status,
                                   afterLastSeparator(path).data());
    if (outcome.ok()) return true;
    noticeAbout(kNoticeExpandFailed, path, reasonOf(outcome, reader.error));
    return false;
}

// ---- A ".zub" archive ----

struct OpenArchive {
    FilePtr file;
    HeapBytes buffer;
    ArchiveReader reader;
    std::unique_ptr<ArchiveEntry[]> table;
    std::span<ArchiveEntry> entries;
    std::uint64_t dataAt = 0;  // the first entry's data
};

// Opens the archive and reads its headers. False, with the notice a drop
// gives, when it cannot be measured, held, opened or read, or its headers do
// not fit in it.
bool openArchive(const char* path, OpenArchive& archive) noexcept {
    std::uint64_t length = 0;
    if (!measureFile(path, length)) {
        noticeAbout(kNoticeArchiveOpenFailed, path, errno);
        return false;
    }
    archive.buffer = allocateBytes(kReadBuffer);
    if (!archive.buffer) {
        noticeAbout(kNoticeArchiveOpenFailed, path, ENOMEM);
        return false;
    }
    archive.file = openForReading(path);
    if (!archive.file) {
        noticeAbout(kNoticeArchiveOpenFailed, path, errno);
        return false;
    }
    ArchiveReader& reader = archive.reader;
    reader.file = archive.file.get();
    reader.buffer = archive.buffer.get();
    reader.length = length;
    std::uint8_t countByte = 0;
    const bool hasCount = readByte(reader, countByte);
    if (reader.failed) {
        noticeAbout(kNoticeArchiveOpenFailed, path, reader.error);
        return false;
    }
    const std::uint32_t count = hasCount ? countByte : 0;
    archive.table = allocateTable<ArchiveEntry>(count);
    if (!archive.table) {
        noticeAbout(kNoticeArchiveSplitFailed, path, ENOMEM);
        return false;
    }
    archive.entries = std::span<ArchiveEntry>(archive.table.get(), count);
    if (hasCount && readHeaders(reader, archive.entries, archive.dataAt)) return true;
    if (reader.failed) {
        noticeAbout(kNoticeArchiveOpenFailed, path, reader.error);
    } else {
        noticeAbout(kNoticeArchiveSplitFailed, path, kErrorBrokenArchive);
    }
    return false;
}

std::uint32_t loadLE32(const std::uint8_t* in) noexcept {
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

// The length field of the stream at at, when the stream is long enough to
// hold a header and lies within the archive; false, with reader.error set,
// when the seek or the read fails.
bool readLengthField(ArchiveReader& reader, const ArchiveEntry& entry, std::uint64_t at, ListedLine& line) {
    line.sized = false;
    if (entry.size < kHeaderSize || at + entry.size > reader.length) return true;
    if (!skipTo(reader, at)) return false;
    std::uint8_t field[4];
    for (std::uint8_t& b : field) {
        if (!readByte(reader, b)) return !reader.failed;
    }
    line.original = loadLE32(field);
    line.sized = true;
    return true;
}

void listArchive(const char* path, ListingSink sink) {
    OpenArchive archive;
    if (!openArchive(path, archive)) return;
    ListedLine total;
    total.kind = ListedKind::archive;
    total.name = path;
    total.entries = static_cast<std::uint32_t>(archive.entries.size());
    total.sized = true;
    // 64 bits: 255 sizes of up to 4 GiB each cannot wrap the position.
    std::uint64_t at = archive.dataAt;
    for (const ArchiveEntry& entry : archive.entries) {
        ListedLine line;
        line.name = entry.name;
        line.stored = entry.size;
        if (!readLengthField(archive.reader, entry, at, line)) {
            noticeAbout(kNoticeArchiveOpenFailed, path, archive.reader.error);
            return;
        }
        sink.line(sink.context, line);
        // A drop does not expand data that runs past the end.
        if (at + entry.size > archive.reader.length) {
            noticeAbout(kNoticeEntryExpandFailed, path, kErrorBrokenArchive, entry.name);
        }
        total.stored += line.stored;
        total.original += line.original;
        total.sized = total.sized && line.sized;
        at += entry.size;
    }
    sink.line(sink.context, total);
}

enum class EntryTest { whole, broken, readFailed };

// The drop's extractEntry with a sink that only counts: the same title,
// progress and notices, no file.
EntryTest testEntry(const char* path, const ArchiveEntry& entry, ArchiveReader& reader, std::uint64_t at,
                    StatusPanel status) {
    status.beginPass();
    status.showTitle(entry.name);
    status.endPass();
    if (at + entry.size > reader.length) {
        noticeAbout(kNoticeEntryExpandFailed, path, kErrorBrokenArchive, entry.name);
        return EntryTest::broken;
    }
    if (!skipTo(reader, at)) {
        noticeAbout(kNoticeArchiveOpenFailed, path, reader.error);
        return EntryTest::readFailed;
    }
    EntrySource source{&reader, entry.size};
    std::uint32_t original = 0;
    const Outcome outcome = decode(sourceOf(source), entry.size, discardingSink(), original, status, nullptr);
    if (outcome.fault == Fault::readFailed) {
        noticeAbout(kNoticeArchiveOpenFailed, path, reader.error);
        return EntryTest::readFailed;
    }
    if (!outcome.ok()) {
        noticeAbout(kNoticeEntryExpandFailed, path, reasonOf(outcome, 0), entry.name);
        return EntryTest::broken;
    }
    // Whole, but no file can have its name: the drop's notice after the decode.
    if (entry.tooLong) {
        noticeAbout(kNoticeEntryWriteFailed, path, ENAMETOOLONG, entry.name);
        return EntryTest::broken;
    }
    return EntryTest::whole;
}

bool testArchive(const char* path, StatusPanel status) {
    OpenArchive archive;
    if (!openArchive(path, archive)) return false;
    bool whole = true;
    std::uint64_t at = archive.dataAt;
    for (const ArchiveEntry& entry : archive.entries) {
        if (!entry.plain) {
            // A drop never expands it, and says so.
            noticeAbout(kNoticeEntryWriteFailed, path, kErrorUnsafeName, entry.name);
            whole = false;
        } else {
            const EntryTest result = testEntry(path, entry, archive.reader, at, status);
            if (result == EntryTest::readFailed) return false;
            whole = whole && result == EntryTest::whole;
        }
        at += entry.size;
    }
    return whole;
}

}  // namespace

PathKind pathKindOf(std::string_view path) noexcept {
    if (path.find(".zum") != std::string_view::npos) return PathKind::stream;
    if (path.find(".zub") != std::string_view::npos) return PathKind::archive;
    return PathKind::other;
}

void listPath(const char* path, ListingSink sink, StatusPanel status) noexcept {
    switch (pathKindOf(path)) {
        case PathKind::stream: listStream(path, sink, status); return;
        case PathKind::archive: listArchive(path, sink); return;
        case PathKind::other: break;
    }
    // Not opened further: a drop would compress it, and shows a notice only
    // when it cannot even be measured.
    std::uint64_t length = 0;
    if (!measureFile(path, length)) noticeAbout(kNoticeCompressFailed, path, errno);
}

bool testPath(const char* path, StatusPanel status) noexcept {
    switch (pathKindOf(path)) {
        case PathKind::stream: return testStream(path, status);
        case PathKind::archive: return testArchive(path, status);
        case PathKind::other: break;
    }
    return false;
}

}  // namespace zum
