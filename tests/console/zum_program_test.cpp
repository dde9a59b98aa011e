// The console program run as a user runs it: its exit statuses, its notices
// on standard error, its live line on a terminal, and a disk that fills up.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

using zum::testing::noise;

using zum::testing::Bytes;
using zum::testing::bytesOf;
using zum::testing::listDir;
using zum::testing::readFile;
using zum::testing::ScopedTempDir;
using zum::testing::writeFile;
using Names = std::vector<std::string>;

struct Outcome {
    int status = -1;  // the exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

std::string slurp(std::FILE* file) {
    std::string all;
    std::rewind(file);
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) all.push_back(static_cast<char>(c));
    return all;
}

int exitStatusOf(pid_t pid) {
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

std::vector<char*> argvOf(std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(ZUM_EXE)};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return argv;
}

// Runs zum with args in cwd (the current directory when empty), standard
// output and error each into a file of its own.
Outcome runZum(std::vector<std::string> args, const std::string& cwd = {}) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ::fileno(out), 1);
    posix_spawn_file_actions_adddup2(&actions, ::fileno(err), 2);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> argv = argvOf(args);
    pid_t pid = 0;
    Outcome run;
    if (posix_spawn(&pid, ZUM_EXE, &actions, nullptr, argv.data(), environ) == 0) run.status = exitStatusOf(pid);
    posix_spawn_file_actions_destroy(&actions);
    run.out = slurp(out);
    run.err = slurp(err);
    std::fclose(out);
    std::fclose(err);
    return run;
}

// Runs zum on a terminal of 80 columns and gives everything it showed there
// (the terminal turns each "\n" into "\r\n").
Outcome runZumOnTerminal(std::vector<std::string> args) {
    std::vector<char*> argv = argvOf(args);
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 24;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        ::execv(ZUM_EXE, argv.data());
        ::_exit(127);
    }
    Outcome run;
    if (pid < 0) {
        run.status = -2;  // no terminal to be had here
        return run;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got > 0) {
            run.err.append(buffer, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the program has gone
        }
    }
    ::close(master);
    run.status = exitStatusOf(pid);
    return run;
}

const Bytes kText = bytesOf(std::string(3000, 'z') + "some text, some text, some text\n");

TEST(ZumProgram, UsageHelpAndVersion) {
    ScopedTempDir dir;
    const Outcome none = runZum({});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("no PATH"), std::string::npos) << none.err;
    const Outcome bogus = runZum({"--bogus", "a.txt"});
    EXPECT_EQ(bogus.status, 2);
    EXPECT_NE(bogus.err.find("--bogus"), std::string::npos) << bogus.err;
    // A usage error handles nothing, so it makes no ResultDir either.
    EXPECT_TRUE(listDir(".").empty());

    const Outcome help = runZum({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: zum [--quiet] PATH...\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    const Outcome version = runZum({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("zum ", 0), 0u) << version.out;
    EXPECT_TRUE(listDir(".").empty());
}

TEST(ZumProgram, ABatchWithoutNoticesExitsZeroAndWritesNothingToAPipe) {
    ScopedTempDir dir;
    writeFile("a.txt", kText);
    writeFile("-dash.txt", kText);
    const Outcome run = runZum({"a.txt", "--", "-dash.txt"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");  // no status where standard error is not a terminal
    EXPECT_EQ(listDir("Result00"), (Names{"-dash.zum", "a.zum", "pack.zub"}));

    // The pack back, in a drop of its own.
    const Outcome back = runZum({"Result00/pack.zub"});
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(readFile("Result01/a.txt"), kText);
    EXPECT_EQ(readFile("Result01/-dash.txt"), kText);
}

TEST(ZumProgram, NoticesGoToStandardErrorInUtf8AndExitThree) {
    ScopedTempDir dir;
    writeFile("a.txt", kText);
    writeFile("broken.zum", bytesOf("xx"));
    const Outcome run = runZum({"--quiet", "missing.txt", "broken.zum", "a.txt"});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err,
              "ERROR: 失敗したぁ！！ (could not compress the file): missing.txt: No such file or directory\n"
              "ERROR: 解凍失敗したぁ！！ (could not restore the .zum file): broken.zum: not a valid ZUM stream\n");
    EXPECT_EQ(listDir("Result00"), (Names{"a.zum", "pack.zub"}));
}

TEST(ZumProgram, NoFreeResultDirExitsOneAndTouchesNoDroppedFile) {
    ScopedTempDir dir;
    char name[16];
    for (int k = 0; k < 100; ++k) {
        std::snprintf(name, sizeof name, "Result%.2d", k);
        ::mkdir(name, 0777);
    }
    writeFile("a.txt", kText);
    const Outcome run = runZum({"a.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "ERROR: 作成できるディレクトリは100個までです。 (no folder Result00 to Result99 could be created): "
              "Result99: File exists\n");
    EXPECT_EQ(listDir(".").size(), 101u);
    EXPECT_TRUE(listDir("Result00").empty());
    EXPECT_EQ(readFile("a.txt"), kText);
}

TEST(ZumProgram, OnATerminalALiveLineAndQuietSilencesOnlyIt) {
    ScopedTempDir dir;
    writeFile("a.txt", kText);
    const Outcome live = runZumOnTerminal({"a.txt"});
    if (live.status == -2) GTEST_SKIP() << "no pseudo-terminal here";
    EXPECT_EQ(live.status, 0);
    EXPECT_NE(live.err.find("\ra.txt\x1b[K"), std::string::npos) << live.err;
    EXPECT_NE(live.err.find("\ra.txt  3/3032\x1b[K"), std::string::npos) << live.err;
    EXPECT_NE(live.err.find("\ra.txt  END\x1b[K\r\n"), std::string::npos) << live.err;
    EXPECT_NE(live.err.find("\rNow Packing\x1b[K\r\n\rEND         \x1b[K\r\n"), std::string::npos) << live.err;

    const Outcome quiet = runZumOnTerminal({"--quiet", "a.txt", "missing.txt"});
    EXPECT_EQ(quiet.status, 3);
    EXPECT_EQ(quiet.err, "ERROR: 失敗したぁ！！ (could not compress the file): missing.txt: No such file or directory\r\n");
    EXPECT_EQ(listDir("."), (Names{"Result00", "Result01", "a.txt"}));
}

// A tiny tmpfs is a disk that fills up for real. Mounting needs privileges
// that a container may not grant; then the test says so and skips.
struct TinyDisk {
    std::string path;
    bool mounted = false;
    explicit TinyDisk(const std::string& at, const char* size) : path(at) {
        ::mkdir(path.c_str(), 0777);
        const std::string options = std::string("size=") + size;
        mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~TinyDisk() {
        if (mounted) ::umount2(path.c_str(), MNT_DETACH);
        ::rmdir(path.c_str());
    }
    TinyDisk(const TinyDisk&) = delete;
    TinyDisk& operator=(const TinyDisk&) = delete;
};

TEST(ZumProgram, AFullDiskRemovesPartialFilesAndShowsTheCreationNotices) {
    ScopedTempDir dir;
    TinyDisk disk(dir.path + "/disk", "256k");
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
    writeFile("big.bin", noise(600 * 1024, 1));      // its .zum file does not fit
    writeFile("medium.bin", noise(150 * 1024, 2));   // its .zum fits, the pack does not

    const Outcome big = runZum({dir.path + "/big.bin"}, disk.path);
    EXPECT_EQ(big.status, 3);
    EXPECT_EQ(big.err, "ERROR: 書きこみミスったぁ！！ (compressed, but could not write its .zum file; it is still packed): " +
                           dir.path + "/big.bin: No space left on device\n"
                           "なぜだぁ！！: 結合ファイルの書きこみミスったぁ！！ (could not write pack.zub): "
                           "Result00/pack.zub: No space left on device\n");
    EXPECT_TRUE(listDir(disk.path + "/Result00").empty());

    const Outcome medium = runZum({dir.path + "/medium.bin"}, disk.path);
    EXPECT_EQ(medium.status, 3);
    EXPECT_EQ(medium.err, "なぜだぁ！！: 結合ファイルの書きこみミスったぁ！！ (could not write pack.zub): "
                          "Result01/pack.zub: No space left on device\n");
    EXPECT_EQ(listDir(disk.path + "/Result01"), (Names{"medium.zum"}));

    // The whole .zum file is there: it gives back the file it came from.
    const Outcome back = runZum({disk.path + "/Result01/medium.zum"}, dir.path);
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(readFile("Result00/medium.org"), noise(150 * 1024, 2));
}

}  // namespace
