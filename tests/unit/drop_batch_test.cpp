// Whole drops in a fresh working directory: the ResultDir search, the choice
// of action, the files written, the pack, and every notice of the batch.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/heap_bytes.h"
#include "base/path.h"
#include "batch/drop_batch.h"
#include "batch/notice_texts.h"
#include "tests/support/drop_fixture.h"
#include "tests/support/recording_shell.h"
#include "tests/support/temp_dir.h"

namespace zum {
namespace {

using testing::noise;
using testing::notice;
using testing::notices;

using testing::archiveOf;
using testing::Bytes;
using testing::bytesOf;
using testing::fileExists;
using testing::listDir;
using testing::readFile;
using testing::runDrop;
using testing::ScopedTempDir;
using testing::shellTrace;
using testing::writeFile;
using testing::zumOf;
using Names = std::vector<std::string>;

// The trace without the progress texts, whose numbers belong to the codec.
Names traceWithoutProgress() {
    Names out;
    for (const std::string& call : shellTrace()) {
        // A progress text such as 7/18 is known by its slash. Titles and notices are recognised by
        // their prefixes, since a slash in their own text would otherwise drop them.
        if (call.find('/') == std::string::npos || call.rfind("title:", 0) == 0 || call.rfind("notice:", 0) == 0) {
            out.push_back(call);
        }
    }
    return out;
}

// The text differs by seed and is the same on each run, so a test can compute the expected file
// again with zumOf. The line numbers are i * 7919 modulo 1000: 0, 919, 838 and so on.
Bytes sampleText(const std::string& seed, std::size_t lines = 200) {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) text += seed + " line " + std::to_string(i * 7919 % 1000) + "\n";
    return bytesOf(text);
}

// As a member, dir is made before SetUp and outlives TearDown, so a test's relative names start
// from an empty directory. TearDown also switches the allocation failure off, whatever way the
// test was left, so that the next test cannot inherit it.
struct Fresh : ::testing::Test {
    ScopedTempDir dir;
    void SetUp() override { testing::clearShellCalls(); }
    void TearDown() override {
        testing::clearShellCalls();
        setAllocationFailure(0);
    }
};

using ResultDirSearch = Fresh;

// allocateResultDir also creates the directory it names: Result05 from the first call and Result02
// from the second must both be taken for the last call to reach Result07. The search begins at the
// lowest number each time, so the gap at 02 is filled before 06 is tried.
TEST_F(ResultDirSearch, TakesTheFirstFreeName) {
    for (const char* name : {"Result00", "Result01", "Result02", "Result03", "Result04"}) testing::makeDirectory(name);
    EXPECT_EQ(allocateResultDir(), "Result05");
    std::filesystem::remove("Result02");
    EXPECT_EQ(allocateResultDir(), "Result02");
    // Any refusal counts: a plain file holds its name too.
    writeFile("Result06", {});
    EXPECT_EQ(allocateResultDir(), "Result07");
    EXPECT_TRUE(shellTrace().empty());
}

TEST_F(ResultDirSearch, EveryBatchLeavesItsDirectoryEvenWhenEmpty) {
    // A drop of no paths still takes a name, which is why the second one lands in Result01.
    runDrop({});
    runDrop({});
    EXPECT_EQ(listDir("."), (Names{"Result00", "Result01"}));
    EXPECT_TRUE(listDir("Result00").empty());
    EXPECT_TRUE(shellTrace().empty());
}

using ResultDirSearchDeathTest = Fresh;

// GoogleTest runs suites whose names end in DeathTest before the others, so the suffix of the
// fixture's alias has to stay.
TEST_F(ResultDirSearchDeathTest, AllHundredTakenEndsTheProcessWithStatusOne) {
    char name[32];
    for (int k = 0; k < 100; ++k) {
        std::snprintf(name, sizeof name, "Result%.2d", k);
        testing::makeDirectory(name);
    }
    const Bytes photo = sampleText("photo");
    writeFile("photo.bmp", photo);
    // The drop runs in a child process, and the shell calls recorded there do not reach this one.
    // The hook therefore writes to stderr, which EXPECT_EXIT matches. The disk is shared, so the
    // checks after it can look for files the child left.
    testing::setNoticeHook([](NoticeId notice) {
        if (notice == NoticeId::noResultDir) std::fputs("[no ResultDir notice]", stderr);
    });
    EXPECT_EXIT(runDrop({"photo.bmp"}), ::testing::ExitedWithCode(1), "\\[no ResultDir notice\\]");
    // The hundred directories and photo.bmp, so nothing was added.
    EXPECT_EQ(listDir(".").size(), 101u);
    EXPECT_EQ(readFile("photo.bmp"), photo);
}

// Each row is a drop of one path in a fresh directory.
struct ActionCase {
    const char* what;
    std::string folder;   // made first; "" for none
    std::string dropped;  // the dropped path, "/" for the separator
    Bytes content;
    Names result;         // what lands in Result00
    std::string checked;  // one of them, compared with expected
    Bytes expected;
};

std::string native(std::string path) {
    for (char& c : path) {
        if (c == '/') c = kPathSeparator;
    }
    return path;
}

TEST_F(Fresh, ChoosesTheActionByCaseSensitiveSubstringsZumFirst) {
    const Bytes text = sampleText("plain");
    const Bytes bmp = bytesOf("BM\x36\x10 bitmap bits");
    const Bytes exe = bytesOf("MZ\x90 program");
    const ActionCase cases[] = {
        {"an ordinary file is compressed",
         "in",
         "in/photo.bmp",
         text,
         {"pack.zub", "photo.zum"},
         "photo.zum",
         zumOf(text)},
        {"the test keeps case", "in", "in/PHOTO.ZUM", text, {"PHOTO.zum", "pack.zub"}, "PHOTO.zum", zumOf(text)},
        {"a .zum file is expanded", "in", "in/photo.zum", zumOf(bmp), {"photo.bmp"}, "photo.bmp", bmp},
        {".zum in a folder's name", "old.zum", "old.zum/notes.txt", zumOf(exe), {"notes.exe"}, "notes.exe", exe},
        {"no dot in the file's own name", "old.zum", "old.zum/data", zumOf(bmp), {"data"}, "data", bmp},
        {".zum is tested before .zub", "in", "in/a.zum.zub", zumOf(text), {"a.org"}, "a.org", text},
        {".zub anywhere extracts",
         "in",
         "in/list.zubx",
         archiveOf({{"inner.txt", zumOf(text)}}),
         {"inner.txt"},
         "inner.txt",
         text},
        {"an archive", "in", "in/set.zub", archiveOf({{"entry.bmp", zumOf(bmp)}}), {"entry.bmp"}, "entry.bmp", bmp},
    };
    for (const ActionCase& c : cases) {
        ScopedTempDir each;
        testing::clearShellCalls();
        testing::makeDirectory(c.folder);
        writeFile(native(c.dropped), c.content);
        runDrop({native(c.dropped)});
        EXPECT_EQ(listDir("Result00"), c.result) << c.what;
        EXPECT_EQ(readFile(joinPath("Result00", c.checked)), c.expected) << c.what;
        EXPECT_TRUE(notices().empty()) << c.what;
    }
}

TEST_F(Fresh, ThreePathDropWritesTwoZumFilesARestoredFileAndThePack) {
    testing::makeDirectory("in");
    const Bytes first = sampleText("first");
    const Bytes bmp = bytesOf("BM" + std::string(300, 'x'));
    const Bytes third = noise(700, 3);
    writeFile(joinPath("in", "first.txt"), first);
    writeFile(joinPath("in", "second.zum"), zumOf(bmp));
    writeFile(joinPath("in", "third.dat"), third);

    runDrop({joinPath("in", "first.txt"), joinPath("in", "second.zum"), joinPath("in", "third.dat")});

    EXPECT_EQ(listDir("Result00"), (Names{"first.zum", "pack.zub", "second.bmp", "third.zum"}));
    EXPECT_EQ(readFile(joinPath("Result00", "first.zum")), zumOf(first));
    EXPECT_EQ(readFile(joinPath("Result00", "second.bmp")), bmp);
    EXPECT_EQ(readFile(joinPath("Result00", "third.zum")), zumOf(third));
    // Exactly the count, both headers and both streams, in drop order.
    EXPECT_EQ(readFile(joinPath("Result00", "pack.zub")),
              archiveOf({{"first.txt", zumOf(first)}, {"third.dat", zumOf(third)}}));
    EXPECT_EQ(traceWithoutProgress(), (Names{"begin", "title:first.txt", "end", "endPass",                       //
                                             "begin", "title:second.zum", "endPass", "begin", "end", "endPass",  //
                                             "begin", "title:third.dat", "end", "endPass",                       //
                                             "begin", "title:Now Packing", "title:END         ", "endPass"}));

    // A later drop of the pack gives both files back under their dropped names.
    testing::clearShellCalls();
    runDrop({joinPath("Result00", "pack.zub")});
    EXPECT_EQ(listDir("Result01"), (Names{"first.txt", "third.dat"}));
    EXPECT_EQ(readFile(joinPath("Result01", "first.txt")), first);
    EXPECT_EQ(readFile(joinPath("Result01", "third.dat")), third);
    // Each entry's "END" in a pass of its own, once its file is saved.
    EXPECT_EQ(traceWithoutProgress(),
              (Names{"begin", "title:first.txt", "endPass", "begin", "endPass", "begin", "end", "endPass",  //
                     "begin", "title:third.dat", "endPass", "begin", "endPass", "begin", "end", "endPass"}));
}

// The three names lose their endings and all become photo.zum, so each write replaces the one
// before and the GIF's stream remains. The pack stores entries in drop order whatever their names,
// so two of them are called photo.bmp.
TEST_F(Fresh, SameNamesTheLaterZumFileWinsAndThePackKeepsBoth) {
    testing::makeDirectory("a");
    testing::makeDirectory("b");
    const Bytes early = sampleText("early");
    const Bytes late = sampleText("late");
    const Bytes gif = bytesOf("GIF89a and more");
    writeFile(joinPath("a", "photo.bmp"), early);
    writeFile(joinPath("b", "photo.bmp"), late);
    writeFile(joinPath("b", "photo.gif"), gif);

    runDrop({joinPath("a", "photo.bmp"), joinPath("b", "photo.bmp"), joinPath("b", "photo.gif")});

    EXPECT_EQ(listDir("Result00"), (Names{"pack.zub", "photo.zum"}));
    EXPECT_EQ(readFile(joinPath("Result00", "photo.zum")), zumOf(gif));
    EXPECT_EQ(readFile(joinPath("Result00", "pack.zub")),
              archiveOf({{"photo.bmp", zumOf(early)}, {"photo.bmp", zumOf(late)}, {"photo.gif", zumOf(gif)}}));
}

// The name has 128 characters and two dots. The .zum name is cut at the first dot and loses
// .old.txt, so it is the pack that can give the full name back.
TEST_F(Fresh, LongNamesAreKeptWholeThroughThePackAndBack) {
    const std::string name = std::string(120, 'n') + ".old.txt";
    const Bytes text = sampleText("long");
    writeFile(name, text);
    runDrop({name});
    EXPECT_EQ(listDir("Result00"), (Names{std::string(120, 'n') + ".zum", "pack.zub"}));
    EXPECT_EQ(readFile(joinPath("Result00", "pack.zub")), archiveOf({{name, zumOf(text)}}));
    runDrop({joinPath("Result00", "pack.zub")});
    EXPECT_EQ(listDir("Result01"), (Names{name}));
    EXPECT_EQ(readFile(joinPath("Result01", name)), text);
}

TEST_F(Fresh, CodecFailuresShowTheirNoticeAndTheBatchGoesOn) {
    testing::makeDirectory("folder");
    writeFile("broken.zum", bytesOf("xx"));
    const Bytes good = sampleText("good");
    writeFile("good.txt", good);

    // The name alone decides which notice a path can get: missing.txt and folder fail as
    // compressions, gone.zum and broken.zum as expansions. broken.zum does exist, but its two
    // bytes are fewer than the seven of a header.
    runDrop({"missing.txt", "folder", "gone.zum", "broken.zum", "good.txt"});

    EXPECT_EQ(notices(), (Names{notice(NoticeId::compressFailed), notice(NoticeId::compressFailed),
                                notice(NoticeId::expandFailed), notice(NoticeId::expandFailed)}));
    // Only the one file that could be compressed is counted and packed.
    EXPECT_EQ(listDir("Result00"), (Names{"good.zum", "pack.zub"}));
    EXPECT_EQ(readFile(joinPath("Result00", "pack.zub")), archiveOf({{"good.txt", zumOf(good)}}));
}

TEST_F(Fresh, APathThePlatformCannotHandOverFailsLikeAnUnreadableFile) {
    int releases = 0;
    DropList list;
    list.handle = &releases;
    list.count = [](void*) -> std::uint32_t { return 1; };
    list.path = [](void*, std::uint32_t, std::string& path) {
        // Text left in path by a failed call must not be used. The trace below holds a single
        // notice and no title with this text.
        path = "stale text";
        return false;
    };
    list.release = [](void* handle) { ++*static_cast<int*>(handle); };
    onDropFiles(list, nullptr);
    EXPECT_EQ(shellTrace(), (Names{notice(NoticeId::compressFailed)}));
    EXPECT_EQ(releases, 1);
    EXPECT_TRUE(listDir("Result00").empty());
}

TEST_F(Fresh, NoPackWhenNothingWasCompressed) {
    writeFile("x.zum", zumOf(sampleText("x")));
    runDrop({"missing.txt", "x.zum"});
    EXPECT_EQ(listDir("Result00"), (Names{"x.org"}));
    EXPECT_EQ(traceWithoutProgress(),
              (Names{notice(NoticeId::compressFailed), "begin", "title:x.zum", "endPass", "begin", "end", "endPass"}));
}

// A folder made where an output file is to go makes its creation fail. The
// batch's directory is fresh, so the folder is made while the first notice
// (for a missing file) is open.
struct CreationCase {
    const char* what;
    const char* dropped;
    Bytes content;
    const char* blocked;
    Names notices;
    // The blocking folder is listed like a file, which is why photo.zum, x.org or pack.zub appears
    // here although it could not be written.
    Names result;
};

TEST_F(Fresh, FilesThatCannotBeCreatedShowTheirNotices) {
    const Bytes text = sampleText("blocked");
    const CreationCase cases[] = {
        {"a .zum file that cannot be created is still packed",
         "photo.bmp",
         text,
         "photo.zum",
         {notice(NoticeId::compressFailed), notice(NoticeId::zumWriteFailed)},
         {"pack.zub", "photo.zum"}},
        {"a restored file that cannot be created",
         "x.zum",
         zumOf(text),
         "x.org",
         {notice(NoticeId::compressFailed), notice(NoticeId::restoreWriteFailed)},
         {"x.org"}},
        {"pack.zub that cannot be created",
         "photo.bmp",
         text,
         "pack.zub",
         {notice(NoticeId::compressFailed), notice(NoticeId::packWriteFailed)},
         {"pack.zub", "photo.zum"}},
    };
    for (const CreationCase& c : cases) {
        ScopedTempDir each;
        testing::clearShellCalls();
        writeFile(c.dropped, c.content);
        const std::string blocked = joinPath("Result00", c.blocked);
        testing::setNoticeHook([blocked](NoticeId) {
            testing::makeDirectory(blocked);
            testing::setNoticeHook(nullptr);
        });
        runDrop({"missing.txt", c.dropped});
        EXPECT_EQ(notices(), c.notices) << c.what;
        EXPECT_EQ(listDir("Result00"), c.result) << c.what;
    }
    // The blocked .zum file's stream is the pack's entry all the same.
    ScopedTempDir again;
    writeFile("photo.bmp", text);
    testing::setNoticeHook([](NoticeId) {
        testing::makeDirectory(joinPath("Result00", "photo.zum"));
        testing::setNoticeHook(nullptr);
    });
    runDrop({"missing.txt", "photo.bmp"});
    EXPECT_EQ(readFile(joinPath("Result00", "pack.zub")), archiveOf({{"photo.bmp", zumOf(text)}}));
}

TEST_F(Fresh, AFailedWriteRemovesThePartialFileWithTheCreationNotice) {
    // Noise does not shrink, so its stream passes the limit of 16384 bytes. The zeros shrink well,
    // and it is their 40000 restored bytes that pass it. The pack holds the noise stream and so
    // fails too.
    const Bytes big = noise(40000, 7);
    const Bytes zeros(40000, 0);
    writeFile("big.bin", big);
    writeFile("zeros.zum", zumOf(zeros));
    {
        testing::ScopedFileSizeLimit limit(16384);
        // The skip leaves the test here, so the second limit below is reached only where limits
        // work.
        if (!limit.active) GTEST_SKIP() << "no file size limit on this platform";
        runDrop({"big.bin", "zeros.zum"});
    }
    EXPECT_EQ(notices(), (Names{notice(NoticeId::zumWriteFailed), notice(NoticeId::restoreWriteFailed),
                                notice(NoticeId::packWriteFailed)}));
    EXPECT_TRUE(listDir("Result00").empty());

    // Room for the .zum file but not for the pack, which is a few bytes longer.
    testing::clearShellCalls();
    const auto streamSize = static_cast<std::uint64_t>(zumOf(big).size());
    {
        // Two bytes beyond the stream are enough for big.zum. The pack adds a count byte and an
        // entry header with the seven characters of big.bin, so it goes over.
        testing::ScopedFileSizeLimit limit(streamSize + 2);
        runDrop({"big.bin"});
    }
    EXPECT_EQ(notices(), (Names{notice(NoticeId::packWriteFailed)}));
    EXPECT_EQ(listDir("Result01"), (Names{"big.zum"}));
    EXPECT_EQ(readFile(joinPath("Result01", "big.zum")), zumOf(big));
}

TEST_F(Fresh, JobTableThatCannotBeAllocatedHandlesNothing) {
    writeFile("photo.bmp", sampleText("photo"));
    // The test keeps the drop itself so that it can read the counters afterwards: no path was
    // asked for, yet the list was released once although the batch gave up.
    testing::TestDrop drop{{"photo.bmp"}};
    setAllocationFailure(1);  // the table is the batch's first allocation
    onDropFiles(testing::dropListOf(drop), nullptr);
    setAllocationFailure(0);
    EXPECT_EQ(shellTrace(), (Names{notice(NoticeId::outOfMemory)}));
    EXPECT_EQ(drop.pathQueries, 0u);
    EXPECT_EQ(drop.releases, 1u);
    EXPECT_TRUE(listDir("Result00").empty());
}

// The count is judged before a path is asked for, so pathQueries stays 0 and not even the first
// 255 files are handled. The refused drop takes Result00 all the same, which is why the second one
// writes to Result01.
TEST_F(Fresh, MoreThan255PathsAreRefusedWhole) {
    testing::TestDrop drop;
    for (int i = 0; i < 256; ++i) {
        // Appended rather than "f" + ...: GCC 12 at -O3 sees a false overlap in
        // the insert that operator+ on a temporary becomes.
        std::string name = "f";
        name += std::to_string(i);
        name += ".txt";
        drop.paths.push_back(name);
        std::string text = "tiny ";
        text += std::to_string(i);
        writeFile(drop.paths.back(), bytesOf(text));
    }
    onDropFiles(testing::dropListOf(drop), nullptr);
    EXPECT_EQ(shellTrace(), (Names{notice(NoticeId::tooManyFiles)}));
    EXPECT_EQ(drop.pathQueries, 0u);
    EXPECT_EQ(drop.releases, 1u);
    EXPECT_TRUE(listDir("Result00").empty());

    // 255 is still one batch, and its pack counts all of them.
    testing::clearShellCalls();
    drop.paths.pop_back();
    drop.releases = 0;
    onDropFiles(testing::dropListOf(drop), nullptr);
    EXPECT_EQ(drop.releases, 1u);
    EXPECT_TRUE(notices().empty());
    const Bytes pack = readFile(joinPath("Result01", "pack.zub"));
    ASSERT_FALSE(pack.empty());
    // The pack's first byte is its count, and 255 is the most that a byte can hold.
    EXPECT_EQ(pack[0], 255);
    // The 255 .zum files and the pack.
    EXPECT_EQ(listDir("Result01").size(), 256u);
}

TEST_F(Fresh, ADropDuringANoticeRunsAsABatchOfItsOwn) {
    const Bytes outer = sampleText("outer");
    const Bytes inner = sampleText("inner");
    writeFile("outer.txt", outer);
    writeFile("inner.txt", inner);
    std::vector<std::string> innerTrace;
    Names outerDuringNotice;
    // This runs inside the notice for missing.txt, while the outer batch waits. The hook is
    // removed first, so a notice of the inner batch could not start yet another drop.
    testing::setNoticeHook([&](NoticeId) {
        testing::setNoticeHook(nullptr);
        // The first job failed: nothing of the outer batch, its pack
        // included, is on disk yet.
        outerDuringNotice = listDir("Result00");
        // Both batches write to one record, so the inner batch's calls are those from this index
        // up to the end of its drop.
        const std::size_t before = shellTrace().size();
        runDrop({"inner.txt"}, reinterpret_cast<void*>(2));
        const Names all = shellTrace();
        innerTrace.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    });
    // The window values 1 and 2 are marks to compare and point to nothing.
    runDrop({"missing.txt", "outer.txt"}, reinterpret_cast<void*>(1));

    // GoogleTest evaluates the streamed part only when the check fails, and the vector is then not
    // empty, so front() has an element to give.
    EXPECT_TRUE(outerDuringNotice.empty()) << outerDuringNotice.front();
    // The inner batch found Result00 taken and finished whole inside the notice.
    EXPECT_EQ(listDir("."), (Names{"Result00", "Result01", "inner.txt", "outer.txt"}));
    EXPECT_EQ(listDir("Result00"), (Names{"outer.zum", "pack.zub"}));
    EXPECT_EQ(listDir("Result01"), (Names{"inner.zum", "pack.zub"}));
    EXPECT_EQ(readFile(joinPath("Result00", "pack.zub")), archiveOf({{"outer.txt", zumOf(outer)}}));
    EXPECT_EQ(readFile(joinPath("Result01", "pack.zub")), archiveOf({{"inner.txt", zumOf(inner)}}));
    ASSERT_FALSE(innerTrace.empty());
    EXPECT_EQ(innerTrace.front(), "begin");
    EXPECT_EQ(innerTrace.back(), "endPass");
    // Each batch painted on its own window.
    for (const auto& call : testing::shellCalls()) {
        if (call.what != "title") continue;
        if (call.text == "inner.txt") {
            EXPECT_EQ(call.window, reinterpret_cast<void*>(2));
        } else if (call.text == "outer.txt") {
            EXPECT_EQ(call.window, reinterpret_cast<void*>(1));
        }
    }
}

}  // namespace
}  // namespace zum
