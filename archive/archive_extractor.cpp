#include "archive/archive_extractor.h"

#include <cerrno>
#include <memory>
#include <span>
#include <utility>

#include "base/file_io.h"
#include "base/heap_bytes.h"
#include "base/notice_texts.h"
#include "base/path.h"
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

// Fills every entry from the headers, which begin at byte 1, and gives the
// position of the first entry's data. False when a header (its name, LF and
// four size bytes) does not end within the archive.
bool readHeaders(std::span<const std::uint8_t> archive, std::span<ArchiveEntry> entries,
                 std::uint32_t& dataAt) {
    const auto end = static_cast<std::uint32_t>(archive.size());
    std::uint32_t p = 1;
    for (ArchiveEntry& entry : entries) {
        std::uint32_t lf = p;
        while (lf < end && archive[lf] != '\n') ++lf;
        if (lf == end || end - (lf + 1) < 4) return false;
        entry.name.assign(reinterpret_cast<const char*>(archive.data() + p), lf - p);
        entry.size = loadBE32(archive.data() + lf + 1);
        p = lf + 5;
    }
    dataAt = p;
    return true;
}

// A notice about the archive at path, or one of its entries.
void noticeAbout(const char* text, const char* path, int error, std::string_view entry = {}) {
    NoticeSubject about;
    about.path = path;
    about.entry = entry;
    about.error = error;
    Notice(text, kCaptionError, about);
}

void extractEntry(const char* path, const ArchiveEntry& entry, std::span<const std::uint8_t> archive,
                  std::uint64_t at, std::string_view resultDir, StatusPanel status) {
    const std::string outPath = joinPath(resultDir, entry.name);

    status.beginPass();
    status.showTitle(entry.name);
    status.endPass();

    // Data that runs past the end of the archive is no stream to expand.
    if (at + entry.size > archive.size()) {
        noticeAbout(kNoticeEntryExpandFailed, path, kErrorBrokenArchive, entry.name);
        return;
    }
    std::uint32_t expandedSize = 0;
    ExpandError why = ExpandError::none;
    const HeapBytes expanded = expandStream(archive.data() + at, entry.size, expandedSize, status, why);
    if (!expanded) {
        noticeAbout(kNoticeEntryExpandFailed, path, why == ExpandError::outOfMemory ? ENOMEM : kErrorBrokenStream,
                    entry.name);
        return;
    }
    if (!writeWholeFile(outPath.c_str(), std::span<const std::uint8_t>(expanded.get(), expandedSize))) {
        noticeAbout(kNoticeEntryWriteFailed, path, errno, entry.name);
    }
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
    // A zero byte too: the name would be cut there when the file is created,
    // and the entry would land under another name. A backslash and a colon
    // are separators and drive marks only on Windows; elsewhere they are
    // ordinary bytes of a name, which the console's own packs hold.
#ifdef _WIN32
    constexpr std::string_view kRefused("\\/:\0", 4);
#else
    constexpr std::string_view kRefused("/\0", 2);
#endif
    if (name.find_first_of(kRefused) != std::string_view::npos) return false;
    if (name == "." || name == "..") return false;
#ifdef _WIN32
    if (isDeviceName(name)) return false;
#endif
    return true;
}

void extractArchive(const char* path, std::string_view resultDir, StatusPanel status) noexcept {
    // An archive that cannot be measured, held, opened or read gets the one
    // notice of an archive that cannot be opened: none of them is a success.
    std::uint32_t length = 0;
    if (!measureFile(path, length)) {
        noticeAbout(kNoticeArchiveOpenFailed, path, errno);
        return;
    }
    HeapBytes buffer = allocateBytes(length);
    if (!buffer) {
        noticeAbout(kNoticeArchiveOpenFailed, path, ENOMEM);
        return;
    }
    FilePtr file = openForReading(path);
    if (!file) {
        noticeAbout(kNoticeArchiveOpenFailed, path, errno);
        return;
    }
    bool readFailed = false;
    // Only the bytes actually read are the archive: a file that shrank since
    // it was measured leaves no unread bytes in the buffer.
    length = readUpTo(file.get(), buffer.get(), length, readFailed);
    if (readFailed) {
        // Opened but unreadable, as a folder is on POSIX.
        noticeAbout(kNoticeArchiveOpenFailed, path, errno);
        return;
    }
    file.reset();
    const std::span<const std::uint8_t> archive(buffer.get(), length);

    // An empty file has no count byte: its headers cannot fit either.
    const std::uint32_t count = length == 0 ? 0 : archive[0];
    std::unique_ptr<ArchiveEntry[]> table = allocateTable<ArchiveEntry>(count);
    const std::span<ArchiveEntry> entries(table.get(), count);
    std::uint32_t dataAt = 0;
    if (!table) {
        noticeAbout(kNoticeArchiveSplitFailed, path, ENOMEM);
        return;
    }
    if (length == 0 || !readHeaders(archive, entries, dataAt)) {
        noticeAbout(kNoticeArchiveSplitFailed, path, kErrorBrokenArchive);
        return;
    }

    // 64 bits: 255 sizes of up to 4 GiB each cannot wrap the position.
    std::uint64_t at = dataAt;
    for (const ArchiveEntry& entry : entries) {
        if (isPlainFileName(entry.name)) extractEntry(path, entry, archive, at, resultDir, status);
        // Every outcome steps over the whole entry, so no failure shifts the
        // entries after it.
        at += entry.size;
    }
}

}  // namespace zum
