#include "archive/archive_reader.h"

#include <cstring>

#include "archive/tuning.h"
#include "base/file_io.h"

namespace zum {
namespace {

std::uint32_t loadBE32(const std::uint8_t* in) noexcept {
    return static_cast<std::uint32_t>(in[0]) << 24 | static_cast<std::uint32_t>(in[1]) << 16 |
           static_cast<std::uint32_t>(in[2]) << 8 | static_cast<std::uint32_t>(in[3]);
}

char upper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalsUpper(std::string_view text, std::string_view upperWord) noexcept {
    if (text.size() != upperWord.size()) return false;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (upper(text[k]) != upperWord[k]) return false;
    }
    return true;
}

// Bytes no entry name may hold: a zero byte, where the name would be cut
// when the file is created, and the separators. A backslash and a colon are
// separators and drive marks only on Windows; elsewhere they are ordinary
// bytes of a name, which the console's own packs hold.
#ifdef _WIN32
constexpr std::string_view kRefusedBytes("\\/:\0", 4);
#else
constexpr std::string_view kRefusedBytes("/\0", 2);
#endif

// False at the end of the archive or on a read failure (why set).
bool refill(ArchiveReader& r) noexcept {
    if (!r.why.ok() || r.filePos >= r.length) return false;
    const std::uint64_t left = r.length - r.filePos;
    const std::uint32_t wanted = left < kReadBuffer ? static_cast<std::uint32_t>(left) : kReadBuffer;
    r.have = readUpTo(r.file, r.buffer, wanted, r.why);
    r.next = 0;
    r.filePos += r.have;
    // A file that shrank since it was measured ends where it ends now.
    if (r.have < wanted) r.length = r.filePos;
    return r.why.ok() && r.have > 0;
}

std::uint32_t readEntry(void* context, std::uint8_t* out, std::uint32_t size, Outcome& why) noexcept {
    auto& e = *static_cast<EntrySource*>(context);
    ArchiveReader& r = *e.reader;
    std::uint32_t got = 0;
    while (got < size && e.left > 0) {
        if (r.next == r.have && !refill(r)) break;
        std::uint32_t take = r.have - r.next;
        if (take > size - got) take = size - got;
        if (take > e.left) take = static_cast<std::uint32_t>(e.left);
        std::memcpy(out + got, r.buffer + r.next, take);
        r.next += take;
        got += take;
        e.left -= take;
    }
    if (!r.why.ok()) why = r.why;
    return got;
}

}  // namespace

bool readByte(ArchiveReader& r, std::uint8_t& byte) noexcept {
    if (r.next == r.have && !refill(r)) return false;
    byte = r.buffer[r.next++];
    return true;
}

std::uint64_t positionOf(const ArchiveReader& r) noexcept { return r.filePos - (r.have - r.next); }

bool skipTo(ArchiveReader& r, std::uint64_t position) noexcept {
    const std::uint64_t at = positionOf(r);
    if (position >= at && position - at <= r.have - r.next) {
        r.next += static_cast<std::uint32_t>(position - at);
        return true;
    }
    r.have = r.next = 0;
    r.filePos = position;
    r.why = seekFile(r.file, position);
    return r.why.ok();
}

Outcome readHeaders(ArchiveReader& r, std::span<ArchiveEntry> entries, std::uint64_t& dataAt, NameForms names) {
    // The archive's own fault when a header does not end within it, unless
    // the reader failed.
    const auto cut = [&r] { return r.why.ok() ? failed(Fault::brokenArchive) : r.why; };
    char name[kLongestEntryName];
    for (ArchiveEntry& entry : entries) {
        std::uint32_t kept = 0;
        std::uint8_t byte = 0;
        for (;;) {
            if (!readByte(r, byte)) return cut();
            if (byte == '\n') break;
            // No file can have a longer name: refused here, not read through
            // to an LF that may lie gigabytes on.
            if (kept == kLongestEntryName) return failed(Fault::nameTooLong);
            name[kept++] = static_cast<char>(byte);
        }
        std::uint8_t size[4];
        for (std::uint8_t& b : size) {
            if (!readByte(r, b)) return cut();
        }
        const std::string_view stored(name, kept);
        entry.text = heldNameOf(names, stored, entry.name);
        if (!entry.text) entry.name.assign(stored);
        entry.size = loadBE32(size);
        // Judged as held: a byte 0x5C inside a character of the code page
        // is no separator, and a separator that the bytes make is one.
        entry.plain = entry.text && isPlainFileName(entry.name);
    }
    dataAt = positionOf(r);
    return succeeded();
}

ByteSource sourceOf(EntrySource& source) noexcept { return ByteSource{&source, readEntry}; }

Outcome openArchive(const char* path, OpenedArchive& archive) noexcept {
    FileLength measured;
    if (const Outcome why = openMeasured(path, archive.file, measured); !why.ok()) return why;
    archive.buffer = allocateBytes(kReadBuffer);
    if (!archive.buffer) return failed(Fault::outOfMemory);
    archive.reader.file = archive.file.get();
    archive.reader.buffer = archive.buffer.get();
    archive.reader.length = measured.bytes;
    return succeeded();
}

Outcome readTable(ArchiveReader& reader, EntryTable& out, NameForms names) noexcept {
    std::uint8_t countByte = 0;
    const bool hasCount = readByte(reader, countByte);
    // Opened but unreadable, as a folder is on POSIX.
    if (!reader.why.ok()) return reader.why;
    // An empty file has no count byte: its headers cannot fit either.
    const std::uint32_t count = hasCount ? countByte : 0;
    out.table = allocateTable<ArchiveEntry>(count);
    if (!out.table) return failed(Fault::outOfMemory);
    out.entries = std::span<ArchiveEntry>(out.table.get(), count);
    if (!hasCount) return failed(Fault::brokenArchive);
    return readHeaders(reader, out.entries, out.dataAt, names);
}

bool isDeviceName(std::string_view name) noexcept {
    // Windows ignores the extension and blanks before it: "con.txt" and
    // "NUL .zip" are devices too.
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL"}) {
        if (equalsUpper(stem, device)) return true;
    }
    if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9') {
        const std::string_view prefix = stem.substr(0, 3);
        return equalsUpper(prefix, "COM") || equalsUpper(prefix, "LPT");
    }
    return false;
}

bool isPlainFileName(std::string_view name) noexcept {
    if (name.find_first_of(kRefusedBytes) != std::string_view::npos) return false;
    if (name == "." || name == "..") return false;
#ifdef _WIN32
    if (isDeviceName(name)) return false;
#endif
    return true;
}

}  // namespace zum
