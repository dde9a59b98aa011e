#pragma once
// The threads' tuning: the values of base/worker_thread that trade speed
// against processors and address space. Each layer keeps its own knobs
// beside its code (codec/tuning.h, archive/tuning.h, archive/write_behind.h,
// app/tuning.h).
// None of them changes a byte of a stream or an archive. Each says its
// unit, what it trades and what chose it; docs/PERFORMANCE.md ("The knobs
// and why they have their values") has the measurements and how to repeat
// them.

#include <cstdint>

namespace zum {

// ---- Threads (base/worker_thread) -------------------------------------------

// The most threads a coder runs, on both programs, and the largest count the
// console's -T takes. Each worker holds about 6.9 MB of its own, and a 32-bit
// process has little address space to spare. (The usage text, README.md and
// zum.1 give the value; app/console_main.cpp checks that they agree.)
inline constexpr std::uint32_t kMaxThreads = 64;

// Pause instructions a waiter polls for a wake before it sleeps, about 4 ms
// on a machine of today. A sleeping thread can take milliseconds to run
// again on a busy host, far longer than a chunk takes to come; polling costs
// a processor meanwhile. 2^15 (1 ms) measured the same; 2^11 or 2^14 slower
// (435 to 505 against 489 to 541 MB/s at 8 threads).
inline constexpr std::uint32_t kGateSpins = 1u << 17;

// Polls between two yields of the processor while a waiter polls, so that a
// machine with fewer processors than threads keeps coding. Measured with
// kGateSpins above.
inline constexpr std::uint32_t kSpinsPerYield = 1024;

}  // namespace zum
