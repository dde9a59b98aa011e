// zum [--quiet] PATH...: one drop of the given paths, in order, into a fresh
// ResultNN folder of the current directory.

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/console_shell.h"
#include "base/file_io.h"
#include "batch/drop_batch.h"

#ifndef ZUM_VERSION
#define ZUM_VERSION "unknown"
#endif

namespace {

constexpr int kExitOk = 0;          // the batch showed no notice
constexpr int kExitUsage = 2;       // bad command line
constexpr int kExitNotices = 3;     // the batch ran and showed at least one notice
// 1, no ResultNN could be created, comes from the batch itself.

constexpr char kUsage[] =
    "usage: zum [--quiet] [--threads=N] PATH...\n"
    "Handles the paths as one drop into a new folder ResultNN (Result00 to Result99)\n"
    "of the current directory:\n"
    "  a path containing \".zum\" is restored, its extension guessed from its bytes;\n"
    "  else a path containing \".zub\" is an archive, extracted entry by entry;\n"
    "  any other file is compressed to NAME.zum, and all of them into pack.zub.\n"
    "\n"
    "  -q, --quiet        no status line (notices are still shown)\n"
    "  -T N, --threads=N  compress on N threads (0, the default: one per core;\n"
    "                     1: one thread)\n"
    "  -h, --help         show this text\n"
    "  --version          show the version\n"
    "  --                 the paths follow, also ones that begin with \"-\"\n"
    "\n"
    "Each failure is one notice line on standard error, and the drop goes on:\n"
    "  CAPTION: TEXT (MEANING): PATH[: entry \"NAME\"][: REASON]\n"
    "the Japanese caption and text of the Windows program, their meaning in English,\n"
    "the dropped path (or the archive and its entry) and the system's reason.\n"
    "An interrupted run (Ctrl-C, SIGTERM, SIGHUP) removes the file it was writing.\n"
    "\n"
    "Exit status: 0 done, 1 no ResultNN folder could be created, 2 usage error or\n"
    "standard output not written, 3 done, but at least one notice was shown.\n";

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

// A thread count: decimal digits only, at most 4096.
bool parseThreads(const char* text, std::uint32_t& threads) {
    if (*text == '\0') return false;
    std::uint32_t value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + static_cast<std::uint32_t>(*c - '0');
        if (value > 4096) return false;
    }
    threads = value;
    return true;
}

int usageError(const char* message, const char* argument) {
    std::fprintf(stderr, "zum: %s%s\n", message, argument);
    std::fputs("Try 'zum --help'.\n", stderr);
    return kExitUsage;
}

// Ends the output of --help and --version: a full disk or a closed pipe must
// not pass for success.
int finishStandardOutput() {
    const bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    const int error = errno;
    if (written && std::fclose(stdout) == 0) return kExitOk;
    std::fprintf(stderr, "zum: write error: %s\n", std::strerror(written ? errno : error));
    return kExitUsage;
}

// Ctrl-C, SIGTERM, SIGHUP: no output file is left cut short; then the
// program ends by the signal itself, as if it had not been caught, so that
// the caller sees the usual status (128 + the signal's number in a shell).
void onInterrupt(int signal) {
    zum::removeUnfinishedFile();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void installSignalHandling() {
    // A write past the file-size limit, or to a closed pipe, then fails with
    // its error (EFBIG, EPIPE) instead of ending the program: the failed
    // file gets its notice and the drop goes on.
    ::signal(SIGXFSZ, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    installSignalHandling();
    ArgumentDrop drop;
    bool quiet = false;
    bool optionsDone = false;
    std::uint32_t threads = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (optionsDone || arg[0] != '-' || std::strcmp(arg, "-") == 0) {
            drop.paths.push_back(arg);
        } else if (std::strcmp(arg, "--") == 0) {
            optionsDone = true;
        } else if (std::strcmp(arg, "--quiet") == 0 || std::strcmp(arg, "-q") == 0) {
            quiet = true;
        } else if (std::strncmp(arg, "-T", 2) == 0 || std::strncmp(arg, "--threads=", 10) == 0) {
            // -T N, -TN or --threads=N.
            const char* value = arg[1] == '-' ? arg + 10 : arg[2] != '\0' ? arg + 2 : i + 1 < argc ? argv[++i] : "";
            if (!parseThreads(value, threads)) return usageError("bad thread count in ", arg);
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(kUsage, stdout);
            return finishStandardOutput();
        } else if (std::strcmp(arg, "--version") == 0) {
            std::puts("zum " ZUM_VERSION);
            return finishStandardOutput();
        } else {
            return usageError("unknown option ", arg);
        }
    }
    if (drop.paths.empty()) return usageError("no PATH given", "");

    const int err = ::fileno(stderr);
    zum::ConsoleSetup setup;
    setup.out = stderr;
    setup.liveStatus = !quiet && ::isatty(err) == 1;
    setup.columns = setup.liveStatus ? terminalColumns(err) : 80;
    setup.columnsNow = [] { return terminalColumns(STDERR_FILENO); };
    zum::startConsole(setup);

    zum::DropList list;
    list.handle = &drop;
    list.count = dropCount;
    list.path = dropPath;
    list.release = dropRelease;
    zum::onDropFiles(list, nullptr, threads);

    zum::finishConsole();
    return zum::consoleNoticeCount() > 0 ? kExitNotices : kExitOk;
}
