// The extractor: the example archive, broken archives of every kind, the names
// it refuses, and the failures it reports, each entry found at its own place.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "archive/archive_extractor.h"
#include "archive/write_behind.h"
#include "base/heap_bytes.h"
#include "base/path.h"
#include "batch/drop_batch.h"
#include "batch/notice_texts.h"
#include "tests/support/drop_fixture.h"
#include "tests/support/generated_inputs.h"
#include "tests/support/recording_shell.h"
#include "tests/support/temp_dir.h"

namespace zum {
namespace {

using testing::notice;
using testing::notices;

using testing::archiveOf;
using testing::Bytes;
using testing::bytesOf;
using testing::listDir;
using testing::readFile;
using testing::shellTrace;
using testing::zumOf;
using Names = std::vector<std::string>;

std::string out(const std::string& name) { return joinPath("Result00", name); }

Names titles() {
    Names found;
    for (const std::string& call : shellTrace()) {
        if (call.rfind("title:", 0) == 0) found.push_back(call.substr(6));
    }
    return found;
}

struct Extractor : ::testing::Test {
    testing::ScopedTempDir dir;
    const Bytes alpha = bytesOf("alpha alpha alpha alpha, the first entry");
    const Bytes beta = bytesOf("BM and the second entry's bytes, a little longer than the first");
    void SetUp() override {
        testing::clearShellCalls();
        testing::makeDirectory("Result00");
    }
    void TearDown() override {
        testing::clearShellCalls();
        setAllocationFailure(0);
    }
    void extract(const Bytes& archive) {
        testing::writeFile("in.zub", archive);
        extractDroppedArchive("in.zub", "Result00", StatusPanel{});
    }
};

TEST_F(Extractor, TheExampleArchiveGivesItsTwoFilesInOrder) {
    const Bytes readme = bytesOf("read me first\n");
    const Bytes photo = bytesOf("BM" + std::string(400, '\x7f'));
    extract(archiveOf({{"readme.txt", zumOf(readme)}, {"photo.bmp", zumOf(photo)}}));
    EXPECT_EQ(listDir("Result00"), (Names{"photo.bmp", "readme.txt"}));
    EXPECT_EQ(readFile(out("readme.txt")), readme);
    EXPECT_EQ(readFile(out("photo.bmp")), photo);
    Names passes;
    for (const std::string& call : shellTrace()) {
        if (call.find('/') == std::string::npos || call.rfind("title:", 0) == 0) passes.push_back(call);
    }
    // The title, the decoding, and "END" once the file is saved.
    EXPECT_EQ(passes, (Names{"begin", "title:readme.txt", "endPass", "begin", "endPass", "begin", "end", "endPass",  //
                             "begin", "title:photo.bmp", "endPass", "begin", "endPass", "begin", "end", "endPass"}));
}

// An entry decoded whole but not saved shows no "END", in a drop as in a
// test: only its notice.
TEST_F(Extractor, AnEntryNotSavedShowsNoEnd) {
    testing::writeFile("in.zub", archiveOf({{"", zumOf(alpha)}, {"a.txt", zumOf(beta)}}));
    for (const ExtractMode mode : {ExtractMode::files, ExtractMode::nothing}) {
        testing::clearShellCalls();
        extractDroppedArchive("in.zub", "Result00", StatusPanel{}, mode);
        Names passes;
        for (const std::string& call : shellTrace()) {
            if (call.find('/') == std::string::npos || call.rfind("title:", 0) == 0) passes.push_back(call);
        }
        EXPECT_EQ(passes, (Names{"begin", "title:", "endPass", "begin", "endPass", notice(NoticeId::entryWriteFailed),
                                 "begin", "title:a.txt", "endPass", "begin", "endPass", "begin", "end", "endPass"}));
    }
}

TEST_F(Extractor, ArchivesWhoseHeadersDoNotFitExtractNothing) {
    const Bytes good = archiveOf({{"a.txt", zumOf(alpha)}});
    const struct {
        const char* what;
        Bytes archive;
    } cases[] = {
        {"an empty file", {}},
        {"a count of two with one header",
         [&] {
             Bytes b = good;
             b[0] = 2;
             return b;
         }()},
        {"a name without its LF", bytesOf("\x01no-lf-here")},
        {"three of the four size bytes", bytesOf(std::string("\x01"
                                                             "a.txt\n\0\0\0",
                                                             10))},
        {"a count far above the headers", bytesOf("\xFF"
                                                  "x\n\0\0\0\0")},
    };
    for (const auto& c : cases) {
        testing::clearShellCalls();
        extract(c.archive);
        EXPECT_EQ(shellTrace(), (Names{notice(NoticeId::archiveSplitFailed)})) << c.what;
        EXPECT_TRUE(listDir("Result00").empty()) << c.what;
    }
}

TEST_F(Extractor, ACountOfZeroWritesAndShowsNothing) {
    for (const Bytes& archive : {bytesOf(std::string(1, '\0')), bytesOf(std::string("\0trailing", 9))}) {
        testing::clearShellCalls();
        extract(archive);
        EXPECT_TRUE(shellTrace().empty());
        EXPECT_TRUE(listDir("Result00").empty());
    }
}

TEST_F(Extractor, DataPastTheEndFailsThatEntryAndTheOnesAfterIt) {
    Bytes archive = archiveOf({{"a.txt", zumOf(alpha)}, {"b.bmp", zumOf(beta)}, {"c.txt", zumOf(alpha)}});
    archive.resize(archive.size() - zumOf(alpha).size() - 1);  // b's data is one byte short
    extract(archive);
    EXPECT_EQ(listDir("Result00"), (Names{"a.txt"}));
    EXPECT_EQ(readFile(out("a.txt")), alpha);
    EXPECT_EQ(notices(), (Names{notice(NoticeId::entryExpandFailed), notice(NoticeId::entryExpandFailed)}));
    EXPECT_EQ(titles(), (Names{"a.txt", "b.bmp", "c.txt"}));

    // A size near 4 GiB does not wrap the position around.
    testing::clearShellCalls();
    Bytes huge = archiveOf({{"h.txt", zumOf(alpha)}, {"a2.txt", zumOf(alpha)}});
    huge[7] = huge[8] = huge[9] = huge[10] = 0xFF;
    extract(huge);
    EXPECT_EQ(notices(), (Names{notice(NoticeId::entryExpandFailed), notice(NoticeId::entryExpandFailed)}));
    EXPECT_EQ(listDir("Result00"), (Names{"a.txt"}));
}

TEST_F(Extractor, FailedEntriesNeverShiftTheEntriesAfterThem) {
    Bytes broken = zumOf(beta);
    broken[0] ^= 0x40;  // a declared size the stream cannot give
    extract(archiveOf({
        {"broken.bmp", broken},
        {"", zumOf(beta)},  // expanded, then "Result00/" cannot be created
        {"back\\slash", zumOf(beta)},
        {"sub/dir", zumOf(beta)},
        {"c:colon", zumOf(beta)},
        {".", zumOf(beta)},
        {"..", zumOf(beta)},
        {std::string("zero\0byte", 9), zumOf(beta)},
        {"after.txt", zumOf(alpha)},
    }));
    const std::string zeroByte("zero\0byte", 9);
#ifdef _WIN32
    const Names written = {"after.txt"};
    const Names shown = {"broken.bmp", "", "after.txt"};
    const Names refused = {"back\\slash", "sub/dir", "c:colon", ".", "..", zeroByte};
#else
    // A backslash and a colon are ordinary bytes of a POSIX name.
    const Names written = {"after.txt", "back\\slash", "c:colon"};
    const Names shown = {"broken.bmp", "", "back\\slash", "c:colon", "after.txt"};
    const Names refused = {"sub/dir", ".", "..", zeroByte};
#endif
    EXPECT_EQ(listDir("Result00"), written);
    EXPECT_EQ(readFile(out("after.txt")), alpha);
    // Each names the archive and its entry, the empty name too; a refused
    // name gets the notice of an entry that cannot be saved, for its name.
    Names expected = {notice(NoticeId::entryExpandFailed), notice(NoticeId::entryWriteFailed)};
    Names subjects = {testing::subject("in.zub", failed(Fault::endedEarly), "broken.bmp"), ""};
    for (const std::string& name : refused) {
        expected.push_back(notice(NoticeId::entryWriteFailed));
        subjects.push_back(testing::subject("in.zub", failed(Fault::unsafeName), name));
    }
    EXPECT_EQ(notices(), expected);
    Names got = testing::noticeSubjects();
    ASSERT_EQ(got.size(), subjects.size());
    EXPECT_EQ(got[1].rfind("in.zub||", 0), 0u) << got[1];
#ifndef _WIN32
    subjects[1] = testing::subject("in.zub", systemFailed(EISDIR), "");
#else
    subjects[1] = got[1];
#endif
    EXPECT_EQ(got, subjects);
    // Refused names are never expanded: no title of theirs is shown.
    EXPECT_EQ(titles(), shown);
}

TEST_F(Extractor, LongAndRepeatedNames) {
    const std::string longName = std::string(40, 'L') + ".txt";
    testing::writeFile(out("twice.txt"), bytesOf("written earlier in the batch"));
    extract(archiveOf({{longName, zumOf(alpha)}, {"twice.txt", zumOf(alpha)}, {"twice.txt", zumOf(beta)}}));
    EXPECT_EQ(listDir("Result00"), (Names{longName, "twice.txt"}));
    EXPECT_EQ(readFile(out(longName)), alpha);
    EXPECT_EQ(readFile(out("twice.txt")), beta);
    EXPECT_EQ(titles(), (Names{longName, "twice.txt", "twice.txt"}));
    EXPECT_TRUE(notices().empty());
}

// An archive that cannot be measured or held is no success either: it gets
// the notice of one that cannot be opened, with the reason. (Memory that
// cannot be had: the fault injection's sweep of an extraction.)
TEST_F(Extractor, ArchivesThatCannotBeReadOrHeld) {
    extractDroppedArchive("missing.zub", "Result00", StatusPanel{});
    EXPECT_EQ(shellTrace(), (Names{notice(NoticeId::archiveOpenFailed)}));
    EXPECT_EQ(testing::noticeSubjects(), (Names{testing::subject("missing.zub", systemFailed(ENOENT))}));
    EXPECT_TRUE(listDir("Result00").empty());

#ifndef _WIN32
    // A folder opens on POSIX but cannot be read as a stream.
    testing::clearShellCalls();
    testing::makeDirectory("box.zub");
    extractDroppedArchive("box.zub", "Result00", StatusPanel{});
    EXPECT_EQ(shellTrace(), (Names{notice(NoticeId::archiveOpenFailed)}));
    EXPECT_EQ(testing::noticeSubjects(), (Names{testing::subject("box.zub", systemFailed(EISDIR))}));
#endif
}

TEST_F(Extractor, AFailedWriteRemovesThePartialEntry) {
    const Bytes zeros(40000, 0);
    testing::writeFile("in.zub", archiveOf({{"zeros.bin", zumOf(zeros)}, {"a.txt", zumOf(alpha)}}));
    {
        testing::ScopedFileSizeLimit limit(16384);
        if (!limit.active) GTEST_SKIP() << "no file size limit on this platform";
        extractDroppedArchive("in.zub", "Result00", StatusPanel{});
    }
    EXPECT_EQ(notices(), (Names{notice(NoticeId::entryWriteFailed)}));
    EXPECT_EQ(listDir("Result00"), (Names{"a.txt"}));

    // An earlier entry of the same name that fitted stays.
    testing::clearShellCalls();
    testing::writeFile("in.zub", archiveOf({{"a.txt", zumOf(beta)}, {"a.txt", zumOf(zeros)}}));
    {
        testing::ScopedFileSizeLimit limit(16384);
        extractDroppedArchive("in.zub", "Result00", StatusPanel{});
    }
    EXPECT_EQ(notices(), (Names{notice(NoticeId::entryWriteFailed)}));
    EXPECT_EQ(listDir("Result00"), (Names{"a.txt"}));
    EXPECT_EQ(readFile(out("a.txt")), beta);
}

// An entry of many writes is written behind the decoder: the same bytes;
// a write that fails on the writer's thread removes that entry alone, once
// the writes are done, and the notice is the same.
TEST_F(Extractor, AnEntryWrittenBehindTheDecoder) {
    const Bytes large = testing::randomBytes(3 * kWriteBehindBuffer + 4321, 41);
    testing::writeFile("in.zub", archiveOf({{"large.bin", zumOf(large)}, {"a.txt", zumOf(alpha)}}));
    extractDroppedArchive("in.zub", "Result00", StatusPanel{});
    EXPECT_EQ(notices(), Names{});
    EXPECT_TRUE(readFile(out("large.bin")) == large);
    EXPECT_EQ(readFile(out("a.txt")), alpha);

    testing::clearShellCalls();
    testing::makeDirectory("Result01");
    {
        testing::ScopedFileSizeLimit limit(2 * kWriteBehindBuffer);
        if (!limit.active) GTEST_SKIP() << "no file size limit on this platform";
        extractDroppedArchive("in.zub", "Result01", StatusPanel{});
    }
    EXPECT_EQ(notices(), (Names{notice(NoticeId::entryWriteFailed)}));
    EXPECT_EQ(listDir("Result01"), (Names{"a.txt"}));
}

TEST(EntryNames, PlainNamesAndDeviceNames) {
    for (const char* name : {"a.txt", "", "...", ".hidden", "two words", "CONSOLE", "COM10", "LPT0"}) {
        EXPECT_TRUE(isPlainFileName(name)) << name;
    }
    for (const char* name : {"a/b", "/", ".", ".."}) EXPECT_FALSE(isPlainFileName(name)) << name;
    // Separators and drive marks only on Windows; ordinary bytes elsewhere.
    for (const char* name : {"a\\b", "c:x", "\\", ":"}) {
#ifdef _WIN32
        EXPECT_FALSE(isPlainFileName(name)) << name;
#else
        EXPECT_TRUE(isPlainFileName(name)) << name;
#endif
    }

    for (const char* name :
         {"CON", "con", "Prn.txt", "AUX", "nul.tar.gz", "NUL .zip", "COM1", "com9.log", "LPT1", "lPt9"}) {
        EXPECT_TRUE(isDeviceName(name)) << name;
#ifdef _WIN32
        EXPECT_FALSE(isPlainFileName(name)) << name;
#else
        EXPECT_TRUE(isPlainFileName(name)) << name;
#endif
    }
    for (const char* name : {"CONSOLE", "CO", "COM", "COM0", "COM10", "LPT", "xCON", "NULL.txt", ".con", ""}) {
        EXPECT_FALSE(isDeviceName(name)) << name;
    }
}

}  // namespace
}  // namespace zum
