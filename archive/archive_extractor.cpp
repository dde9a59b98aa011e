#include "archive/archive_extractor.h"

#include <cerrno>
#include <cstring>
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

// A notice about the archive at path, or one of its entries.
void noticeAbout(const char* text, const char* path, int error, std::string_view entry = {}) {
    NoticeSubject about;
    about.path = path;
    about.entry = entry;
    about.error = error;
    Notice(text, kCaptionError, about);
}

// The archive read front to back through one buffer of kReadBuffer bytes,
// never past the length it was measured at.
struct ArchiveReader {
    std::FILE* file = nullptr;
    std::uint8_t* buffer = nullptr;
    std::uint32_t have = 0;        // bytes in the buffer
    std::uint32_t next = 0;        // the next of them to hand out
    std::uint64_t filePos = 0;     // the archive position after the buffered bytes
    std::uint64_t length = 0;      // as measured
    bool failed = false;
    int error = 0;                 // errno of a failed read or seek
};

// False at the end of the archive or on a read failure (failed set).
bool refill(ArchiveReader& r) noexcept {
    if (r.failed || r.filePos >= r.length) return false;
    const std::uint64_t left = r.length - r.filePos;
    const std::uint32_t wanted = left < kReadBuffer ? static_cast<std::uint32_t>(left) : kReadBuffer;
    r.have = readUpTo(r.file, r.buffer, wanted, r.failed);
    if (r.failed) r.error = errno;
    r.next = 0;
    r.filePos += r.have;
    // A file that shrank since it was measured ends where it ends now.
    if (r.have < wanted) r.length = r.filePos;
    return !r.failed && r.have > 0;
}

bool readByte(ArchiveReader& r, std::uint8_t& byte) noexcept {
    if (r.next == r.have && !refill(r)) return false;
    byte = r.buffer[r.next++];
    return true;
}

std::uint64_t positionOf(const ArchiveReader& r) noexcept { return r.filePos - (r.have - r.next); }

// Moves to position, forward: inside the buffer, or with a 64-bit seek.
bool skipTo(ArchiveReader& r, std::uint64_t position) noexcept {
    const std::uint64_t at = positionOf(r);
    if (position >= at && position - at <= r.have - r.next) {
        r.next += static_cast<std::uint32_t>(position - at);
        return true;
    }
    r.have = r.next = 0;
    r.filePos = position;
    if (seekFile(r.file, position)) return true;
    r.error = errno;
    return false;
}

// One entry's stream as the decoder's source: at most left bytes.
struct EntrySource {
    ArchiveReader* reader = nullptr;
    std::uint64_t left = 0;
};

std::uint32_t readEntry(void* context, std::uint8_t* out, std::uint32_t size, bool& failed) noexcept {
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
    failed = r.failed;
    return got;
}

// Fills every entry from the headers, which begin at byte 1, and gives the
// position of the first entry's data. False when a header (its name, LF and
// four size bytes) does not end within the archive. A name is held up to
// kLongestEntryName bytes, but read through to its LF, so the headers after
// it and every data position stay where the format puts them.
bool readHeaders(ArchiveReader& r, std::span<ArchiveEntry> entries, std::uint64_t& dataAt) {
    char name[kLongestEntryName];
    for (ArchiveEntry& entry : entries) {
        std::uint32_t kept = 0;
        bool tooLong = false;
        bool separatorPastKept = false;
        std::uint8_t byte = 0;
        for (;;) {
            if (!readByte(r, byte)) return false;
            if (byte == '\n') break;
            if (kept < kLongestEntryName) {
                name[kept++] = static_cast<char>(byte);
            } else {
                tooLong = true;
                separatorPastKept = separatorPastKept || kRefusedBytes.find(static_cast<char>(byte)) != std::string_view::npos;
            }
        }
        std::uint8_t size[4];
        for (std::uint8_t& b : size) {
            if (!readByte(r, b)) return false;
        }
        entry.name.assign(name, kept);
        entry.size = loadBE32(size);
        entry.tooLong = tooLong;
        entry.plain = !separatorPastKept && isPlainFileName(entry.name);
    }
    dataAt = positionOf(r);
    return true;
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
    const ExpandError error = expandFrom(ByteSource{&source, readEntry}, entry.size, sinkOf(out), expandedSize, status);
    if (error != ExpandError::none) {
        discardFile(out);
        if (error == ExpandError::readFailed) {
            noticeAbout(kNoticeArchiveOpenFailed, path, reader.error);
            return EntryOutcome::readFailed;
        }
        noticeAbout(kNoticeEntryExpandFailed, path, error == ExpandError::outOfMemory ? ENOMEM : kErrorBrokenStream,
                    entry.name);
        return EntryOutcome::done;
    }
    // A name no file can have: the reason the platform gives such a name.
    if (entry.tooLong) errno = ENAMETOOLONG;
    if (!finishFile(out)) noticeAbout(kNoticeEntryWriteFailed, path, errno, entry.name);
    return EntryOutcome::done;
}

}  // namespace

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
