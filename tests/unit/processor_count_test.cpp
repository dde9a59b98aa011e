// The default thread count: the processors this process may run on, as a
// cgroup's quota and the affinity mask allow them.

#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>
#endif

#include <string_view>

#include "base/worker_thread.h"

namespace zum {
namespace {

TEST(ProcessorCount, ACpuMaxQuotaIsRoundedUpAndAnythingElseIsNone) {
    struct Case {
        std::string_view text;
        std::uint32_t processors;
    };
    const Case cases[] = {
        {"max 100000\n", 0},  // no quota
        {"200000 100000\n", 2},
        {"150000 100000\n", 2},  // one and a half processors: two threads
        {"50000 100000\n", 1},   // less than one: still one
        {"100000 100000", 1},    // no newline
        {"100001 100000\n", 2},
        {"6400000000 100000\n", kMaxThreads},  // a hundred thousand processors
        {"", 0},
        {"\n", 0},
        {"max\n", 0},
        {"100000\n", 0},  // no period
        {"100000 0\n", 0},
        {"0 100000\n", 0},
        {"-1 100000\n", 0},
        {"1e5 100000\n", 0},
        {"100000 100000 7\n", 0},
        {"99999999999999999999 1\n", 0},  // past any real quota
        {"200000  100000\n", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(quotaProcessors(c.text), c.processors) << c.text;
}

TEST(ProcessorCount, TheCgroupPathIsTheUnifiedHierarchysLine) {
    struct Case {
        std::string_view text, path;
    };
    const Case cases[] = {
        {"0::/user.slice/session-2.scope\n", "/user.slice/session-2.scope"},
        {"0::/\n", "/"},
        {"12:cpu,cpuacct:/docker/abc\n4:memory:/x\n0::/docker/abc\n", "/docker/abc"},
        {"0::/last/line", "/last/line"},
        {"12:cpu,cpuacct:/docker/abc\n", ""},  // cgroup v1 alone
        {"10::/not/unified\n", ""},
        {"0::\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(cgroupPath(c.text), c.path) << c.text;
}

#ifdef __linux__
// taskset -c 0: one worker, whatever the machine has; the whole mask again
// gives what it allows.
TEST(ProcessorCount, TheAffinityMaskBoundsTheCount) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    const std::uint32_t all = processorCount();
    EXPECT_GE(all, 1u);
    EXPECT_LE(all, static_cast<std::uint32_t>(CPU_COUNT(&before)));
    EXPECT_LE(all, kMaxThreads);
    std::size_t first = 0;
    while (!CPU_ISSET(first, &before)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const std::uint32_t restricted = processorCount();
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(restricted, 1u);
    if (all >= 2) {  // two processors, and no quota below two
        cpu_set_t two = one;
        std::size_t second = first + 1;
        while (!CPU_ISSET(second, &before)) ++second;
        CPU_SET(second, &two);
        ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
        const std::uint32_t pair = processorCount();
        ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
        EXPECT_EQ(pair, 2u);
    }
    EXPECT_EQ(processorCount(), all);
}
#endif

}  // namespace
}  // namespace zum
