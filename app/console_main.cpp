// zum [--quiet] PATH...: one drop of the given paths, in order, into a fresh
// ResultNN folder of the current directory. zum --list and zum --test look
// inside .zum and .zub files instead, writing no file.

#include <getopt.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/console_shell.h"
#include "base/file_io.h"
#include "base/worker_thread.h"
#include "batch/drop_batch.h"
#include "batch/examine.h"

#ifndef ZUM_VERSION
#define ZUM_VERSION "unknown"
#endif

namespace {

constexpr int kExitOk = 0;           // the batch showed no notice
constexpr int kExitUsage = 2;        // bad command line
constexpr int kExitNotices = 3;      // the batch ran and showed at least one notice
constexpr int kExitOutOfMemory = 4;  // memory outside the core's seam failed: the run ended there
// 1, no ResultNN could be created, comes from the batch itself.

// One screen (24 lines of 80 columns); the rules behind it are in zum.1.
constexpr char kUsage[] =
    "usage: zum [--quiet] [--threads=N] PATH...\n"
    "       zum --list PATH...\n"
    "       zum --test [--quiet] PATH...\n"
    "Handles the paths, in order, as one drop into a new folder ResultNN (Result00\n"
    "to Result99) of the current directory: a path containing \".zum\" is restored,\n"
    "else one containing \".zub\" is extracted; any other file is compressed to\n"
    "NAME.zum, and all of them into pack.zub.\n"
    "\n"
    "  -l, --list         write nothing: list each .zum and .zub entry with its sizes\n"
    "  -t, --test         write nothing: decode each .zum and .zub entry, show faults\n"
    "  -q, --quiet        no status line (notices are still shown)\n"
    "  -T N, --threads=N  compress on N threads (0, the default: one per processor)\n"
    "  -h, --help         show this text\n"
    "      --version      show the version\n"
    "  --                 the paths follow, also ones that begin with \"-\"\n"
    "\n"
    "Each failure is one notice line on standard error, and the drop goes on:\n"
    "  CAPTION: TEXT (MEANING): PATH[: entry \"NAME\"][: REASON]\n"
    "Exit status: 0 done, 1 no ResultNN folder could be created, 2 usage error or\n"
    "standard output not written, 3 done, but at least one notice was shown,\n"
    "4 out of memory (the run ended there and removed its unfinished files).\n"
    "\n"
    "Every notice and its meaning, the options' rules, signals and formats: man zum\n";
static_assert(zum::kMaxThreads == 64, "README.md and zum.1 give the cap");

// The drop is the command line's paths; nothing to release.
struct ArgumentDrop {
    std::vector<const char*> paths;
};

std::uint32_t dropCount(void* handle) {
    return static_cast<std::uint32_t>(static_cast<ArgumentDrop*>(handle)->paths.size());
}

bool dropPath(void* handle, std::uint32_t index, std::string& path) {
    const ArgumentDrop& drop = *static_cast<ArgumentDrop*>(handle);
    if (index >= drop.paths.size()) return false;
    path = drop.paths[index];
    return true;
}

void dropRelease(void*) {}

std::uint32_t terminalColumns(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// Counts up to this are taken: a count above the cap asks for as many
// threads as may be had, so it is no error; the coder's context caps it at
// kMaxThreads.
constexpr std::uint32_t kLargestThreadCount = 4096;

// A thread count: decimal digits only, at most kLargestThreadCount.
bool parseThreads(const char* text, std::uint32_t& threads) {
    if (*text == '\0') return false;
    std::uint32_t value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + static_cast<std::uint32_t>(*c - '0');
        if (value > kLargestThreadCount) return false;
    }
    threads = value;
    return true;
}

int usageError(const char* message, const char* argument) {
    std::fprintf(stderr, "zum: %s%s\n", message, argument);
    std::fputs("Try 'zum --help'.\n", stderr);
    return kExitUsage;
}

// Keeps in error the errno of the first write to standard output that
// failed, taken at that write.
void keepWriteError(bool written, int& error) {
    if (!written && error == 0) error = errno;
}

// Ends the output of --help, --version and --list: a full disk or a closed
// pipe must not pass for success. writeError is the errno of an earlier
// write that failed, or 0.
int finishStandardOutput(int writeError) {
    int error = writeError;
    keepWriteError(std::fflush(stdout) == 0, error);
    // A write that failed without its caller keeping why.
    if (error == 0 && std::ferror(stdout) != 0) error = EIO;
    if (error == 0) keepWriteError(std::fclose(stdout) == 0, error);
    if (error == 0) return kExitOk;
    std::fprintf(stderr, "zum: write error: %s\n", std::strerror(error));
    return kExitUsage;
}

// The signals that end the program by default, bar SIGKILL and SIGSTOP
// (which cannot be caught) and the ones of a fault (SIGSEGV, SIGBUS, ...),
// after which nothing can be trusted: Ctrl-C, SIGTERM, SIGHUP, and the
// ones of a timer, a CPU limit or a user (kill -USR1).
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};

// No output file is left cut short; then the program ends by the signal
// itself, as if it had not been caught, so that the caller sees the usual
// status (128 + the signal's number in a shell, a core for SIGQUIT).
void onInterrupt(int signal) {
    zum::removeUnfinishedFile();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Memory that the core's seam does not hand out (a name, a path, a line of
// text) cannot be had: new has no null to give in a build without
// exceptions, so the run ends here, as a signal ends it, with the notice
// and its own status instead of an abort.
void onOutOfMemory() {
    zum::showOutOfMemoryNotice();
    zum::removeUnfinishedFile();
    ::_exit(kExitOutOfMemory);
}

void installSignalHandling() {
    std::set_new_handler(onOutOfMemory);
    // A write past the file-size limit, or to a closed pipe, then fails with
    // its error (EFBIG, EPIPE) instead of ending the program: the failed
    // file gets its notice and the drop goes on.
    ::signal(SIGXFSZ, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (const int signal : kEndingSignals) sigaddset(&action.sa_mask, signal);
    for (const int signal : kEndingSignals) {
        // One the caller ignored stays ignored: nohup's SIGHUP, the SIGINT
        // of a job a script started in the background.
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

constexpr int kVersionOption = 256;  // --version has no short form
constexpr option kLongOptions[] = {
    {"list", no_argument, nullptr, 'l'},
    {"test", no_argument, nullptr, 't'},
    {"quiet", no_argument, nullptr, 'q'},
    {"threads", required_argument, nullptr, 'T'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {nullptr, 0, nullptr, 0},
};
// The leading ':' tells a missing argument from an unknown option.
constexpr char kShortOptions[] = ":ltqT:h";

// How many long options the name of "--NAME[=VALUE]" abbreviates.
int longOptionsMatching(const char* arg) {
    const char* name = arg + 2;
    const std::size_t length = std::strcspn(name, "=");
    int matches = 0;
    for (const option* o = kLongOptions; o->name != nullptr; ++o) {
        if (std::strncmp(o->name, name, length) == 0) ++matches;
    }
    return matches;
}

// The usage error for what getopt_long refused. argv[optind - 1] is the
// argument of a long option, taken whole; an unknown letter of a short one
// (perhaps among others, "-qx") is named alone.
int refusedOption(char** argv) {
    const bool longOption = optopt == 0 || std::strchr("ltqTh", optopt) != nullptr || optopt == kVersionOption;
    if (!longOption) {
        const char letter[] = {'-', static_cast<char>(optopt), '\0'};
        return usageError("unknown option ", letter);
    }
    const char* arg = argv[optind - 1];
    // Only a name that begins several options is ambiguous ("--=" begins all).
    if (optopt == 0 && longOptionsMatching(arg) > 1) return usageError("ambiguous option ", arg);
    return usageError("unknown option ", arg);  // also "--quiet=x", which takes no value
}

}  // namespace

namespace {

enum class Mode { drop, list, test };

constexpr int kParsed = -1;  // parseOptions: go on with the options

struct Options {
    Mode mode = Mode::drop;
    bool quiet = false;
    std::uint32_t threads = 0;
    std::vector<const char*> paths;  // in their order
};

// Fills options from the command line. kParsed, or the exit status when the
// program is done: --help, --version, or a usage error.
int parseOptions(int argc, char** argv, Options& options) {
    opterr = 0;  // the errors are told in our own words
    for (;;) {
        const int letter = ::getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
        if (letter == -1) break;
        if (letter == 'l' || letter == 't') {
            const Mode mode = letter == 'l' ? Mode::list : Mode::test;
            if (options.mode != Mode::drop && options.mode != mode) {
                return usageError("--list and --test cannot be combined", "");
            }
            options.mode = mode;
        } else if (letter == 'q') {
            options.quiet = true;
        } else if (letter == 'T' || letter == ':') {
            // The argument that holds the option as given: "-T4", "--threads=4",
            // or "-T" and "--threads" before their value or at the end.
            const bool apart = letter == ':' || optarg == argv[optind - 1];
            const char* given = argv[optind - (letter == 'T' && apart ? 2 : 1)];
            if (letter == ':' || !parseThreads(optarg, options.threads)) {
                return usageError("bad thread count in ", given);
            }
        } else if (letter == 'h') {
            int error = 0;
            keepWriteError(std::fputs(kUsage, stdout) >= 0, error);
            return finishStandardOutput(error);
        } else if (letter == kVersionOption) {
            int error = 0;
            keepWriteError(std::puts("zum " ZUM_VERSION) >= 0, error);
            return finishStandardOutput(error);
        } else {
            return refusedOption(argv);
        }
    }
    // getopt_long moved the options before the paths.
    for (int i = optind; i < argc; ++i) options.paths.push_back(argv[i]);
    if (options.paths.empty()) return usageError("no PATH given", "");
    if (options.mode == Mode::test) {
        for (const char* path : options.paths) {
            if (zum::pathKindOf(path) == zum::PathKind::other) return usageError("not a .zum or .zub file: ", path);
        }
    }
    return kParsed;
}

// The console form, its live line on a terminal unless quiet.
void startStatus(bool live) {
    const int err = ::fileno(stderr);
    zum::ConsoleSetup setup;
    setup.out = stderr;
    setup.liveStatus = live && ::isatty(err) == 1;
    setup.columns = setup.liveStatus ? terminalColumns(err) : 80;
    setup.columnsNow = [] { return terminalColumns(STDERR_FILENO); };
    zum::startConsole(setup);
}

void runDrop(Options& options) {
    ArgumentDrop drop;
    drop.paths = std::move(options.paths);
    zum::DropList list;
    list.handle = &drop;
    list.count = dropCount;
    list.path = dropPath;
    list.release = dropRelease;
    zum::onDropFiles(list, nullptr, options.threads);
}

// ---- The listing ----

constexpr char kListingHeader[] = "       stored      original    ratio  name\n";
constexpr char kListingRule[] = "-------------  ------------  -------  ----\n";

// The part saved, as gzip -l gives it: 1 - stored / original, in tenths of a
// percent rounded half away from zero; "-" when original is unknown or 0.
std::string savedRatio(std::uint64_t stored, std::uint64_t original, bool sized) {
    if (!sized || original == 0) return "-";
    // Sizes of at most 255 times 2^33: a thousand times them fits 63 bits.
    const auto saved = static_cast<std::int64_t>(original) - static_cast<std::int64_t>(stored);
    const auto whole = static_cast<std::int64_t>(original);
    const std::int64_t magnitude = ((saved < 0 ? -saved : saved) * 1000 + whole / 2) / whole;
    char text[32];
    std::snprintf(text, sizeof text, "%s%lld.%lld%%", saved < 0 && magnitude > 0 ? "-" : "",
                  static_cast<long long>(magnitude / 10), static_cast<long long>(magnitude % 10));
    return text;
}

struct Listing {
    bool headerWritten = false;
    int writeError = 0;  // see keepWriteError
};

void printListedLine(void* context, const zum::ListedLine& line) {
    auto& listing = *static_cast<Listing*>(context);
    if (!listing.headerWritten) keepWriteError(std::fputs(kListingHeader, stdout) >= 0, listing.writeError);
    listing.headerWritten = true;
    std::string name = zum::shownName(line.name);
    if (line.kind == zum::ListedKind::archive) {
        keepWriteError(std::fputs(kListingRule, stdout) >= 0, listing.writeError);
        name += line.entries == 1 ? " (1 entry)" : " (" + std::to_string(line.entries) + " entries)";
    } else if (line.kind == zum::ListedKind::stream) {
        name += " -> " + zum::shownName(line.restoredAs);
    }
    const std::string original = line.sized ? std::to_string(line.original) : "-";
    const int printed =
        std::printf("%13llu  %12s  %7s  %s\n", static_cast<unsigned long long>(line.stored), original.c_str(),
                    savedRatio(line.stored, line.original, line.sized).c_str(), name.c_str());
    keepWriteError(printed >= 0, listing.writeError);
}

// The errno of the first write of the listing that failed, or 0.
int runList(const Options& options) {
    Listing listing;
    const zum::ListingSink sink{&listing, printListedLine};
    zum::StatusPanel status;
    for (const char* path : options.paths) zum::listPath(path, sink, status);
    return listing.writeError;
}

// True when every path tested is whole.
bool runTest(const Options& options) {
    zum::StatusPanel status;
    bool whole = true;
    for (const char* path : options.paths) whole = zum::testPath(path, status) && whole;
    return whole;
}

// 3 once any notice was shown, as for a drop, or anything tested was broken;
// 2 when the listing could not be written (writeError, or its flush).
int exitStatus(Mode mode, bool whole, int writeError) {
    zum::finishConsole();
    if (mode == Mode::list && finishStandardOutput(writeError) != kExitOk) return kExitUsage;
    return !whole || zum::consoleNoticeCount() > 0 ? kExitNotices : kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    installSignalHandling();
    Options options;
    if (const int status = parseOptions(argc, argv, options); status != kParsed) return status;
    // The listing has no progress to show.
    startStatus(!options.quiet && options.mode != Mode::list);
    bool whole = true;
    int writeError = 0;
    switch (options.mode) {
        case Mode::drop: runDrop(options); break;
        case Mode::list: writeError = runList(options); break;
        case Mode::test: whole = runTest(options); break;
    }
    return exitStatus(options.mode, whole, writeError);
}
