#pragma once
// The memory a compression takes from its workspace, planned before the
// source is read.

#include <cstdint>

#include "base/heap_bytes.h"
#include "codec/encoder.h"
#include "codec/match_finder.h"
#include "codec/parallel_encoder.h"

namespace zum {

// The context behind encoder.h's opaque one: see there.
struct EncoderContext {
    std::uint32_t threads = 1;
    std::uint32_t blockSize = kEncodeBlockSize;  // a test's knob
    HeapBytes buffer;
    std::uint32_t bufferSize = 0;
    MatchFinderPtr finder;
    ParallelCoderPtr coder;
    ParallelPlan coderPlan;
    std::uint32_t coderSpan = 0;
};

// What a compression's memory is taken for: its thread count and the sizes
// that follow from it.
struct MemoryPlan {
    std::uint32_t threads = 1;
    bool parallel = false;
    std::uint32_t chunkSize = 0;
    std::uint32_t blockSize = 0;  // the bytes read per block
    std::uint32_t fullBlock = 0;  // the block of an input of any size as large, the most the workspace grows to for it
};

// The block plan of a compression of size bytes: the context's block size
// and thread count give the plan, and the workspace's memory is taken for it. All memory is
// had before the first read and the first output, so a try that fails leaves
// no trace. What earlier inputs left may be what stands in the way: it is
// given back and the same tried again from nothing; then fewer threads, half
// as many each time, down to this one alone. Every thread count gives the
// same stream. False, the workspace empty, when one thread's memory cannot
// be had.
[[nodiscard]] bool planBlocks(EncoderContext& workspace, std::uint32_t size, MemoryPlan& plan) noexcept;

}  // namespace zum
