// Output names and type sniffing: pure text and byte work, checked by tables.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/path.h"
#include "batch/drop_batch.h"
#include "batch/restored_name.h"

namespace zum {
namespace {

// The tables are written with "/" (the POSIX separator) and turned into the
// platform's, so they read the same on every build.
std::string native(std::string path) {
    for (char& c : path) {
        if (c == '/') c = kPathSeparator;
    }
    return path;
}

TEST(OutputNames, BaseNameIsTheTextAfterTheLastSeparator) {
    EXPECT_EQ(baseName(native("/data/photo.bmp")), "photo.bmp");
    EXPECT_EQ(baseName(native("in/old.zum/notes.txt")), "notes.txt");
    EXPECT_EQ(baseName("photo.bmp"), "photo.bmp");
    EXPECT_EQ(baseName(native("folder/")), "");
    EXPECT_EQ(baseName(""), "");
#ifndef _WIN32
    // On POSIX a backslash is an ordinary byte of a file name.
    EXPECT_EQ(baseName("dir/a\\b.txt"), "a\\b.txt");
#endif
}

TEST(OutputNames, CompressedPathCutsTheNameAtItsFirstDot) {
    const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"photo.bmp", "Result00/photo.zum"},     {"archive.tar.gz", "Result00/archive.zum"},
        {"photo.old.bmp", "Result00/photo.zum"}, {"README", "Result00/README.zum"},
        {"PHOTO.ZUM", "Result00/PHOTO.zum"},     {".profile", "Result00/.zum"},
        {"trailing.", "Result00/trailing.zum"},
    };
    for (const auto& c : cases) EXPECT_EQ(compressedOutputPath("Result00", c.name), native(c.path)) << c.name;
}

// A path is one byte string: UTF-8 in the Windows program, whose separator
// and dot can never be a byte inside a character, and the system's bytes on
// POSIX, where a byte 0x5C inside a character of code page 932 (表 is 95 5C,
// ソ 83 5C) is no separator either. No name is cut inside a character.
TEST(OutputNames, NamesAreCutAtWholeCharacters) {
    const struct {
        const char* dropped;
        const char* base;
        const char* compressed;
        const char* restored;  // the .zum dropped back, of bytes that begin with BM
    } cases[] = {
        {"/in/表計算.txt", "表計算.txt", "Result00/表計算.zum", "Result00/表計算.bmp"},
        {"/in/ソフト一覧.txt", "ソフト一覧.txt", "Result00/ソフト一覧.zum", "Result00/ソフト一覧.bmp"},
        {"/in/café.tar.gz", "café.tar.gz", "Result00/café.zum", "Result00/café.bmp"},
        {"/表/smile😀.txt", "smile😀.txt", "Result00/smile😀.zum", "Result00/smile😀.bmp"},
        {"/in/日本語", "日本語", "Result00/日本語.zum", "Result00/日本語.bmp"},
#ifndef _WIN32
        {"/in/\x95\x5C\x8C\x76\x8E\x5A.txt", "\x95\x5C\x8C\x76\x8E\x5A.txt", "Result00/\x95\x5C\x8C\x76\x8E\x5A.zum",
         "Result00/\x95\x5C\x8C\x76\x8E\x5A.bmp"},
        {"/in/\x83\x5C\x83\x74\x83\x67.doc", "\x83\x5C\x83\x74\x83\x67.doc", "Result00/\x83\x5C\x83\x74\x83\x67.zum",
         "Result00/\x83\x5C\x83\x74\x83\x67.bmp"},
#endif
    };
    const std::uint8_t bmp[] = {'B', 'M'};
    for (const auto& c : cases) {
        EXPECT_EQ(baseName(native(c.dropped)), c.base) << c.dropped;
        EXPECT_EQ(pathKindOf(native(c.dropped)), PathKind::other) << c.dropped;
        EXPECT_EQ(compressedOutputPath("Result00", c.base), native(c.compressed)) << c.dropped;
        const std::string zum = native(std::string("/in/") + (c.compressed + 9));
        EXPECT_EQ(pathKindOf(zum), PathKind::stream) << zum;
        std::string restored = restoredOutputPath("Result00", zum);
        applySniffedExtension(restored, bmp, 2);
        EXPECT_EQ(restored, native(c.restored)) << c.dropped;
    }
}

TEST(OutputNames, LongNamesAreNeverCut) {
    const std::string stem(200, 'n');
    EXPECT_EQ(compressedOutputPath("Result07", stem + ".txt"), native("Result07/" + stem + ".zum"));
    std::string restored = restoredOutputPath("Result07", native("/in/" + stem + ".zum"));
    EXPECT_EQ(restored, native("Result07/" + stem + ".zum"));
    const std::uint8_t bmp[] = {'B', 'M'};
    applySniffedExtension(restored, bmp, 2);
    EXPECT_EQ(restored, native("Result07/" + stem + ".bmp"));
}

TEST(RestoredNames, PathFromTheBaseNameThenTheSniffedExtension) {
    const struct {
        const char* dropped;
        std::vector<std::uint8_t> data;
        const char* restored;
    } cases[] = {
        {"/in/photo.zum", {0x42, 0x4D, 0, 0}, "Result00/photo.bmp"},
        {"/in/photo.old.zum", {0x47, 0x49, 0x46, 0x38, 0x39, 0x61}, "Result00/photo.gif"},
        {"/in/notes.zum", {'p', 'l', 'a', 'i', 'n', ' ', 't', 'e', 'x', 't', '.', '\n'}, "Result00/notes.org"},
        {"/old.zum/readme.txt", {0x4D, 0x5A, 0x90, 0}, "Result00/readme.exe"},
        {"/old.zum/data", {0x42, 0x4D}, "Result00/data"},
        {"/in/empty.zum", {}, "Result00/empty.org"},
    };
    for (const auto& c : cases) {
        std::string path = restoredOutputPath("Result00", native(c.dropped));
        applySniffedExtension(path, c.data.data(), static_cast<std::uint32_t>(c.data.size()));
        EXPECT_EQ(path, native(c.restored)) << c.dropped;
    }
}

// Exactly size bytes on the heap, so that a read past the end is caught by
// the sanitizers.
const char* sniff(const std::string& bytes) {
    const auto size = static_cast<std::uint32_t>(bytes.size());
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[size == 0 ? 1 : size]);
    if (size != 0) std::memcpy(exact.get(), bytes.data(), size);
    return sniffExtension(exact.get(), size);
}

TEST(SniffExtension, TableOfKnownStarts) {
    using namespace std::string_literals;
    const struct {
        const char* what;
        std::string data;
        const char* extension;
    } cases[] = {
        {"RIFF WAVE", "RIFF\x24\0\0\0WAVEfmt "s, ".wav"},
        {"RIFF AVI", "RIFF\x24\0\0\0AVI LIST"s, ".avi"},
        {"WAVE wins over BM", "BM\0\0\0\0\0\0WAVE"s, ".wav"},
        {"bitmap", "BM\x36\x10\0\0"s, ".bmp"},
        {"GIF89a", "GIF89a\x01\0"s, ".gif"},
        {"GIF87a", "GIF87a"s, ".gif"},
        {"GIF without a version", "GIF"s, ".gif"},
        {"MIDI", "MThd\0\0\0\x06"s, ".mid"},
        {"plain text beginning with MT", "MTV is on"s, ".mid"},
        {"executable", "MZ\x90\0\x03\0"s, ".exe"},
        {"MZ wins over JFIF", "MZ\0\0\0\0JFIF"s, ".exe"},
        {"LHA header", "\x24\x1F-lh5-"s, ".lzh"},
        {"LH in capitals is not LHA", "\x24\x1F-LH5-"s, ".org"},
        {"JPEG with JFIF", "\xFF\xD8\xFF\xE0\0\x10JFIF\0"s, ".jpg"},
        {"JPEG with Exif",
         "\xFF\xD8\xFF\xE1\0\x10"
         "Exif\0\0"s,
         ".org"},
        {"lower-case bm", "bm"s, ".org"},
        {"one byte B", "B"s, ".org"},
        {"empty", ""s, ".org"},
        {"four bytes of BM", "BM\0\0"s, ".bmp"},
        {"WAV in 11 bytes is too short for WAVE", "RIFF\0\0\0\0WAV"s, ".org"},
        {"11 bytes of AVI", "RIFF\0\0\0\0AVI"s, ".avi"},
    };
    for (const auto& c : cases) EXPECT_STREQ(sniff(c.data), c.extension) << c.what;
}

// Each row needs every position it tests: at its exact length it matches, one
// byte shorter the later rows decide (here none of them, so ".org").
TEST(SniffExtension, RowsMatchOnlyWhenTheDataHoldsEveryTestedPosition) {
    using namespace std::string_literals;
    const struct {
        std::string shortest;
        const char* extension;
    } rows[] = {
        {"\0\0\0\0\0\0\0\0WAVE"s, ".wav"},
        {"BM"s, ".bmp"},
        {"GIF"s, ".gif"},
        {"MT"s, ".mid"},
        {"MZ"s, ".exe"},
        {"\0\0\0lh"s, ".lzh"},
        {"\0\0\0\0\0\0\0\0AVI"s, ".avi"},
        {"\0\0\0\0\0\0JFIF"s, ".jpg"},
    };
    for (const auto& row : rows) {
        EXPECT_STREQ(sniff(row.shortest), row.extension) << row.extension;
        EXPECT_STREQ(sniff(row.shortest.substr(0, row.shortest.size() - 1)), ".org") << row.extension;
    }
}

TEST(SniffExtension, LooksOnlyAtTheListedPositions) {
    using namespace std::string_literals;
    // Any bytes around the tested ones: WAVE and AVI ignore bytes 0 to 3, lh
    // ignores its neighbours.
    EXPECT_STREQ(sniff("XXXXXXXXWAVEXXXX"s), ".wav");
    EXPECT_STREQ(sniff("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
                       "AVI\xFF"s),
                 ".avi");
    EXPECT_STREQ(sniff("zzzlhzzz"s), ".lzh");
    EXPECT_STREQ(sniff("GIF\xFF"s), ".gif");
}

}  // namespace
}  // namespace zum
