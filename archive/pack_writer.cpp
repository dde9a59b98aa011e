#include "archive/pack_writer.h"

#include <cassert>
#include <cerrno>

#include "archive/tuning.h"
#include "base/heap_bytes.h"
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

// An LF and the four size bytes after each name.
constexpr std::uint64_t kHeaderTail = 5;

std::uint64_t entryStart(const PackWriter& pack) noexcept { return pack.end; }

// Keeps the first failure and gives the disk back at once: a pack that
// failed is never had, and the drop's other files may need the room.
void failPack(PackWriter& pack, Outcome why) noexcept {
    if (!pack.why.ok()) return;
    pack.why = why;
    discardWriting(pack.output);
}

bool writable(const PackWriter& pack) noexcept { return pack.why.ok() && pack.output.file && !pack.overlong; }

// The file is created with the first bytes of the first entry kept, not
// when the pack is opened: a drop whose files fail leaves nothing in its
// folder, also while their notices are open.
bool ensureFile(PackWriter& pack) noexcept {
    if (pack.output.file) return true;
    if (!pack.why.ok()) return false;
    // Read back as well: finishPack may have to move the streams down.
    Outcome why = createForRewriting(pack.path.c_str(), pack.output);
    if (why.ok()) why = seekFile(pack.output.file.get(), entryStart(pack));
    if (why.ok()) return true;
    failPack(pack, why);
    return false;
}

void writeEntryBytes(void* context, const std::uint8_t* data, std::uint32_t size) noexcept {
    auto& pack = *static_cast<PackWriter*>(context);
    pack.written += size;
    if (pack.written > pack.largestEntry) pack.overlong = true;
    if (size == 0 || pack.overlong || !ensureFile(pack)) return;
    if (const Outcome why = writeAll(pack.output.file.get(), std::span<const std::uint8_t>(data, size)); !why.ok()) {
        failPack(pack, why);
        return;
    }
    const std::uint64_t reached = entryStart(pack) + pack.written;
    if (reached > pack.extent) pack.extent = reached;
}

void rewriteEntryStart(void* context, const std::uint8_t* data, std::uint32_t size) noexcept {
    auto& pack = *static_cast<PackWriter*>(context);
    if (size > pack.written) {
        failPack(pack, systemFailed(EINVAL));
        return;
    }
    if (!writable(pack)) return;
    // Back to the entry's end afterwards, where its next bytes or the next
    // entry go.
    const Outcome why = rewriteAt(pack.output.file.get(), entryStart(pack), std::span<const std::uint8_t>(data, size),
                                  entryStart(pack) + pack.written);
    if (!why.ok()) failPack(pack, why);
}

// Moves the bytes [from, to) of file down to at (below from), front first,
// so that no byte is overwritten before it is read.
Outcome moveDown(std::FILE* file, std::uint64_t from, std::uint64_t to, std::uint64_t at) noexcept {
    // A rare path (a job failed): where the buffer cannot be had, a smaller
    // one on the stack does the same work in more steps.
    HeapBytes buffer = allocateBytes(kCopyBuffer);
    std::uint8_t fallback[kFallbackCopyBuffer];
    std::uint8_t* chunk = buffer ? buffer.get() : fallback;
    const std::uint32_t size = buffer ? kCopyBuffer : kFallbackCopyBuffer;
    while (from < to) {
        const std::uint32_t n = to - from < size ? static_cast<std::uint32_t>(to - from) : size;
        if (const Outcome why = seekFile(file, from); !why.ok()) return why;
        Outcome read;
        if (readUpTo(file, chunk, n, read) != n) return read.ok() ? systemFailed(EIO) : read;
        if (const Outcome why = seekFile(file, at); !why.ok()) return why;
        if (const Outcome why = writeAll(file, std::span<const std::uint8_t>(chunk, n)); !why.ok()) return why;
        from += n;
        at += n;
    }
    return succeeded();
}

// The count and the kept entries' headers at the start, over the room kept
// for them, with the streams moved down to follow them at once.
Outcome writeHeaders(PackWriter& pack) noexcept {
    std::string headers(1, '\0');
    std::uint8_t count = 0;
    for (std::uint32_t i = 0; i < pack.candidates; ++i) {
        if (!pack.kept[i]) continue;
        ++count;
        std::uint8_t tail[kHeaderTail] = {'\n'};
        storeBE32(tail + 1, static_cast<std::uint32_t>(pack.lengths[i]));
        headers.append(pack.names[i]).append(reinterpret_cast<const char*>(tail), sizeof tail);
    }
    assert(count > 0 && "a pack without entries is discarded, not finished");
    headers[0] = static_cast<char>(count);
    std::FILE* file = pack.output.file.get();
    const std::uint64_t length = headers.size() + (pack.end - pack.headerRoom);
    if (headers.size() < pack.headerRoom) {
        if (const Outcome why = moveDown(file, pack.headerRoom, pack.end, headers.size()); !why.ok()) return why;
    }
    // The last entry taken out, or the streams moved down, left bytes past
    // the archive's end.
    if (pack.extent > length) {
        if (const Outcome why = truncateFile(file, length); !why.ok()) return why;
    }
    if (const Outcome why = seekFile(file, 0); !why.ok()) return why;
    return writeAll(
        file, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(headers.data()), headers.size()));
}

}  // namespace

std::string packPathIn(std::string_view resultDir) { return joinPath(resultDir, "pack.zub"); }

void openPack(PackWriter& pack, std::string_view resultDir, std::span<const std::string_view> names,
              std::uint64_t largestEntry) noexcept {
    assert(!names.empty() && names.size() <= kMostPackEntries && "the count byte must equal the number of headers");
    pack.path = packPathIn(resultDir);
    pack.largestEntry = largestEntry;
    pack.candidates = static_cast<std::uint32_t>(names.size());
    pack.headerRoom = 1;
    for (std::uint32_t i = 0; i < pack.candidates; ++i) {
        pack.names[i] = entryName(names[i]);
        pack.headerRoom += pack.names[i].size() + kHeaderTail;
    }
    pack.end = pack.headerRoom;
}

ByteSink beginEntry(PackWriter& pack, std::uint32_t candidate) noexcept {
    assert(candidate < pack.candidates && (candidate >= pack.current) && "entries begin in candidate order");
    pack.current = candidate;
    pack.written = 0;
    pack.overlong = false;
    // The room before the first entry is left as a hole until the headers
    // fill it; an entry taken out is written over.
    if (writable(pack)) {
        if (const Outcome why = seekFile(pack.output.file.get(), entryStart(pack)); !why.ok()) failPack(pack, why);
    }
    return ByteSink{&pack, writeEntryBytes, rewriteEntryStart};
}

void endEntry(PackWriter& pack) noexcept {
    pack.kept[pack.current] = true;
    pack.lengths[pack.current] = pack.written;
    pack.end += pack.written;
    // Checked where the entry is kept, as its size field is written: the
    // pack cannot be had, and its file goes at once.
    if (pack.overlong) {
        pack.tooLarge = true;
        failPack(pack, failed(Fault::tooLarge));
    }
    pack.written = 0;
    pack.overlong = false;
}

void dropEntry(PackWriter& pack) noexcept {
    pack.kept[pack.current] = false;
    pack.written = 0;
    pack.overlong = false;
}

Outcome finishPack(PackWriter& pack) noexcept {
    // An entry too long for its size field comes first, whatever failed
    // after it: a size that wraps would misplace every entry after it.
    if (pack.tooLarge) {
        discardWriting(pack.output);
        return failed(Fault::tooLarge);
    }
    if (!pack.why.ok()) {
        discardWriting(pack.output);
        return pack.why;
    }
    if (!ensureFile(pack)) return pack.why;
    // A failed write or close removes the partial archive.
    return finishWriting(pack.output, pack.path.c_str(), writeHeaders(pack));
}

bool giveUpPack(PackWriter& pack, Outcome why) noexcept {
    if (!pack.why.ok() || !pack.output.file) return false;
    failPack(pack, why);
    pack.givenUp = true;
    return true;
}

RoomRelief reliefOf(PackWriter& pack) noexcept {
    return RoomRelief{
        &pack, [](void* context, Outcome why) noexcept { return giveUpPack(*static_cast<PackWriter*>(context), why); }};
}

void discardPack(PackWriter& pack) noexcept { discardWriting(pack.output); }

}  // namespace zum
