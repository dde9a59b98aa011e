#include "archive/archive_extractor.h"

#include <cerrno>
#include <memory>
#include <span>
#include <utility>

#include "base/file_io.h"
#include "base/heap_bytes.h"
#include "base/notice_texts.h"
#include "base/path.h"
#include "base/tuning.h"
#include "codec/decoder.h"

namespace zum {
namespace {

// A notice about the archive at path, or one of its entries.
void noticeAbout(const char* text, const char* path, int error, std::string_view entry = {}) {
    NoticeSubject about;
    about.path = path;
    about.entry = entry;
    about.error = error;
    Notice(text, kCaptionError, about);
}

enum class EntryOutcome { done, readFailed };

EntryOutcome extractEntry(const char* path, const ArchiveEntry& entry, ArchiveReader& reader, std::uint64_t at,
                          std::string_view resultDir, StatusPanel status) {
    status.beginPass();
    status.showTitle(entry.name);
    status.endPass();

    // Data that runs past the end of the archive is no stream to expand.
    if (at + entry.size > reader.length) {
        noticeAbout(kNoticeEntryExpandFailed, path, kErrorBrokenArchive, entry.name);
        return EntryOutcome::done;
    }
    if (!skipTo(reader, at)) {
        noticeAbout(kNoticeArchiveOpenFailed, path, reader.error);
        return EntryOutcome::readFailed;
    }
    FileWriter out;
    out.path = joinPath(resultDir, entry.name);
    // A name no file can have gets the notice of a file that cannot be
    // created, after the stream has been expanded as for any other entry.
    out.failed = entry.tooLong;
    out.error = ENAMETOOLONG;
    EntrySource source{&reader, entry.size};
    std::uint32_t expandedSize = 0;
    const Outcome expanded = expandFrom(sourceOf(source), entry.size, sinkOf(out), expandedSize, status);
    if (!expanded.ok()) {
        discardFile(out);
        if (expanded.fault == Fault::readFailed) {
            noticeAbout(kNoticeArchiveOpenFailed, path, reader.error);
            return EntryOutcome::readFailed;
        }
        noticeAbout(kNoticeEntryExpandFailed, path, expanded.fault == Fault::outOfMemory ? ENOMEM : kErrorBrokenStream,
                    entry.name);
        return EntryOutcome::done;
    }
    // A name no file can have: the reason the platform gives such a name.
    if (entry.tooLong) errno = ENAMETOOLONG;
    if (!finishFile(out)) noticeAbout(kNoticeEntryWriteFailed, path, errno, entry.name);
    return EntryOutcome::done;
}

}  // namespace

void extractArchive(const char* path, std::string_view resultDir, StatusPanel status) noexcept {
    // An archive that cannot be measured, held, opened or read gets the one
    // notice of an archive that cannot be opened: none of them is a success.
    // Any length: only each entry's size field is 32 bits.
    std::uint64_t length = 0;
    if (!measureFile(path, length)) {
        noticeAbout(kNoticeArchiveOpenFailed, path, errno);
        return;
    }
    HeapBytes buffer = allocateBytes(kReadBuffer);
    if (!buffer) {
        noticeAbout(kNoticeArchiveOpenFailed, path, ENOMEM);
        return;
    }
    FilePtr file = openForReading(path);
    if (!file) {
        noticeAbout(kNoticeArchiveOpenFailed, path, errno);
        return;
    }
    ArchiveReader reader;
    reader.file = file.get();
    reader.buffer = buffer.get();
    reader.length = length;
    std::uint8_t countByte = 0;
    const bool hasCount = readByte(reader, countByte);
    if (reader.failed) {
        // Opened but unreadable, as a folder is on POSIX.
        noticeAbout(kNoticeArchiveOpenFailed, path, reader.error);
        return;
    }

    // An empty file has no count byte: its headers cannot fit either.
    const std::uint32_t count = hasCount ? countByte : 0;
    std::unique_ptr<ArchiveEntry[]> table = allocateTable<ArchiveEntry>(count);
    const std::span<ArchiveEntry> entries(table.get(), count);
    std::uint64_t dataAt = 0;
    if (!table) {
        noticeAbout(kNoticeArchiveSplitFailed, path, ENOMEM);
        return;
    }
    if (!hasCount || !readHeaders(reader, entries, dataAt)) {
        if (reader.failed) {
            noticeAbout(kNoticeArchiveOpenFailed, path, reader.error);
        } else {
            noticeAbout(kNoticeArchiveSplitFailed, path, kErrorBrokenArchive);
        }
        return;
    }

    // 64 bits: 255 sizes of up to 4 GiB each cannot wrap the position.
    std::uint64_t at = dataAt;
    for (const ArchiveEntry& entry : entries) {
        if (!entry.plain) {
            // Never expanded: no file may have its name, and saying so is
            // all that can be done for it.
            noticeAbout(kNoticeEntryWriteFailed, path, kErrorUnsafeName, entry.name);
        } else if (extractEntry(path, entry, reader, at, resultDir, status) == EntryOutcome::readFailed) {
            return;
        }
        // Every outcome steps over the whole entry, so no failure shifts the
        // entries after it.
        at += entry.size;
    }
}

}  // namespace zum
