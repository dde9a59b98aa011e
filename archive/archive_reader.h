#pragma once
// Reading a ZUB archive front to back: its count byte, its headers and each
// entry's stream, through one buffer, never past the length it was measured at.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "archive/name_forms.h"
#include "base/byte_stream.h"
#include "base/file_io.h"
#include "base/heap_bytes.h"
#include "base/outcome.h"

namespace zum {

// The longest entry name taken: no platform creates a file name longer than
// this (255 bytes on Linux; on Windows the whole path must stay below 260).
// A header with a longer name is refused as soon as it passes this.
inline constexpr std::uint32_t kLongestEntryName = 255;

// The reader's record of one entry.
struct ArchiveEntry {
    std::string name;        // held form of its stored bytes (as stored when no text)
    std::uint32_t size = 0;  // the length of the entry's ZUM stream
    bool text = false;       // the stored bytes read as a name (NameForms::held)
    bool plain = false;      // the name, as held, passes isPlainFileName
};

// The archive read front to back through one buffer of kReadBuffer bytes,
// never past the length it was measured at.
struct ArchiveReader {
    std::FILE* file = nullptr;
    std::uint8_t* buffer = nullptr;
    std::uint32_t have = 0;     // bytes in the buffer
    std::uint32_t next = 0;     // the next of them to hand out
    std::uint64_t filePos = 0;  // the archive position after the buffered bytes
    std::uint64_t length = 0;   // as measured
    Outcome why;                // a failed read or seek; nothing is read after it
};

// The next byte; false at the end of the archive or on a read failure
// (why set).
[[nodiscard]] bool readByte(ArchiveReader& r, std::uint8_t& byte) noexcept;

// The archive position of the next byte handed out.
[[nodiscard]] std::uint64_t positionOf(const ArchiveReader& r) noexcept;

// Moves to position, forward: inside the buffer, or with a 64-bit seek.
// False, with why set, when the seek fails.
[[nodiscard]] bool skipTo(ArchiveReader& r, std::uint64_t position) noexcept;

// One entry's stream as the decoder's source: at most left bytes.
struct EntrySource {
    ArchiveReader* reader = nullptr;
    std::uint64_t left = 0;
};
[[nodiscard]] ByteSource sourceOf(EntrySource& source) noexcept;

// Fills every entry from the headers, which begin at byte 1, and gives the
// position of the first entry's data. brokenArchive when a header (its
// name, LF and four size bytes) does not end within the archive,
// nameTooLong as soon as a name passes kLongestEntryName bytes, or the
// reader's own fault. Each name is read through names, and judged plain as
// it is then held.
[[nodiscard]] Outcome readHeaders(ArchiveReader& r, std::span<ArchiveEntry> entries, std::uint64_t& dataAt,
                                  NameForms names = {});

// The archive measured, its buffer held and its file open: what the reader
// reads through.
struct OpenedArchive {
    HeapBytes buffer;
    FilePtr file;
    ArchiveReader reader;
};

// Opens and measures the archive at path (openMeasured), of any length: only
// each entry's size field is 32 bits.
[[nodiscard]] Outcome openArchive(const char* path, OpenedArchive& archive) noexcept;

// The entries as the count byte and the headers give them.
struct EntryTable {
    OwnedTable<ArchiveEntry> table;
    std::span<ArchiveEntry> entries;
    std::uint64_t dataAt = 0;  // the first entry's data
};

// Reads the count byte and every header. The reader's own fault when it
// cannot read; brokenArchive when the headers do not fit within the archive
// (an empty file has no count byte: its headers cannot fit either);
// nameTooLong for a name no file can have.
[[nodiscard]] Outcome readTable(ArchiveReader& reader, EntryTable& out, NameForms names = {}) noexcept;

// True when an entry named name can only land directly inside the result
// directory: no slash or zero byte, not "." or "..", and on Windows also no
// backslash, no colon and no device name (isDeviceName).
[[nodiscard]] bool isPlainFileName(std::string_view name) noexcept;

// CON, PRN, AUX, NUL, COM1-COM9 or LPT1-LPT9, in any case, with or without an
// extension: names that Windows opens as devices in every directory.
[[nodiscard]] bool isDeviceName(std::string_view name) noexcept;

}  // namespace zum
