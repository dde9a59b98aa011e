// The console program run as a user runs it: its exit statuses, its notices
// on standard error, its live line on a terminal, and every failure a drop
// can meet: a disk that fills up, a file-size limit, a closed pipe, a
// read-only folder, an interruption, SIGKILL, a limit on memory.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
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
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {}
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

// How a child is started beyond its arguments.
struct Launch {
    std::string cwd;                           // empty: the current directory
    bool withoutRights = false;                // as root: become nobody first, so permissions hold
    rlim_t fileSizeLimit = RLIM_INFINITY;      // ulimit -f
    rlim_t addressSpaceLimit = RLIM_INFINITY;  // ulimit -v, in bytes
    int err = -1;                              // standard error's descriptor; -1 for a file of its own
    int ignored = 0;                           // a signal the program starts with ignored (nohup); 0 for none
    long failingNew = 0;                       // the program's new that fails (tests/preload); 0 for none
};

// A copy of zum that nobody may run: the build folder may lie where only
// root can reach (a clone under /root, say). Removed at the end.
const char* zumForEveryone() {
    struct Copy {
        std::string dir, exe;
        Copy() {
            std::string pattern = (std::filesystem::temp_directory_path() / "zum-exe-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr) return;
            dir = pattern;
            exe = dir + "/zum";
            std::filesystem::permissions(dir, std::filesystem::perms::all & ~std::filesystem::perms::group_write &
                                                  ~std::filesystem::perms::others_write);
            std::error_code ignored;
            if (!std::filesystem::copy_file(ZUM_EXE, exe, ignored)) exe = ZUM_EXE;
        }
        ~Copy() {
            std::error_code ignored;
            if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
        }
    };
    static const Copy copy;
    return copy.exe.empty() ? ZUM_EXE : copy.exe.c_str();
}

// Starts zum as how says, standard output and error into out and err (err
// unless how.err is set).
pid_t startZum(std::vector<std::string>& args, const Launch& how, int out, int err) {
    std::vector<char*> argv = argvOf(args);
    const bool dropRights = how.withoutRights && ::geteuid() == 0;
    const char* exe = dropRights ? zumForEveryone() : ZUM_EXE;
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::dup2(out, 1);
    ::dup2(how.err >= 0 ? how.err : err, 2);
    if (!how.cwd.empty() && ::chdir(how.cwd.c_str()) != 0) ::_exit(126);
    // A program ended by SIGQUIT or SIGXCPU leaves no core in the test's folders.
    const rlimit noCore{0, 0};
    if (::setrlimit(RLIMIT_CORE, &noCore) != 0) ::_exit(126);
    if (how.ignored != 0) ::signal(how.ignored, SIG_IGN);
    if (how.fileSizeLimit != RLIM_INFINITY) {
        const rlimit limit{how.fileSizeLimit, how.fileSizeLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    if (how.addressSpaceLimit != RLIM_INFINITY) {
        const rlimit limit{how.addressSpaceLimit, how.addressSpaceLimit};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    }
    if (dropRights && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(126);
    if (how.failingNew != 0) {
        ::setenv("LD_PRELOAD", ZUM_FAILING_NEW, 1);
        ::setenv("ZUM_TEST_FAILING_NEW", std::to_string(how.failingNew).c_str(), 1);
    }
    ::execv(exe, argv.data());
    ::_exit(127);
}

Outcome runZumWith(std::vector<std::string> args, const Launch& how) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Outcome run;
    const pid_t pid = startZum(args, how, ::fileno(out), ::fileno(err));
    if (pid > 0) run.status = exitStatusOf(pid);
    run.out = slurp(out);
    run.err = slurp(err);
    std::fclose(out);
    std::fclose(err);
    return run;
}

// Lets a child that gives its rights up read, write and enter everything here.
void openToEveryone(const std::string& dir) {
    namespace fs = std::filesystem;
    fs::permissions(dir, fs::perms::all);
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all
                                                           : fs::perms::all & ~fs::perms::owner_exec &
                                                                 ~fs::perms::group_exec & ~fs::perms::others_exec);
    }
}

// Runs zum on a terminal of the given width and gives everything it showed
// there (the terminal turns each "\n" into "\r\n").
Outcome runZumOnTerminal(std::vector<std::string> args, unsigned short columns = 80) {
    std::vector<char*> argv = argvOf(args);
    winsize size{};
    size.ws_col = columns;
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
    EXPECT_EQ(help.out.rfind("usage: zum [--quiet] [--threads=N] PATH...\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    // One screen of a terminal: at most 24 lines of at most 80 columns, each
    // option on its own line, and where the rest is.
    EXPECT_LE(std::count(help.out.begin(), help.out.end(), '\n'), 24) << help.out;
    std::size_t lineStart = 0;
    for (std::size_t end; (end = help.out.find('\n', lineStart)) != std::string::npos; lineStart = end + 1) {
        const std::string line = help.out.substr(lineStart, end - lineStart);
        EXPECT_LE(line.size(), 80u) << line;
    }
    EXPECT_EQ(lineStart, help.out.size()) << "the text ends with a line feed";
    for (const char* option :
         {"-l, --list ", "-t, --test ", "-q, --quiet ", "-T N, --threads=N ", "-h, --help ", "--version ", "-- "}) {
        EXPECT_NE(help.out.find(std::string("  ") + option), std::string::npos) << option;
    }
    EXPECT_NE(help.out.find("man zum\n"), std::string::npos) << help.out;
    const Outcome version = runZum({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("zum ", 0), 0u) << version.out;
    EXPECT_TRUE(listDir(".").empty());
}

// Every spelling of the thread count gives the same .zum bytes on a file big
// enough to be coded on threads; a bad count is a usage error.
TEST(ZumProgram, ThreadCountsGiveTheSameStream) {
    ScopedTempDir dir;
    Bytes big;
    for (std::uint32_t i = 0; big.size() < 1300000; ++i) {
        const std::string line = "line " + std::to_string(i * 7919 % 100003) + " of a file that repeats itself\n";
        big.insert(big.end(), line.begin(), line.end());
    }
    writeFile("big.txt", big);
    const std::vector<std::vector<std::string>> spellings = {{"-T", "1"}, {"-T3"}, {"--threads=0"}, {}};
    for (std::size_t i = 0; i < spellings.size(); ++i) {
        std::vector<std::string> args = spellings[i];
        args.push_back("big.txt");
        const Outcome run = runZum(args);
        EXPECT_EQ(run.status, 0) << run.err;
    }
    const Bytes first = readFile("Result00/big.zum");
    ASSERT_FALSE(first.empty());
    for (const char* other : {"Result01/big.zum", "Result02/big.zum", "Result03/big.zum"}) {
        EXPECT_TRUE(readFile(other) == first) << other;
    }
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"-T"}, {"-Tx", "big.txt"}, {"--threads=", "big.txt"}, {"-T", "99999", "big.txt"}}) {
        EXPECT_EQ(runZum(bad).status, 2) << bad[0];
    }
    EXPECT_EQ(listDir(".").size(), 5u);  // big.txt and the four results: usage errors make none
}

// The options as GNU programs take them (getopt_long): each accepted form
// handles exactly the paths, in their order, and makes one ResultNN; each
// refused one is a usage error that makes none.
TEST(ZumProgram, OptionsInEveryGnuFormAndTheRefusedOnes) {
    ScopedTempDir dir;
    for (const char* name : {"a.txt", "b.txt", "-dash.txt", "-"}) writeFile(name, kText);
    struct Accepted {
        std::vector<std::string> args;
        Names outputs;
    };
    const Names a = {"a.zum", "pack.zub"};
    const Accepted accepted[] = {
        {{"--threads", "5", "a.txt"}, a},
        {{"--threads=5", "a.txt"}, a},
        {{"-T5", "a.txt"}, a},
        {{"-T", "5", "a.txt"}, a},
        {{"-T", "64", "a.txt"}, a},    // the cap
        {{"-T", "4096", "a.txt"}, a},  // taken, and coded on the cap's threads
        {{"-T0", "a.txt"}, a},
        {{"-qT4", "a.txt"}, a},      // bundled, the value joined
        {{"-qT", "4", "a.txt"}, a},  // bundled, the value apart
        {{"-qq", "a.txt"}, a},
        {{"--qu", "a.txt"}, a},  // unambiguous abbreviations
        {{"--thr=2", "a.txt"}, a},
        {{"--quiet", "a.txt"}, a},
        {{"b.txt", "-q", "a.txt"}, {"a.zum", "b.zum", "pack.zub"}},  // an option after a path
        {{"--", "-dash.txt"}, {"-dash.zum", "pack.zub"}},
        {{"-q", "--", "-dash.txt", "-q"}, {"-dash.zum", "pack.zub"}},  // "-q" a path: a notice
        {{"-"}, {"-.zum", "pack.zub"}},
    };
    int next = 0;
    for (const Accepted& c : accepted) {
        const std::string shown = ::testing::PrintToString(c.args);
        char folder[32];
        std::snprintf(folder, sizeof folder, "Result%.2d", next++);
        const Outcome run = runZum(c.args);
        const bool missingPath = c.args.back() == "-q";
        EXPECT_EQ(run.status, missingPath ? 3 : 0) << shown << run.err;
        EXPECT_EQ(run.err, missingPath
                               ? "ERROR: 失敗したぁ！！ (could not compress the file): -q: No such file or directory\n"
                               : "")
            << shown;
        EXPECT_EQ(listDir(folder), c.outputs) << shown;
    }
    // The drop keeps the paths' order: b.txt is the pack's first entry.
    EXPECT_EQ(readFile("Result13/pack.zub")[1], 'b');

    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-h"}, {"--he"}, {"a.txt", "--help"}}) {
        const Outcome help = runZum(args);
        EXPECT_EQ(help.status, 0) << args[0];
        EXPECT_EQ(help.out.rfind("usage: zum ", 0), 0u) << args[0];
    }
    EXPECT_EQ(runZum({"--vers"}).out.rfind("zum ", 0), 0u);

    struct Refused {
        std::vector<std::string> args;
        const char* line;
    };
    const Refused refused[] = {
        {{"-T"}, "bad thread count in -T"},  // no value
        {{"a.txt", "--threads"}, "bad thread count in --threads"},
        {{"a.txt", "-qT"}, "bad thread count in -qT"},
        {{"-T", "x", "a.txt"}, "bad thread count in -T"},
        {{"-T", "4097", "a.txt"}, "bad thread count in -T"},  // past the largest count
        {{"-T-1", "a.txt"}, "bad thread count in -T-1"},
        {{"--threads", "x", "a.txt"}, "bad thread count in --threads"},
        {{"--thr=4x", "a.txt"}, "bad thread count in --thr=4x"},
        {{"--threads=", "a.txt"}, "bad thread count in --threads="},
        {{"--bogus", "a.txt"}, "unknown option --bogus"},
        {{"a.txt", "--bogus=3"}, "unknown option --bogus=3"},
        {{"--quiet=1", "a.txt"}, "unknown option --quiet=1"},  // takes no value
        {{"-x", "a.txt"}, "unknown option -x"},
        {{"-qx", "a.txt"}, "unknown option -x"},
        {{"--=1", "a.txt"}, "ambiguous option --=1"},     // an empty name begins every option
        {{"--t", "2", "a.txt"}, "ambiguous option --t"},  // --test and --threads
        {{}, "no PATH given"},
        {{"-q", "--"}, "no PATH given"},
    };
    const Names before = listDir(".");
    for (const Refused& c : refused) {
        const Outcome run = runZum(c.args);
        const std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(run.status, 2) << shown;
        EXPECT_EQ(run.err, std::string("zum: ") + c.line + "\nTry 'zum --help'.\n") << shown;
        EXPECT_EQ(run.out, "") << shown;
    }
    EXPECT_EQ(listDir("."), before);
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
    char name[32];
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
    EXPECT_EQ(quiet.err,
              "ERROR: 失敗したぁ！！ (could not compress the file): missing.txt: No such file or directory\r\n");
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
    writeFile("big.bin", noise(600 * 1024, 1));     // its .zum file does not fit
    writeFile("medium.bin", noise(150 * 1024, 2));  // its .zum fits, the pack does not

    const Outcome big = runZum({dir.path + "/big.bin"}, disk.path);
    EXPECT_EQ(big.status, 3);
    // The pack failed first, so the .zum file's notice does not say it is packed.
    EXPECT_EQ(big.err, "ERROR: 書きこみミスったぁ！！ (compressed, but could not write its .zum file): " + dir.path +
                           "/big.bin: No space left on device\n"
                           "なぜだぁ！！: 結合ファイルの書きこみミスったぁ！！ (could not write pack.zub): "
                           "Result00/pack.zub: No space left on device\n");
    EXPECT_TRUE(listDir(disk.path + "/Result00").empty());

    const Outcome medium = runZum({dir.path + "/medium.bin"}, disk.path);
    EXPECT_EQ(medium.status, 3);
    EXPECT_EQ(medium.err,
              "なぜだぁ！！: 結合ファイルの書きこみミスったぁ！！ (could not write pack.zub): "
              "Result01/pack.zub: No space left on device\n");
    EXPECT_EQ(listDir(disk.path + "/Result01"), (Names{"medium.zum"}));

    // The whole .zum file is there: it gives back the file it came from.
    const Outcome back = runZum({disk.path + "/Result01/medium.zum"}, dir.path);
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(readFile("Result00/medium.org"), noise(150 * 1024, 2));
}

Names finishedOnly(const Names& names);

// tmpfs counts whole pages.
std::uint64_t pagesOf(std::uint64_t bytes) { return (bytes + 4095) / 4096; }

// A disk of every size from nothing fits to everything fits, on one thread
// and on several: the .zum files (and a file restored after them) come
// first, so each that fits in the room the earlier ones left is written
// whole, however much of the pack was written; nothing partial is left
// under a final name, every output missing has its notice, and a .zum
// file's notice says it is packed only when pack.zub is there, whole.
TEST(ZumProgram, OnADiskOfAnySizeEveryFileThatFitsIsWrittenBeforeThePack) {
    ScopedTempDir dir;
    {
        TinyDisk probe(dir.path + "/probe", "64k");
        if (!probe.mounted) GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
    }
    const std::vector<std::pair<std::string, Bytes>> inputs = {
        {"a.bin", noise(300 * 1024, 11)}, {"b.bin", noise(120 * 1024, 12)}, {"c.bin", noise(200 * 1024, 13)}};
    for (const auto& [name, bytes] : inputs) writeFile(name, bytes);
    writeFile("d.bin", noise(150 * 1024, 14));
    ASSERT_EQ(runZum({"-q", "d.bin"}).status, 0);  // Result00/d.zum, restored last in each drop
    ASSERT_EQ(runZum({"-q", "a.bin", "b.bin", "c.bin", "Result00/d.zum"}).status, 0);
    // The outputs in the order they are written, each as a drop with room makes it.
    const Names outputs = {"a.zum", "b.zum", "c.zum", "d.org"};
    const std::vector<std::string> sources = {"a.bin", "b.bin", "c.bin", "Result00/d.zum"};
    std::vector<Bytes> whole;
    std::uint64_t allPages = 0;
    for (const std::string& name : outputs) {
        whole.push_back(readFile("Result01/" + name));
        allPages += pagesOf(whole.back().size());
    }
    const Bytes pack = readFile("Result01/pack.zub");
    allPages += pagesOf(pack.size());
    const std::string missingZum = "ERROR: 書きこみミスったぁ！！ (compressed, but could not write its .zum file";
    for (const char* threads : {"1", "4"}) {
        for (std::uint64_t pages = 8; pages <= allPages + 8; pages += 12) {
            SCOPED_TRACE(std::string("-T ") + threads + ", " + std::to_string(pages) + " pages");
            TinyDisk disk(dir.path + "/disk", (std::to_string(pages * 4) + "k").c_str());
            ASSERT_TRUE(disk.mounted);
            std::vector<std::string> args = {"-q", "-T", threads};
            for (const std::string& source : sources) args.push_back(dir.path + "/" + source);
            const Outcome run = runZum(args, disk.path);
            const Names left = listDir(disk.path + "/Result00");
            const auto has = [&](const std::string& name) { return std::count(left.begin(), left.end(), name) > 0; };
            EXPECT_EQ(finishedOnly(left), left);
            std::uint64_t used = 0;
            bool allThere = true;
            for (std::size_t k = 0; k < outputs.size(); ++k) {
                const std::string shown = dir.path + "/" + sources[k] + ": No space left on device\n";
                if (has(outputs[k])) {
                    EXPECT_EQ(readFile(disk.path + "/Result00/" + outputs[k]), whole[k]) << outputs[k];
                    used += pagesOf(whole[k].size());
                    continue;
                }
                allThere = false;
                // A page to spare for what rounding leaves.
                EXPECT_GT(used + pagesOf(whole[k].size()) + 1, pages) << outputs[k] << " fitted";
                EXPECT_NE(run.err.find(shown), std::string::npos) << outputs[k] << ": " << run.err;
            }
            if (has("pack.zub")) {
                EXPECT_EQ(readFile(disk.path + "/Result00/pack.zub"), pack);
            } else {
                allThere = false;
                EXPECT_NE(run.err.find("(could not write pack.zub): Result00/pack.zub: No space left on device\n"),
                          std::string::npos)
                    << run.err;
            }
            if (run.err.find(missingZum + "; it is still packed)") != std::string::npos) {
                EXPECT_TRUE(has("pack.zub")) << run.err;
            }
            EXPECT_EQ(run.status, allThere ? 0 : 3) << run.err;
            if (allThere) break;
        }
    }
}

// A stream and archives made by hand: the program's own .zum as a good entry.
Bytes archiveOf(const std::vector<std::pair<std::string, Bytes>>& entries) {
    Bytes out{static_cast<std::uint8_t>(entries.size())};
    for (const auto& [name, stream] : entries) {
        out.insert(out.end(), name.begin(), name.end());
        const auto size = static_cast<std::uint32_t>(stream.size());
        for (const std::uint8_t b : {std::uint8_t('\n'), std::uint8_t(size >> 24), std::uint8_t(size >> 16),
                                     std::uint8_t(size >> 8), std::uint8_t(size)}) {
            out.push_back(b);
        }
    }
    for (const auto& entry : entries) out.insert(out.end(), entry.second.begin(), entry.second.end());
    return out;
}

// One drop of every path that cannot be used, each kind under each action.
// The child gives its rights up, so that a file without permissions is one.
TEST(ZumProgram, EveryUnusablePathShowsItsNoticeWithThePathAndTheReason) {
    ScopedTempDir dir;
    writeFile("good.txt", kText);
    ASSERT_EQ(runZum({"good.txt"}).status, 0);
    const Bytes goodStream = readFile("Result00/good.zum");
    std::filesystem::remove_all("Result00");

    writeFile("broken.zum", bytesOf("xx"));
    Bytes cut = archiveOf({{"one.txt", goodStream}, {"two.txt", goodStream}});
    cut.resize(12);  // into the second header
    writeFile("cut.zub", cut);
    writeFile("entries.zub", archiveOf({{"bad.txt", bytesOf("not a stream")}, {"fine.txt", goodStream}}));
    writeFile("refused.zub", archiveOf({{"../evil", goodStream}, {"kept.txt", goodStream}}));
    for (const char* name : {"locked.txt", "locked.zum", "locked.zub"}) writeFile(name, goodStream);
    for (const char* name : {"folder.txt", "folder.zum", "folder.zub"}) ::mkdir(name, 0777);
    for (const char* name : {"pipe.txt", "pipe.zum", "pipe.zub"}) ASSERT_EQ(::mkfifo(name, 0666), 0);
    openToEveryone(dir.path);
    for (const char* name : {"locked.txt", "locked.zum", "locked.zub"}) ::chmod(name, 0);

    struct Case {
        const char* path;
        std::string line;  // "" for a path that gives no notice
    };
    const std::string compress = "ERROR: 失敗したぁ！！ (could not compress the file): ";
    const std::string expand = "ERROR: 解凍失敗したぁ！！ (could not restore the .zum file): ";
    const std::string open = "ERROR: おおっと！ファイル開けず！！ (could not open or read the archive): ";
    const Case cases[] = {
        {"missing.txt", compress + "missing.txt: No such file or directory"},
        {"missing.zum", expand + "missing.zum: No such file or directory"},
        {"missing.zub", open + "missing.zub: No such file or directory"},
        {"locked.txt", compress + "locked.txt: Permission denied"},
        {"locked.zum", expand + "locked.zum: Permission denied"},
        {"locked.zub", open + "locked.zub: Permission denied"},
        {"folder.txt", compress + "folder.txt: Is a directory"},
        {"folder.zum", expand + "folder.zum: Is a directory"},
        {"folder.zub", open + "folder.zub: Is a directory"},
        {"pipe.txt", compress + "pipe.txt: not a regular file"},
        {"pipe.zum", expand + "pipe.zum: not a regular file"},
        {"pipe.zub", open + "pipe.zub: not a regular file"},
        {"broken.zum", expand + "broken.zum: not a valid ZUM stream"},
        {"cut.zub",
         "ERROR: 分割失敗！！ (could not split the archive into its entries): cut.zub: cut short: its "
         "headers or data run past its end"},
        {"entries.zub",
         "ERROR: 解凍失敗したかも (could not restore the archive entry): entries.zub: entry "
         "\"bad.txt\": not a valid ZUM stream"},
        {"refused.zub",
         "ERROR: 解凍はできたけどファイルに保存できない (restored the archive entry, but could not "
         "save it): refused.zub: entry \"../evil\": unsafe name"},
        {"good.txt", ""},
    };
    std::vector<std::string> args = {"--quiet"};
    std::string expected;
    for (const Case& c : cases) {
        args.push_back(c.path);
        if (!c.line.empty()) expected += c.line + "\n";
    }
    Launch how;
    how.withoutRights = true;
    const Outcome run = runZumWith(args, how);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, expected);
    EXPECT_EQ(listDir("Result00"), (Names{"fine.txt", "good.zum", "kept.txt", "pack.zub"}));
    EXPECT_EQ(readFile("Result00/fine.txt"), kText);
    EXPECT_EQ(readFile("Result00/kept.txt"), kText);
    EXPECT_FALSE(std::filesystem::exists("evil"));
}

// ulimit -f: the write that passes the limit fails with its notice (no
// SIGXFSZ), the file is removed, and the drop goes on; restoring and
// extracting under the limit leave no cut-short file either.
TEST(ZumProgram, AFileSizeLimitFailsTheFileAloneAndTheDropGoesOn) {
    ScopedTempDir dir;
    writeFile("big.bin", noise(200 * 1024, 3));
    writeFile("small.txt", kText);
    ASSERT_EQ(runZum({"big.bin"}).status, 0);  // Result00: big.zum and its pack, made without a limit

    Launch limited;
    limited.fileSizeLimit = 64 * 1024;
    const Outcome packing = runZumWith({"big.bin", "small.txt"}, limited);
    EXPECT_EQ(packing.status, 3);
    EXPECT_EQ(packing.err,
              "ERROR: 書きこみミスったぁ！！ (compressed, but could not write its .zum file): "
              "big.bin: File too large\n"
              "なぜだぁ！！: 結合ファイルの書きこみミスったぁ！！ (could not write pack.zub): Result01/pack.zub: File "
              "too large\n");
    EXPECT_EQ(listDir("Result01"), (Names{"small.zum"}));

    const Outcome restoring = runZumWith({"Result00/big.zum", "Result00/pack.zub"}, limited);
    EXPECT_EQ(restoring.status, 3);
    EXPECT_EQ(restoring.err,
              "ERROR: 解凍は出来たけど書きこみミスったぁ！！ (restored, but could not write the restored file): "
              "Result00/big.zum: File too large\n"
              "ERROR: 解凍はできたけどファイルに保存できない (restored the archive entry, but could not save it): "
              "Result00/pack.zub: entry \"big.bin\": File too large\n");
    EXPECT_TRUE(listDir("Result02").empty());
}

// The sanitizers reserve far more address space than a small limit allows.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// ulimit -v: short of memory the threads are fewer, never the file failed.
// The limit is measured, not guessed: the least at which the drop runs on
// one thread, found by halving, plus 2 MiB, less than one more worker's chunk
// slots alone (two of 256 Ki items at 8 bytes: 4 MiB). There the default
// thread count codes an 8 MB file and then a 1-byte file with the one-thread
// results, and no notice.
TEST(ZumProgram, ShortOfMemoryTheThreadsAreFewerAndTheDropGoesOn) {
    if (kSanitized) GTEST_SKIP() << "a sanitizer build cannot run under a small address-space limit";
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor: the default is one thread";
    ScopedTempDir dir;
    writeFile("big", noise(8000000, 21));
    writeFile("one", bytesOf("x"));
    ASSERT_EQ(runZum({"-q", "-T", "1", "big", "one"}).status, 0);  // Result00, without a limit
    const auto dropAt = [](rlim_t limit, std::vector<std::string> threads) {
        std::filesystem::remove_all("at");
        ::mkdir("at", 0777);
        Launch how;
        how.cwd = "at";
        how.addressSpaceLimit = limit;
        threads.insert(threads.end(), {"-q", "../big", "../one"});
        return runZumWith(threads, how);
    };
    constexpr rlim_t kMiB = 1024 * 1024;
    rlim_t fails = 1 * kMiB, runs = 256 * kMiB;
    ASSERT_EQ(dropAt(runs, {"-T", "1"}).status, 0);
    while (runs - fails > kMiB / 8) {
        const rlim_t middle = fails + (runs - fails) / 2;
        (dropAt(middle, {"-T", "1"}).status == 0 ? runs : fails) = middle;
    }
    const rlim_t limit = runs + 2 * kMiB;
    SCOPED_TRACE("one thread runs at " + std::to_string(runs / 1024) + " KiB; the limit is " +
                 std::to_string(limit / 1024) + " KiB");
    const Outcome run = dropAt(limit, {});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(listDir("at/Result00"), (Names{"big.zum", "one.zum", "pack.zub"}));
    for (const char* name : {"big.zum", "one.zum", "pack.zub"}) {
        EXPECT_TRUE(readFile(std::string("at/Result00/") + name) == readFile(std::string("Result00/") + name)) << name;
    }
}

// zum ... 2>&1 | head -1: once the reader has gone, a notice cannot be
// shown, but it still counts, and the drop goes on to its end (no SIGPIPE).
TEST(ZumProgram, AClosedStandardErrorPipeEndsNothing) {
    ScopedTempDir dir;
    writeFile("a.txt", kText);
    writeFile("b.txt", kText);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    Launch how;
    how.err = ends[1];
    const Outcome run = runZumWith({"missing.txt", "a.txt", "b.txt"}, how);
    ::close(ends[1]);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(listDir("Result00"), (Names{"a.zum", "b.zum", "pack.zub"}));
}

// A read-only current folder is not a hundred folders taken: the line names
// the real reason.
TEST(ZumProgram, AReadOnlyFolderNamesTheRealReason) {
    ScopedTempDir dir;
    writeFile("a.txt", kText);
    openToEveryone(dir.path);
    ::chmod(dir.path.c_str(), 0555);
    Launch how;
    how.withoutRights = true;
    const Outcome run = runZumWith({"a.txt"}, how);
    ::chmod(dir.path.c_str(), 0777);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "ERROR: 作成できるディレクトリは100個までです。 (no folder Result00 to Result99 could be created): "
              "Result00: Permission denied\n");
    EXPECT_EQ(listDir("."), (Names{"a.txt"}));
}

TEST(ZumProgram, MoreThan255PathsHandleNothing) {
    ScopedTempDir dir;
    writeFile("a.txt", kText);
    const Outcome run = runZum(std::vector<std::string>(256, "a.txt"));
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(
        run.err,
        "ERROR: 一度に処理できるファイルは255個までです。 (more than 255 paths, nothing of the drop was handled)\n");
    EXPECT_TRUE(listDir("Result00").empty());
}

// What an unfinished output is called: never a result's name.
bool isUnfinishedName(const std::string& name) {
    return name.rfind("~unfinished-", 0) == 0 && name.find(".zum") == std::string::npos &&
           name.find(".zub") == std::string::npos;
}

// The names that are not unfinished ones.
Names finishedOnly(const Names& names) {
    Names out;
    for (const std::string& name : names) {
        if (!isUnfinishedName(name)) out.push_back(name);
    }
    return out;
}

// Memory outside the core's seam (a name, a path, a line of text) that
// cannot be had: each new of a drop fails in turn. The run ends with the
// out-of-memory notice and exit status 4, or, where the failure came in a
// part that needs none of it, as it would have; never an abort, never an
// unfinished or partial file.
TEST(ZumProgram, EachNewThatFailsEndsTheRunWithTheNoticeAndNoUnfinishedFile) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers' own new comes first";
    ScopedTempDir dir;
    writeFile("a.txt", kText);
    writeFile("b.bin", noise(300 * 1024, 21));
    ASSERT_EQ(runZum({"-q", "a.txt"}).status, 0);
    ASSERT_EQ(runZum({"-q", "b.bin", "Result00/pack.zub", "Result00/a.zum"}).status, 0);
    const Names made = listDir("Result01");
    ASSERT_EQ(made.size(), 4u);  // b.zum, pack.zub's a.txt, the restored a and pack.zub
    const std::vector<std::string> args = {"-q", dir.path + "/b.bin", dir.path + "/Result00/pack.zub",
                                           dir.path + "/Result00/a.zum"};
    const std::string notice = std::string(
        "ERROR: メモリ確保できず！！ (out of memory, the run ended here and removed its unfinished files)\n");
    std::size_t ended = 0;
    for (long failing = 1;; ++failing) {
        SCOPED_TRACE("new " + std::to_string(failing));
        ASSERT_LT(failing, 5000);
        const std::string work = dir.path + "/run";
        ::mkdir(work.c_str(), 0777);
        Launch how;
        how.cwd = work;
        how.failingNew = failing;
        const Outcome run = runZumWith(args, how);
        const Names left = listDir(work + "/Result00");
        EXPECT_EQ(finishedOnly(left), left);
        for (const std::string& name : left) {
            EXPECT_EQ(readFile(work + "/Result00/" + name), readFile("Result01/" + name)) << name;
        }
        std::filesystem::remove_all(work);
        if (run.status == 4) {
            ++ended;
            EXPECT_GE(run.err.size(), notice.size());
            EXPECT_EQ(run.err.substr(run.err.size() - std::min(run.err.size(), notice.size())), notice);
            continue;
        }
        // Past the last new: the drop as without the failure.
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(left, made);
        break;
    }
    EXPECT_GT(ended, 0u);
}

// A child of zum stopped (SIGSTOP) in the middle of an output file: the
// Result00 of work holds its temporary file beside the pack's, and on a
// busy machine perhaps the finished file instead of the first.
struct StoppedMidFile {
    pid_t pid = -1;
    Names found;  // Result00 once stopped
    std::FILE* sink = std::tmpfile();
    ~StoppedMidFile() { std::fclose(sink); }
    StoppedMidFile(const StoppedMidFile&) = delete;
    StoppedMidFile& operator=(const StoppedMidFile&) = delete;

    // One thread, so that the file takes long enough to be caught mid-way.
    StoppedMidFile(const std::string& work, const std::string& input) {
        std::vector<std::string> args = {"-T", "1", input};
        Launch how;
        how.cwd = work;
        pid = startZum(args, how, ::fileno(sink), ::fileno(sink));
        if (pid <= 0) return;
        const std::string result = work + "/Result00";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            std::error_code ec;
            // The pack's, from the start of the drop, and the .zum file's.
            std::size_t writing = 0;
            for (const auto& entry : std::filesystem::directory_iterator(result, ec)) {
                if (isUnfinishedName(entry.path().filename().string())) ++writing;
            }
            if (writing >= 2 || std::chrono::steady_clock::now() > deadline) break;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        ::kill(pid, SIGSTOP);
        int wstatus = 0;
        while (::waitpid(pid, &wstatus, WUNTRACED) < 0 && errno == EINTR) {}
        found = listDir(result);
    }

    // Sends signal, lets the child go on, and gives how it ended.
    int end(int signal) {
        ::kill(pid, signal);
        ::kill(pid, SIGCONT);
        int wstatus = 0;
        while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {}
        return wstatus;
    }
};

const Bytes& largeNoise() {
    static const Bytes bytes = noise(32 * 1024 * 1024, 4);
    return bytes;
}

// Ctrl-C, SIGTERM, SIGHUP, or a signal of a timer, a CPU limit or a user
// while a file is written: the program is stopped
// while its temporary files are there for certain, then gets the signal.
// The .zum file's and the pack's both go, and the program ends by the
// signal.
TEST(ZumProgram, AnInterruptionRemovesTheFilesBeingWritten) {
    ScopedTempDir dir;
    writeFile("big.bin", largeNoise());
    std::size_t bothCaught = 0;
    for (const int signal :
         {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string work = dir.path + "/run" + std::to_string(signal);
        ::mkdir(work.c_str(), 0777);
        StoppedMidFile child(work, "../big.bin");
        ASSERT_GT(child.pid, 0);
        const int wstatus = child.end(signal);
        const std::size_t unfinished = child.found.size() - finishedOnly(child.found).size();
        ASSERT_GE(unfinished, 1u) << "not stopped mid-file";
        if (unfinished == 2) ++bothCaught;
        EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == signal) << wstatus;
        EXPECT_EQ(listDir(work + "/Result00"), finishedOnly(child.found));
    }
    // Stopped inside big.zum, as nearly always: two unfinished files at once.
    EXPECT_GT(bothCaught, 0u);
}

// Each handled signal sent while the workers code (and the write-behind
// writes), not stopped first: it runs on the thread that creates the files,
// never between marking a temporary name and creating it, so nothing
// unfinished is left.
TEST(ZumProgram, ASignalWhileTheWorkersRunLeavesNothingUnfinished) {
    ScopedTempDir dir;
    writeFile("big.bin", largeNoise());
    for (const int signal :
         {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string work = dir.path + "/run" + std::to_string(signal);
        ::mkdir(work.c_str(), 0777);
        std::vector<std::string> args = {"-T", "4", "../big.bin", "../big.bin"};
        Launch how;
        how.cwd = work;
        std::FILE* sink = std::tmpfile();
        const pid_t pid = startZum(args, how, ::fileno(sink), ::fileno(sink));
        ASSERT_GT(pid, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool writing = false;
        while (!writing && std::chrono::steady_clock::now() < deadline) {
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(work + "/Result00", ec)) {
                writing = writing || isUnfinishedName(entry.path().filename().string());
            }
            if (!writing) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        ::kill(pid, signal);
        int wstatus = 0;
        while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {}
        std::fclose(sink);
        EXPECT_TRUE(writing);
        EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == signal) << wstatus;
        const Names left = listDir(work + "/Result00");
        EXPECT_EQ(finishedOnly(left), left);
    }
}

// SIGKILL cannot be caught: what it leaves is the temporary file, cut short,
// under a name that says so, and no partial file under a final name.
TEST(ZumProgram, AKilledRunLeavesOnlyItsUnfinishedFiles) {
    ScopedTempDir dir;
    writeFile("big.bin", largeNoise());
    StoppedMidFile child(dir.path, "big.bin");
    ASSERT_GT(child.pid, 0);
    const int wstatus = child.end(SIGKILL);
    ASSERT_LT(finishedOnly(child.found).size(), child.found.size()) << "not stopped mid-file";
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGKILL) << wstatus;
    const Names left = listDir("Result00");
    EXPECT_EQ(left, child.found);
    // Stopped in big.zum, as nearly always: nothing under a final name, its
    // unfinished file and the pack's.
    if (finishedOnly(left).empty()) {
        ASSERT_EQ(left.size(), 2u);
        for (const std::string& name : left) {
            EXPECT_EQ(name.rfind("~unfinished-" + std::to_string(child.pid) + "-", 0), 0u) << name;
            EXPECT_LT(std::filesystem::file_size("Result00/" + name), largeNoise().size());
        }
    } else {
        EXPECT_EQ(finishedOnly(left), (Names{"big.zum"}));
        EXPECT_EQ(left.size(), 2u);
    }
}

// nohup zum ..., or a zum that a script (trap "" INT) starts in the
// background: the signal the caller ignored stays ignored, and the drop ends
// as it would have. The program is held at its first notice, on a standard
// error pipe that the test keeps full, until the signal has come.
TEST(ZumProgram, ASignalIgnoredAtTheStartStaysIgnored) {
    ScopedTempDir dir;
    writeFile("a.txt", kText);
    for (const int signal : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string work = dir.path + "/run" + std::to_string(signal);
        ::mkdir(work.c_str(), 0777);
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
        std::size_t filled = 0;
        while (::write(ends[1], "x", 1) == 1) ++filled;
        ::fcntl(ends[1], F_SETFL, 0);
        Launch how;
        how.cwd = work;
        how.err = ends[1];
        how.ignored = signal;
        std::vector<std::string> args = {"missing.txt", "../a.txt"};
        std::FILE* out = std::tmpfile();
        const pid_t pid = startZum(args, how, ::fileno(out), -1);
        ::close(ends[1]);
        ASSERT_GT(pid, 0);
        // Result00 is there: the program is past its signal handling's setup.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(work + "/Result00") && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_EQ(::kill(pid, signal), 0);
        std::string err;
        char buffer[4096];
        for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
            if (got > 0)
                err.append(buffer, static_cast<std::size_t>(got));
            else if (errno != EINTR)
                break;
        }
        ::close(ends[0]);
        EXPECT_EQ(exitStatusOf(pid), 3);
        std::fclose(out);
        ASSERT_GE(err.size(), filled);
        EXPECT_EQ(err.substr(filled),
                  "ERROR: 失敗したぁ！！ (could not compress the file): missing.txt: No such file or directory\n");
        EXPECT_EQ(listDir(work + "/Result00"), (Names{"a.zum", "pack.zub"}));
        const Outcome back = runZum({"Result00/pack.zub"}, work);
        EXPECT_EQ(back.status, 0);
        EXPECT_EQ(readFile(work + "/Result01/a.txt"), kText);
    }
}

TEST(ZumProgram, AWriteErrorOnStandardOutputExitsTwo) {
    ScopedTempDir dir;
    const int full = ::open("/dev/full", O_WRONLY);
    if (full < 0) GTEST_SKIP() << "no /dev/full here";
    for (const char* option : {"--help", "--version"}) {
        std::vector<std::string> args = {option};
        std::FILE* err = std::tmpfile();
        const pid_t pid = startZum(args, Launch{}, full, ::fileno(err));
        const int status = exitStatusOf(pid);
        EXPECT_EQ(status, 2) << option;
        EXPECT_EQ(slurp(err), "zum: write error: No space left on device\n") << option;
        std::fclose(err);
    }
    ::close(full);
}

// On Linux "\" and ":" are ordinary bytes of a name: a pack the program
// writes, it restores whole, whatever the names.
TEST(ZumProgram, APackOfAnyNamesIsRestoredWhole) {
    ScopedTempDir dir;
    const Names names = {"back\\slash.txt", "c:colon.txt", " two  words .txt", "日本語.txt", ".hidden"};
    std::vector<std::string> args;
    for (std::size_t k = 0; k < names.size(); ++k) {
        writeFile(names[k], bytesOf(std::string(500, static_cast<char>('a' + k)) + names[k]));
        args.push_back(names[k]);
    }
    ASSERT_EQ(runZum(args).status, 0);
    const Outcome back = runZum({"Result00/pack.zub"});
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(back.err, "");
    Names sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(listDir("Result01"), sorted);
    for (const std::string& name : names) EXPECT_EQ(readFile("Result01/" + name), readFile(name)) << name;
}

// Files in /proc measure 0 bytes and give content all the same: it is read
// to its end, and restores as read just before.
TEST(ZumProgram, AFileThatMeasuresNothingIsReadToItsEnd) {
    ScopedTempDir dir;
    const Bytes before = readFile("/proc/version");
    if (before.empty()) GTEST_SKIP() << "no /proc/version here";
    const Outcome packed = runZum({"-q", "/proc/version"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    const Outcome back = runZum({"Result00/version.zum"});
    EXPECT_EQ(back.status, 0) << back.err;
    const Names restored = listDir("Result01");
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(readFile("Result01/" + restored[0]), before);
}

// A terminal narrower than the line: every redraw fits, so "\r" redraws in
// place; a name's bytes that would act on the terminal are shown as "?".
TEST(ZumProgram, OnANarrowTerminalEveryRedrawFitsAndNamesAreClean) {
    ScopedTempDir dir;
    const std::string name =
        "x\x9b"
        "2J-and-a-long-name.txt";
    writeFile(name, noise(300 * 1024, 5));
    const Outcome live = runZumOnTerminal({name}, 16);
    if (live.status == -2) GTEST_SKIP() << "no pseudo-terminal here";
    EXPECT_EQ(live.status, 0);
    EXPECT_EQ(live.err.find('\x9b'), std::string::npos);
    EXPECT_NE(live.err.find("\rx?2J-and-a-long-name.txt  END\x1b[K\r\n"), std::string::npos) << live.err;
    std::size_t redraws = 0;
    for (std::size_t at = live.err.find('\r'); at != std::string::npos; at = live.err.find('\r', at + 1)) {
        const std::size_t end = live.err.find("\x1b[K", at);
        if (end == std::string::npos || live.err.compare(end, 5, "\x1b[K\r\n") == 0) continue;  // ends its line
        EXPECT_LT(end - at - 1, 16u) << live.err.substr(at + 1, end - at - 1);
        ++redraws;
    }
    EXPECT_GE(redraws, 2u);
}

}  // namespace

namespace {

// The stream of data with every item a literal, as the format lays it out:
// the length field, the first three bytes, then a flag byte of 0 before each
// eight more.
Bytes literalStream(const Bytes& data) {
    const auto size = static_cast<std::uint32_t>(data.size());
    Bytes stream = {static_cast<std::uint8_t>(size),
                    static_cast<std::uint8_t>(size >> 8),
                    static_cast<std::uint8_t>(size >> 16),
                    static_cast<std::uint8_t>(size >> 24),
                    0,
                    0,
                    0};
    for (std::size_t k = 0; k < 3 && k < data.size(); ++k) stream[4 + k] = data[k];
    for (std::size_t k = 3; k < data.size(); ++k) {
        if ((k - 3) % 8 == 0) stream.push_back(0);
        stream.push_back(data[k]);
    }
    return stream;
}

Bytes withBytes(std::string front, std::size_t size) {
    Bytes data = bytesOf(front);
    const Bytes rest = noise(size > data.size() ? size - data.size() : 0, 3);
    data.insert(data.end(), rest.begin(), rest.end());
    return data;
}

constexpr char kListingHead[] = "       stored      original    ratio  name\n";
constexpr char kListingRule[] = "-------------  ------------  -------  ----\n";

// The files every case of the looks inside reads.
void writeListingFixtures() {
    using namespace std::string_literals;
    const Bytes abc = zum::testing::hex("0C 00 00 00 61 62 63 01 02 60");     // "abcabcabcabc"
    const Bytes hello = zum::testing::hex("05 00 00 00 68 65 6C 00 6C 6F");   // "hello"
    const Bytes tooFar = zum::testing::hex("05 00 00 00 61 62 63 01 FF 0F");  // a match before the first byte
    const Bytes two = archiveOf({{"abc.txt", abc}, {"hello.txt", hello}});    // 47 bytes
    writeFile("two.zub", two);
    writeFile("empty.zub", Bytes{0});
    writeFile("nothing.zub", {});
    writeFile("cuthead.zub", Bytes(two.begin(), two.begin() + 20));  // in the second header
    writeFile("cutdata.zub", Bytes(two.begin(), two.end() - 3));     // in the second stream
    writeFile("unsafe.zub", archiveOf({{"../evil", abc}, {"bell\x07.txt", hello}}));
    writeFile("badentry.zub", archiveOf({{"abc.txt", abc}, {"far.txt", tooFar}}));
    writeFile("far.zum", tooFar);
    writeFile("short.zum", bytesOf("xx"));
    const std::pair<const char*, Bytes> kinds[] = {
        {"sound.zum", bytesOf("RIFF\x24\x08\x00\x00WAVEfmt "s)},
        {"pic.zum", withBytes("BM", 40)},
        {"anim.zum", bytesOf("GIF89a\x01\x00\x01\x00\x80\x00"s)},
        {"song.zum", bytesOf("MThd\x00\x00\x00\x06\x00\x01\x00\x02"s)},
        {"prog.zum", withBytes("MZ", 30)},
        {"arc.zum", bytesOf("\x20\x1a-lh5-\x10\x00\x00\x00\x20\x00"s)},
        {"movie.zum", bytesOf("RIFF\x00\x10\x00\x00"
                              "AVI LIST"s)},
        {"photo.zum", bytesOf("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01"s)},
        {"notes.zum", bytesOf("some plain words")},
        {"hi.zum", bytesOf("hi")},
        {"void.zum", {}},
    };
    for (const auto& [name, data] : kinds) writeFile(name, literalStream(data));
    // Longer than the decoder's first block: its kind is told without
    // decoding it all, and a stream cut short past that block still lists.
    const Bytes big = literalStream(withBytes("BM", 600000));
    writeFile("big.zum", big);
    writeFile("bigcut.zum", Bytes(big.begin(), big.end() - 1000));
    writeFile("plain.txt", bytesOf("not compressed"));
    ::mkdir("folder.zub", 0777);
}

// zum --list and zum --test: what each prints, the notices a drop would
// give, and the exit status, a case a row.
TEST(ZumProgram, ListAndTestLookInsideWithoutWriting) {
    ScopedTempDir dir;
    writeListingFixtures();
    const Names before = listDir(".");
    const std::string head = kListingHead;
    const std::string rule = kListingRule;
    const std::string notStream = ": not a valid ZUM stream\n";
    const std::string cut = ": cut short: its headers or data run past its end\n";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"a pack of several entries",
         {"--list", "two.zub"},
         0,
         head +
             "           10            12    16.7%  abc.txt\n"
             "           10             5  -100.0%  hello.txt\n" +
             rule + "           20            17   -17.6%  two.zub (2 entries)\n",
         ""},
        {"whole, tested", {"--test", "two.zub", "big.zum", "pic.zum"}, 0, "", ""},
        {"an empty archive",
         {"-l", "empty.zub"},
         0,
         head + rule + "            0             0        -  empty.zub (0 entries)\n",
         ""},
        {"an empty archive, tested", {"-t", "empty.zub"}, 0, "", ""},
        {"an archive without its count",
         {"-l", "nothing.zub"},
         3,
         "",
         "ERROR: 分割失敗！！ (could not split the archive into its entries): nothing.zub" + cut},
        {"cut short in its headers",
         {"-l", "cuthead.zub"},
         3,
         "",
         "ERROR: 分割失敗！！ (could not split the archive into its entries): cuthead.zub" + cut},
        {"cut short in its headers, tested",
         {"-t", "cuthead.zub"},
         3,
         "",
         "ERROR: 分割失敗！！ (could not split the archive into its entries): cuthead.zub" + cut},
        {"cut short in its data",
         {"-l", "cutdata.zub"},
         3,
         head +
             "           10            12    16.7%  abc.txt\n"
             "           10             -        -  hello.txt\n" +
             rule + "           20             -        -  cutdata.zub (2 entries)\n",
         "ERROR: 解凍失敗したかも (could not restore the archive entry): cutdata.zub: entry \"hello.txt\"" + cut},
        {"cut short in its data, tested",
         {"-t", "cutdata.zub"},
         3,
         "",
         "ERROR: 解凍失敗したかも (could not restore the archive entry): cutdata.zub: entry \"hello.txt\"" + cut},
        {"a refused name listed as every name is shown",
         {"-l", "unsafe.zub"},
         0,
         head +
             "           10            12    16.7%  ../evil\n"
             "           10             5  -100.0%  bell?.txt\n" +
             rule + "           20            17   -17.6%  unsafe.zub (2 entries)\n",
         ""},
        {"a refused name, tested",
         {"-t", "unsafe.zub"},
         3,
         "",
         "ERROR: 解凍はできたけどファイルに保存できない (restored the archive entry, but could not save it): "
         "unsafe.zub: entry \"../evil\": unsafe name\n"},
        {"a broken entry lists by its header",
         {"-l", "badentry.zub"},
         0,
         head +
             "           10            12    16.7%  abc.txt\n"
             "           10             5  -100.0%  far.txt\n" +
             rule + "           20            17   -17.6%  badentry.zub (2 entries)\n",
         ""},
        {"a broken entry, tested",
         {"-t", "badentry.zub"},
         3,
         "",
         "ERROR: 解凍失敗したかも (could not restore the archive entry): badentry.zub: entry \"far.txt\"" + notStream},
        {"broken streams",
         {"-l", "far.zum", "short.zum"},
         3,
         "",
         "ERROR: 解凍失敗したぁ！！ (could not restore the .zum file): far.zum" + notStream +
             "ERROR: 解凍失敗したぁ！！ (could not restore the .zum file): short.zum" + notStream},
        {"broken streams, tested",
         {"-t", "short.zum", "bigcut.zum", "far.zum"},
         3,
         "",
         "ERROR: 解凍失敗したぁ！！ (could not restore the .zum file): short.zum" + notStream +
             "ERROR: 解凍失敗したぁ！！ (could not restore the .zum file): bigcut.zum" + notStream +
             "ERROR: 解凍失敗したぁ！！ (could not restore the .zum file): far.zum" + notStream},
        {"a .zum of each kind",
         {"--list", "sound.zum", "pic.zum", "anim.zum", "song.zum", "prog.zum", "arc.zum", "movie.zum", "photo.zum",
          "notes.zum", "hi.zum", "void.zum", "big.zum", "bigcut.zum"},
         0,
         head + "           22            16   -37.5%  sound.zum -> sound.wav\n"
                "           49            40   -22.5%  pic.zum -> pic.bmp\n"
                "           18            12   -50.0%  anim.zum -> anim.gif\n"
                "           18            12   -50.0%  song.zum -> song.mid\n"
                "           38            30   -26.7%  prog.zum -> prog.exe\n"
                "           19            13   -46.2%  arc.zum -> arc.lzh\n"
                "           22            16   -37.5%  movie.zum -> movie.avi\n"
                "           18            12   -50.0%  photo.zum -> photo.jpg\n"
                "           22            16   -37.5%  notes.zum -> notes.org\n"
                "            7             2  -250.0%  hi.zum -> hi.org\n"
                "            7             0        -  void.zum -> void.org\n"
                "       675004        600000   -12.5%  big.zum -> big.bmp\n"
                "       674004        600000   -12.3%  bigcut.zum -> bigcut.bmp\n",
         ""},
        {"paths of every other kind, listed",
         {"-l", "plain.txt", "missing.txt", "missing.zum", "missing.zub", "folder.zub"},
         3,
         "",
         "ERROR: 失敗したぁ！！ (could not compress the file): missing.txt: No such file or directory\n"
         "ERROR: 解凍失敗したぁ！！ (could not restore the .zum file): missing.zum: No such file or directory\n"
         "ERROR: おおっと！ファイル開けず！！ (could not open or read the archive): missing.zub: No such file or "
         "directory\n"
         "ERROR: おおっと！ファイル開けず！！ (could not open or read the archive): folder.zub: Is a directory\n"},
        {"a path neither .zum nor .zub is a usage error for --test",
         {"-t", "two.zub", "plain.txt"},
         2,
         "",
         "zum: not a .zum or .zub file: plain.txt\nTry 'zum --help'.\n"},
        {"missing ones, tested",
         {"-t", "missing.zum", "folder.zub"},
         3,
         "",
         "ERROR: 解凍失敗したぁ！！ (could not restore the .zum file): missing.zum: No such file or directory\n"
         "ERROR: おおっと！ファイル開けず！！ (could not open or read the archive): folder.zub: Is a directory\n"},
        {"both modes at once",
         {"-l", "-t", "two.zub"},
         2,
         "",
         "zum: --list and --test cannot be combined\nTry 'zum --help'.\n"},
        {"shortened", {"--te", "--", "two.zub"}, 0, "", ""},
        {"no path", {"--test"}, 2, "", "zum: no PATH given\nTry 'zum --help'.\n"},
    };
    for (const Case& c : cases) {
        const Outcome run = runZum(c.args);
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
        EXPECT_EQ(run.out, c.out) << c.what;
        EXPECT_EQ(run.err, c.err) << c.what;
    }
    // Neither mode writes a file.
    EXPECT_EQ(listDir("."), before);

    // The names listed are those a drop restores.
    std::vector<std::string> kinds = {"sound.zum", "pic.zum",   "anim.zum",  "song.zum", "prog.zum", "arc.zum",
                                      "movie.zum", "photo.zum", "notes.zum", "hi.zum",   "void.zum", "big.zum"};
    ASSERT_EQ(runZum(kinds).status, 0);
    EXPECT_EQ(listDir("Result00"), (Names{"anim.gif", "arc.lzh", "big.bmp", "hi.org", "movie.avi", "notes.org",
                                          "photo.jpg", "pic.bmp", "prog.exe", "song.mid", "sound.wav", "void.org"}));
}

// --test says of every archive what a drop of it says: the same notices,
// in the same order, and the same exit status.
TEST(ZumProgram, TestAndADropAgreeOnEveryArchive) {
    ScopedTempDir dir;
    writeFile("a.txt", kText);
    ASSERT_EQ(runZum({"-q", "a.txt"}).status, 0);
    const Bytes good = readFile("Result00/a.zum");
    Bytes cut = archiveOf({{"a.txt", good}, {"b.txt", good}});
    cut.resize(cut.size() - 10);
    const struct {
        const char* name;
        Bytes archive;
    } cases[] = {
        {"whole.zub", archiveOf({{"a.txt", good}, {"b.txt", good}})},
        {"empty-name.zub", archiveOf({{"", good}, {"b.txt", good}})},
        {"empty-name-by-hand.zub", bytesOf(std::string("\001\n\000\000\000\011\004\000\000\000abc\000d", 15))},
        {"unsafe.zub", archiveOf({{"../evil", good}, {".", good}, {"b.txt", good}})},
        {"broken-entry.zub", archiveOf({{"a.txt", Bytes{9, 9, 9}}, {"b.txt", good}})},
        {"cut-short.zub", cut},
        {"no-headers.zub", Bytes{3, 'a'}},
        {"empty.zub", Bytes{}},
        {"overlong-name.zub", archiveOf({{std::string(300, 'n'), good}})},
        {"no-entries.zub", Bytes{0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.name, c.archive);
        const Outcome test = runZum({"--test", "-q", c.name});
        const Outcome drop = runZum({"-q", c.name});
        EXPECT_EQ(test.err, drop.err);
        EXPECT_EQ(test.status, drop.status);
    }
    // A name longer than any file name: the listing refuses it the same way.
    EXPECT_EQ(runZum({"--list", "overlong-name.zub"}).err, runZum({"-q", "overlong-name.zub"}).err);
    EXPECT_EQ(
        runZum({"--list", "overlong-name.zub"}).err,
        "ERROR: 分割失敗！！ (could not split the archive into its entries): overlong-name.zub: File name too long\n");
    // The fault that came out: an empty name passed the test.
    EXPECT_EQ(runZum({"--test", "-q", "empty-name-by-hand.zub"}).err,
              "ERROR: 解凍はできたけどファイルに保存できない (restored the archive entry, but could not save it): "
              "empty-name-by-hand.zub: entry \"\": Is a directory\n");
}

TEST(ZumProgram, TestShowsItsProgressOnATerminalAndAListingWriteErrorExitsTwo) {
    ScopedTempDir dir;
    writeListingFixtures();
    const Outcome live = runZumOnTerminal({"--test", "two.zub", "big.zum"});
    if (live.status != -2) {
        EXPECT_EQ(live.status, 0);
        EXPECT_NE(live.err.find("\rabc.txt  END\x1b[K\r\n"), std::string::npos) << live.err;
        EXPECT_NE(live.err.find("\rbig.zum  END\x1b[K\r\n"), std::string::npos) << live.err;
        EXPECT_EQ(runZumOnTerminal({"-qt", "big.zum"}).err, "");
    }
    const int full = ::open("/dev/full", O_WRONLY);
    if (full < 0) GTEST_SKIP() << "no /dev/full here";
    std::vector<std::string> args = {"--list", "two.zub"};
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(exitStatusOf(startZum(args, Launch{}, full, ::fileno(err))), 2);
    EXPECT_EQ(slurp(err), "zum: write error: No space left on device\n");
    std::fclose(err);
    ::close(full);
}

}  // namespace
