#include "archive/pack_writer.h"

#include <cassert>

#include "base/file_io.h"
#include "base/path.h"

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
    if (out.why.ok()) out.why = writeAll(out.file, std::span<const std::uint8_t>(data, size));
}

void rewriteNothing(void*, const std::uint8_t*, std::uint32_t) noexcept {}

// Count, headers, then each entry's stream from streams; the first failure.
Outcome writeEntries(std::FILE* file, std::span<const PackItem> items, PackStreams streams) {
    const auto count = static_cast<std::uint8_t>(items.size());
    Outcome why = writeAll(file, std::span<const std::uint8_t>(&count, 1));
    std::uint64_t at = 1;
    for (const PackItem& item : items) {
        if (!why.ok()) return why;
        const std::string name = entryName(item.name);
        std::uint8_t tail[5] = {'\n'};
        storeBE32(tail + 1, static_cast<std::uint32_t>(item.length));
        why = writeAll(file, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(name.data()),
                                                           name.size()));
        if (why.ok()) why = writeAll(file, tail);
        at += name.size() + sizeof tail;
    }
    // After a failed write (a full disk) no stream is asked for.
    for (std::uint32_t i = 0; why.ok() && i < items.size(); ++i) {
        EntryOutput out;
        out.file = file;
        out.start = at;
        why = streams.write(streams.context, i, out);
        if (why.ok()) why = out.why;
        at += items[i].length;
    }
    return why;
}

}  // namespace

ByteSink sinkOf(EntryOutput& out) noexcept { return ByteSink{&out, writeToPack, rewriteNothing}; }

Outcome restartEntry(EntryOutput& out) noexcept {
    if (const Outcome why = seekFile(out.file, out.start); !why.ok()) return why;
    out.check = StreamCheck{};
    return succeeded();
}

std::string packPathIn(std::string_view resultDir) { return joinPath(resultDir, "pack.zub"); }

Outcome writePack(std::string_view resultDir, std::span<const PackItem> items, PackStreams streams) noexcept {
    return writePackWithLimit(resultDir, items, streams, kLargestPackEntry);
}

Outcome writePackWithLimit(std::string_view resultDir, std::span<const PackItem> items, PackStreams streams,
                           std::uint64_t largestEntry) noexcept {
    assert(!items.empty() && items.size() <= 255 && "the count byte must equal the number of headers");
    const std::string path = packPathIn(resultDir);
    bool fits = true;
    for (const PackItem& item : items) fits = fits && item.length <= largestEntry;
    OutputFile pack;
    // Not even created when an entry does not fit: a size that wraps would
    // misplace every entry after it.
    Outcome why = fits ? createForWriting(path.c_str(), pack) : failed(Fault::tooLarge);
    // A failed write or close removes the partial archive.
    if (why.ok()) why = finishWriting(pack, path.c_str(), writeEntries(pack.file.get(), items, streams));
    return why;
}

}  // namespace zum
