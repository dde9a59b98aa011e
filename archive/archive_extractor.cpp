#include "archive/archive_extractor.h"

#include <cerrno>

#include "archive/write_behind.h"
#include "base/file_io.h"
#include "base/path.h"
#include "codec/decoder.h"

namespace zum {
namespace {

// The decoder's reason as an entry's outcome: a source that failed is the
// archive's read, which ends the extraction.
ExtractOutcome outcomeOf(Outcome expanded, const ArchiveReader& reader) noexcept {
    if (!reader.why.ok()) return {ExtractStep::read, reader.why};
    return {expanded.ok() ? ExtractStep::save : ExtractStep::expand, expanded};
}

ExtractOutcome extractEntry(const ArchiveEntry& entry, ArchiveReader& reader, std::uint64_t at,
                            std::string_view resultDir, ExtractMode mode, StatusPanel status, RoomRelief relief) {
    status.beginPass();
    status.showTitle(entry.name);
    status.endPass();

    // Data that runs past the end of the archive is no stream to expand.
    if (at + entry.size > reader.length) return {ExtractStep::expand, failed(Fault::brokenArchive)};
    if (!skipTo(reader, at)) return {ExtractStep::read, reader.why};
    FileWriter out;
    out.path = joinPath(resultDir, entry.name);
    out.relief = relief;
    // An empty name names the folder: the notice of a file that cannot be
    // created, in a test as in a drop, after the stream has been expanded
    // as for any other entry.
    if (entry.name.empty()) out.why = systemFailed(EISDIR);
    EntrySource source{&reader, entry.size};
    std::uint32_t expandedSize = 0;
    const bool toFile = mode == ExtractMode::files;
    WriteBehind behind;  // the writes off this thread
    startWriteBehind(behind, sinkOf(out));
    // "END" once the entry is saved (in a test, once it would be), not
    // when its last byte is decoded.
    StatusPanel decoding = status;
    decoding.endHeld = true;
    const Outcome expanded =
        expandFrom(sourceOf(source), entry.size, toFile ? sinkOf(behind) : discardingSink(), expandedSize, decoding);
    // Every write done, and the writer's record final, before the file is
    // kept or removed.
    finishWriteBehind(behind);
    if (!expanded.ok()) {
        discardFile(out);
        return outcomeOf(expanded, reader);
    }
    const Outcome saved = toFile ? finishFile(out) : out.why;
    if (saved.ok()) {
        status.beginPass();
        status.showEnd();
        status.endPass();
    }
    return {ExtractStep::save, saved};
}

// Every entry in table order; stops only when the archive cannot be read.
ExtractOutcome extractEntries(const EntryTable& table, ArchiveReader& reader, std::string_view resultDir,
                              ExtractMode mode, StatusPanel status, EntryReport report, RoomRelief relief) {
    // 64 bits: 255 sizes of up to 4 GiB each cannot wrap the position.
    std::uint64_t at = table.dataAt;
    for (const ArchiveEntry& entry : table.entries) {
        // An entry whose name is not plain is never expanded: no file may
        // have its name, and saying so is all that can be done for it.
        const ExtractOutcome outcome = entry.plain ? extractEntry(entry, reader, at, resultDir, mode, status, relief)
                                       : entry.text
                                           ? ExtractOutcome{ExtractStep::save, failed(Fault::unsafeName)}
                                           : ExtractOutcome{ExtractStep::save, failed(Fault::nameNotInCodePage)};
        if (outcome.step == ExtractStep::read) return outcome;
        report.entryDone(report.context, entry.name, outcome);
        // Every outcome steps over the whole entry, so no failure shifts the
        // entries after it.
        at += entry.size;
    }
    return {ExtractStep::read, succeeded()};
}

}  // namespace

ExtractOutcome openEntryTable(const char* path, OpenedArchive& archive, EntryTable& table, NameForms names) noexcept {
    if (const Outcome why = openArchive(path, archive); !why.ok()) return {ExtractStep::read, why};
    const Outcome why = readTable(archive.reader, table, names);
    return {archive.reader.why.ok() ? ExtractStep::split : ExtractStep::read, why};
}

ExtractOutcome extractArchive(const char* path, std::string_view resultDir, ExtractMode mode, StatusPanel status,
                              EntryReport report, NameForms names, RoomRelief relief) noexcept {
    OpenedArchive archive;
    EntryTable table;
    if (const ExtractOutcome opened = openEntryTable(path, archive, table, names); !opened.why.ok()) return opened;
    return extractEntries(table, archive.reader, resultDir, mode, status, report, relief);
}

}  // namespace zum
