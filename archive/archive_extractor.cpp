#include "archive/archive_extractor.h"

#include <memory>
#include <span>

#include "base/file_io.h"
#include "base/heap_bytes.h"
#include "base/path.h"
#include "base/tuning.h"
#include "codec/decoder.h"

namespace zum {
namespace {

// The decoder's reason as an entry's outcome: a source that failed is the
// archive's read, which ends the extraction.
ExtractOutcome outcomeOf(ExpandError error, const ArchiveReader& reader) noexcept {
    switch (error) {
        case ExpandError::none: return {ExtractStep::save, succeeded()};
        case ExpandError::readFailed: return {ExtractStep::read, reader.why};
        case ExpandError::outOfMemory: return {ExtractStep::expand, failed(Fault::outOfMemory)};
        case ExpandError::shortHeader: return {ExtractStep::expand, failed(Fault::shortHeader)};
        case ExpandError::impossibleSize: return {ExtractStep::expand, failed(Fault::impossibleSize)};
        case ExpandError::itemPastEnd: return {ExtractStep::expand, failed(Fault::itemPastEnd)};
        case ExpandError::distanceTooFar: return {ExtractStep::expand, failed(Fault::distanceTooFar)};
        case ExpandError::endedEarly: break;
    }
    return {ExtractStep::expand, failed(Fault::endedEarly)};
}

// The archive measured, its buffer held and its file open: what the reader
// reads through.
struct OpenedArchive {
    HeapBytes buffer;
    FilePtr file;
    ArchiveReader reader;
};

// Any length: only each entry's size field is 32 bits.
Outcome openArchive(const char* path, OpenedArchive& archive) noexcept {
    FileLength measured;
    if (const Outcome why = measureFile(path, measured); !why.ok()) return why;
    archive.buffer = allocateBytes(kReadBuffer);
    if (!archive.buffer) return failed(Fault::outOfMemory);
    if (const Outcome why = openForReading(path, archive.file); !why.ok()) return why;
    archive.reader.file = archive.file.get();
    archive.reader.buffer = archive.buffer.get();
    archive.reader.length = measured.bytes;
    return succeeded();
}

// The entries as the count byte and the headers give them.
struct EntryTable {
    std::unique_ptr<ArchiveEntry[]> table;
    std::span<ArchiveEntry> entries;
    std::uint64_t dataAt = 0;  // the first entry's data
};

ExtractOutcome readTable(ArchiveReader& reader, EntryTable& out) noexcept {
    std::uint8_t countByte = 0;
    const bool hasCount = readByte(reader, countByte);
    // Opened but unreadable, as a folder is on POSIX.
    if (!reader.why.ok()) return {ExtractStep::read, reader.why};
    // An empty file has no count byte: its headers cannot fit either.
    const std::uint32_t count = hasCount ? countByte : 0;
    out.table = allocateTable<ArchiveEntry>(count);
    if (!out.table) return {ExtractStep::split, failed(Fault::outOfMemory)};
    out.entries = std::span<ArchiveEntry>(out.table.get(), count);
    if (!hasCount || !readHeaders(reader, out.entries, out.dataAt)) {
        if (!reader.why.ok()) return {ExtractStep::read, reader.why};
        return {ExtractStep::split, failed(Fault::brokenArchive)};
    }
    return {ExtractStep::split, succeeded()};
}

ExtractOutcome extractEntry(const ArchiveEntry& entry, ArchiveReader& reader, std::uint64_t at,
                            std::string_view resultDir, StatusPanel status) {
    status.beginPass();
    status.showTitle(entry.name);
    status.endPass();

    // Data that runs past the end of the archive is no stream to expand.
    if (at + entry.size > reader.length) return {ExtractStep::expand, failed(Fault::brokenArchive)};
    if (!skipTo(reader, at)) return {ExtractStep::read, reader.why};
    FileWriter out;
    out.path = joinPath(resultDir, entry.name);
    // A name no file can have gets the notice of a file that cannot be
    // created, after the stream has been expanded as for any other entry.
    if (entry.tooLong) out.why = failed(Fault::nameTooLong);
    EntrySource source{&reader, entry.size};
    std::uint32_t expandedSize = 0;
    const ExpandError error = expandFrom(sourceOf(source), entry.size, sinkOf(out), expandedSize, status);
    if (error != ExpandError::none) {
        discardFile(out);
        return outcomeOf(error, reader);
    }
    return {ExtractStep::save, finishFile(out)};
}

// Every entry in table order; stops only when the archive cannot be read.
ExtractOutcome extractEntries(const EntryTable& table, ArchiveReader& reader, std::string_view resultDir,
                              StatusPanel status, EntryReport report) {
    // 64 bits: 255 sizes of up to 4 GiB each cannot wrap the position.
    std::uint64_t at = table.dataAt;
    for (const ArchiveEntry& entry : table.entries) {
        // An entry whose name is not plain is never expanded: no file may
        // have its name, and saying so is all that can be done for it.
        const ExtractOutcome outcome = entry.plain ? extractEntry(entry, reader, at, resultDir, status)
                                                   : ExtractOutcome{ExtractStep::save, failed(Fault::unsafeName)};
        if (outcome.step == ExtractStep::read) return outcome;
        report.entryDone(report.context, entry.name, outcome);
        // Every outcome steps over the whole entry, so no failure shifts the
        // entries after it.
        at += entry.size;
    }
    return {ExtractStep::read, succeeded()};
}

}  // namespace

ExtractOutcome extractArchive(const char* path, std::string_view resultDir, StatusPanel status,
                              EntryReport report) noexcept {
    OpenedArchive archive;
    if (const Outcome why = openArchive(path, archive); !why.ok()) return {ExtractStep::read, why};
    EntryTable table;
    if (const ExtractOutcome split = readTable(archive.reader, table); !split.why.ok()) return split;
    return extractEntries(table, archive.reader, resultDir, status, report);
}

}  // namespace zum
