// The console form in process: what reaches the terminal, byte for byte, with
// a clock the test sets, so that the frame throttle is checked without timing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/console_shell.h"
#include "app/tuning.h"
#include "base/shell.h"
#include "batch/notice_texts.h"

namespace zum {
namespace {

std::uint64_t fakeNow = 0;
std::uint64_t fakeClock() { return fakeNow; }

// Starts the form on a temporary file and gives back everything written.
struct Screen {
    std::FILE* file = std::tmpfile();
    explicit Screen(bool live, std::uint32_t columns = 80) {
        fakeNow = 1000;
        startConsole(ConsoleSetup{file, live, columns, fakeClock});
    }
    ~Screen() {
        startConsole(ConsoleSetup{});
        std::fclose(file);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    std::string text() {
        std::fflush(file);
        std::string all;
        std::rewind(file);
        for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) all.push_back(static_cast<char>(c));
        return all;
    }
};

// A file of 2 GiB or more counts on up to its size, never into negatives.
TEST(ConsoleStatus, ProgressPast2GiBIsShownUnsigned) {
    Screen screen(true);
    StatusPanel status;
    status.beginPass();
    status.showTitle("disk.img");
    status.showProgress(3000000000u, 4294967295u);
    status.endPass();
    EXPECT_NE(screen.text().find("3000000000/4294967295"), std::string::npos) << screen.text();
}

TEST(ConsoleStatus, ProgressIsDrawnAtMostOncePerFrameAndTheLastStateBeforeEnd) {
    Screen screen(true);
    StatusPanel status;
    status.beginPass();
    status.showTitle("big.bin");
    status.showProgress(3, 100);  // drawn: the first of the pass
    fakeNow += kFrameIntervalMs - 1;
    status.showProgress(20, 100);  // within the frame: kept pending
    status.showProgress(40, 100);
    fakeNow += 1;
    status.showProgress(50, 100);  // a frame later: drawn
    fakeNow += 1;
    status.showProgress(60, 100);  // pending, then drawn before the end mark
    status.showEnd();
    status.endPass();
    EXPECT_EQ(screen.text(),
              "\rbig.bin\x1b[K"
              "\rbig.bin  3/100\x1b[K"
              "\rbig.bin  50/100\x1b[K"
              "\rbig.bin  60/100\x1b[K"
              "\rbig.bin  END\x1b[K\n");
}

TEST(ConsoleStatus, AHundredThousandGroupsWithinOneFrameDrawOnce) {
    Screen screen(true);
    StatusPanel status;
    status.beginPass();
    for (std::uint32_t pos = 3; pos < 100003; ++pos) status.showProgress(pos, 100003);
    status.showEnd();
    status.endPass();
    EXPECT_EQ(screen.text(), "\r  3/100003\x1b[K\r  100002/100003\x1b[K\rEND\x1b[K\n");
}

// Every title keeps a line of its own. The pack's last title is "END" and
// the blanks that cover "Now Packing" in the window: the blanks give way
// first, so "END" stays whole on every terminal with its three columns and
// the one the live line keeps spare.
TEST(ConsoleStatus, EveryTitleKeepsALineOfItsOwnAndThePacksEndIsWholeOnANarrowTerminal) {
    struct Case {
        std::uint32_t columns;
        std::string packing, end;
    };
    const Case cases[] = {
        {80, "Now Packing", "END         "},  // wide enough for "END" and its padding
        {13, "Now Packing", "END         "},
        {12, "Now Packing", "END"},
        {11, "...Packing", "END"},
        {8, "...king", "END"},
        {5, "...g", "END"},
        {4, "Now", "END"},
        {3, "No", "EN"},  // too narrow: cut as any title
    };
    for (const Case& c : cases) {
        Screen screen(true, c.columns);
        StatusPanel status;
        status.beginPass();
        status.showTitle("Now Packing");
        status.showTitle("END         ");
        status.endPass();
        finishConsole();
        EXPECT_EQ(screen.text(), "\r" + c.packing + "\x1b[K\n\r" + c.end + "\x1b[K\n") << c.columns;
    }
}

TEST(ConsoleStatus, ALongTitleIsCutToTheTerminalButItsEndLineIsWhole) {
    Screen screen(true, 12);
    const std::string title = "abc\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt";  // abc, three kanji, .txt
    StatusPanel status;
    status.beginPass();
    status.showTitle(title);
    status.showEnd();
    status.endPass();
    // 11 columns at most: "..." and the title's end, never split inside a character.
    EXPECT_EQ(screen.text(), "\r...\xE8\xAA\x9E.txt\x1b[K\r" + title + "  END\x1b[K\n");
}

TEST(ConsoleStatus, ControlBytesOfANameDoNotReachTheTerminal) {
    Screen screen(true);
    StatusPanel status;
    status.beginPass();
    status.showTitle("evil\x1b]0;x\x07\r\n.txt");
    status.showEnd();
    status.endPass();
    EXPECT_EQ(screen.text(), "\revil?]0;x???.txt\x1b[K\revil?]0;x???.txt  END\x1b[K\n");
}

TEST(ConsoleStatus, NoStatusAndNoControlCodesWhenNotLive) {
    Screen screen(false);
    StatusPanel status;
    status.beginPass();
    status.showTitle("photo.bmp");
    status.showProgress(3, 10);
    status.showEnd();
    status.endPass();
    finishConsole();
    EXPECT_EQ(screen.text(), "");
    Notice(NoticeId::compressFailed, NoticeSubject{"in/photo.bmp", {}, systemFailed(ENOENT)});
    EXPECT_EQ(screen.text(),
              "ERROR: 失敗したぁ！！ (could not compress the file): in/photo.bmp: No such file or directory\n");
    EXPECT_EQ(consoleNoticeCount(), 1u);
}

// The terminal narrowed while a file is compressed: every drawing fits the
// width of the moment, so "\r" still returns to its start.
TEST(ConsoleStatus, ANarrowedTerminalStillRedrawsInPlace) {
    static std::uint32_t columns = 80;
    Screen screen(true);
    startConsole(ConsoleSetup{screen.file, true, 80, fakeClock, [] { return columns; }});
    StatusPanel status;
    status.beginPass();
    status.showTitle("a-rather-long-file-name.bin");
    const std::uint32_t widths[] = {80, 30, 12, 6, 1, 40};
    std::uint32_t position = 3;
    for (const std::uint32_t width : widths) {
        columns = width;
        fakeNow += kFrameIntervalMs;
        status.showProgress(position, 123456789);
        position += 1000000;
    }
    status.endPass();
    finishConsole();
    columns = 80;
    const std::string all = screen.text();
    std::vector<std::string> drawn;
    for (std::size_t at = all.find('\r'); at != std::string::npos; at = all.find('\r', at + 1)) {
        drawn.push_back(all.substr(at + 1, all.find("\x1b[K", at) - at - 1));
    }
    EXPECT_EQ(drawn,
              (std::vector<std::string>{"a-rather-long-file-name.bin", "a-rather-long-file-name.bin  3/123456789",
                                        "...ame.bin  1000003/123456789", "2000003/123", "30000", "",
                                        "...ong-file-name.bin  5000003/123456789"}));
    for (std::size_t k = 1; k < drawn.size(); ++k)
        EXPECT_LT(drawn[k].size(), std::max<std::uint32_t>(widths[k - 1], 1)) << k;
}

TEST(ConsoleNotice, KeepsTheOpenLineAndConvertsBothTexts) {
    Screen screen(true);
    StatusPanel status;
    status.beginPass();
    status.showTitle("Now Packing");
    Notice(NoticeId::packWriteFailed);
    status.showTitle("END         ");
    status.endPass();
    finishConsole();
    EXPECT_EQ(screen.text(),
              "\rNow Packing\x1b[K\n"
              "なぜだぁ！！: 結合ファイルの書きこみミスったぁ！！ (could not write pack.zub)\n"
              "\rEND         \x1b[K\n");
    EXPECT_EQ(consoleNoticeCount(), 1u);
}

TEST(ConsoleNotice, TheLineNamesThePathTheEntryAndTheReason) {
    struct Case {
        NoticeId notice;
        NoticeSubject about;
        std::string line;
    };
    const std::string_view emptyName("", 0);
    const Case cases[] = {
        {NoticeId::tooManyFiles,
         {},
         "ERROR: 一度に処理できるファイルは255個までです。 (more than 255 paths, nothing of the drop was handled)"},
        {NoticeId::noResultDir,
         {"Result00", {}, systemFailed(EROFS)},
         "ERROR: 作成できるディレクトリは100個までです。 (no folder Result00 to Result99 could be created): Result00: "
         "Read-only file system"},
        {NoticeId::expandFailed,
         {"old.zum", {}, failed(Fault::endedEarly)},
         "ERROR: 解凍失敗したぁ！！ (could not restore the .zum file): old.zum: not a valid ZUM stream"},
        {NoticeId::compressFailed,
         {"fifo", {}, failed(Fault::notAFile)},
         "ERROR: 失敗したぁ！！ (could not compress the file): fifo: not a regular file"},
        // Packed or not, as the drop's pack stands when the notice is shown.
        {NoticeId::zumWriteFailed,
         {"a.txt", {}, systemFailed(EISDIR), true},
         "ERROR: 書きこみミスったぁ！！ (compressed, but could not write its .zum file; it is still packed): a.txt: Is "
         "a directory"},
        {NoticeId::zumWriteFailed,
         {"a.txt", {}, systemFailed(ENOSPC), false},
         "ERROR: 書きこみミスったぁ！！ (compressed, but could not write its .zum file): a.txt: No space left on "
         "device"},
        {NoticeId::archiveSplitFailed,
         {"cut.zub", {}, failed(Fault::brokenArchive)},
         "ERROR: 分割失敗！！ (could not split the archive into its entries): cut.zub: cut short: its headers or data "
         "run past its end"},
        {NoticeId::packWriteFailed,
         {"Result00/pack.zub", {}, failed(Fault::tooLarge)},
         "なぜだぁ！！: 結合ファイルの書きこみミスったぁ！！ (could not write pack.zub): Result00/pack.zub: File too "
         "large"},
        {NoticeId::entryExpandFailed,
         {"in.zub", "a.txt", failed(Fault::outOfMemory)},
         "ERROR: 解凍失敗したかも (could not restore the archive entry): in.zub: entry \"a.txt\": Cannot allocate "
         "memory"},
        {NoticeId::entryWriteFailed,
         {"in.zub", emptyName, systemFailed(EISDIR)},
         "ERROR: 解凍はできたけどファイルに保存できない (restored the archive entry, but could not save it): in.zub: "
         "entry \"\": Is a directory"},
        {NoticeId::entryWriteFailed,
         {"in.zub", "../evil", failed(Fault::unsafeName)},
         "ERROR: 解凍はできたけどファイルに保存できない (restored the archive entry, but could not save it): in.zub: "
         "entry \"../evil\": unsafe name"},
        // Names from an archive are untrusted: no byte of theirs acts on the terminal.
        {NoticeId::entryWriteFailed,
         {"x\x9b"
          "2J.zub",
          "\xE2\x80\xAEtxt.exe\n", systemFailed(ENOSPC)},
         "ERROR: 解凍はできたけどファイルに保存できない (restored the archive entry, but could not save it): x?2J.zub: "
         "entry \"?txt.exe?\": No space left on device"},
    };
    for (const Case& c : cases) {
        Screen screen(false);
        Notice(c.notice, c.about);
        EXPECT_EQ(screen.text(), c.line + "\n");
    }
}

// Each fault in the console's words: the system's words for the errno that
// stands for it, one phrase for every broken stream.
TEST(ConsoleNotice, EveryFaultHasTheReasonItWasShownWith) {
    const struct {
        Outcome why;
        std::string reason;
    } cases[] = {
        {succeeded(), ""},
        {systemFailed(ENOENT), std::strerror(ENOENT)},
        {failed(Fault::outOfMemory), std::strerror(ENOMEM)},
        {failed(Fault::tooLarge), std::strerror(EFBIG)},
        {failed(Fault::nameTooLong), std::strerror(ENAMETOOLONG)},
        {failed(Fault::notAFile), "not a regular file"},
        {failed(Fault::shortHeader), "not a valid ZUM stream"},
        {failed(Fault::impossibleSize), "not a valid ZUM stream"},
        {failed(Fault::itemPastEnd), "not a valid ZUM stream"},
        {failed(Fault::distanceTooFar), "not a valid ZUM stream"},
        {failed(Fault::endedEarly), "not a valid ZUM stream"},
        {failed(Fault::brokenArchive), "cut short: its headers or data run past its end"},
        {failed(Fault::unsafeName), "unsafe name"},
        {failed(Fault::nameHasNoForm), "name has no form in the system's code page"},
        {failed(Fault::nameNotInCodePage), "name is not valid in the system's code page"},
    };
    for (const auto& c : cases) EXPECT_EQ(failureReason(c.why), c.reason) << static_cast<int>(c.why.fault);
}

TEST(ConsoleNotice, EveryNoticeHasItsMeaning) {
    for (const NoticeText& row : kNoticeTexts) {
        Screen screen(false);
        Notice(row.id);
        EXPECT_EQ(screen.text(), std::string(row.caption->utf8) + ": " + row.utf8 + " (" + row.meaning + ")\n");
        EXPECT_STRNE(row.meaning, "") << row.utf8;
    }
}

}  // namespace
}  // namespace zum
