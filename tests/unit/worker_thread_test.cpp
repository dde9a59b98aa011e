// The signals a worker thread leaves to the thread that started it.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>

#include "base/worker_thread.h"

namespace zum {
namespace {

struct SeenMask {
    sigset_t mask;
};

void takeMask(void* context) { pthread_sigmask(SIG_BLOCK, nullptr, &static_cast<SeenMask*>(context)->mask); }

// A handled signal never runs on a worker: there it could remove a
// temporary name that the starting thread has marked and not yet created.
// A fault's signals stay where the fault is.
TEST(WorkerThread, BlocksEverySignalButAFaultsAndLeavesItsStarterAsItWas) {
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, nullptr, &before);
    SeenMask seen;
    WorkerThread worker;
    ASSERT_TRUE(startWorker(worker, takeMask, &seen));
    joinWorker(worker);
    for (const int signal :
         {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF}) {
        EXPECT_EQ(sigismember(&seen.mask, signal), 1) << strsignal(signal);
    }
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) EXPECT_EQ(sigismember(&seen.mask, signal), 0);
    sigset_t after;
    pthread_sigmask(SIG_BLOCK, nullptr, &after);
    for (int signal = 1; signal < 32; ++signal) {
        EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << signal;
    }
}

}  // namespace
}  // namespace zum
#endif
