#pragma once
// Where the codec reads its input and writes its output. Plain records of
// function pointers, so that the codec knows nothing of files: the program
// owns the I/O (base/file_io.h), the codec owns a fixed state.

#include <cstdint>

#include "base/outcome.h"

namespace zum {

struct ByteSource {
    void* context = nullptr;
    // Reads up to size bytes into out and gives the number read. Fewer only
    // at the end of the bytes, or on a failure, which sets why to the
    // source's reason (the system's, with its errno, for a file); why is
    // left as it is otherwise.
    std::uint32_t (*read)(void* context, std::uint8_t* out, std::uint32_t size, Outcome& why) noexcept = nullptr;
};

// A sink keeps its own record of a failure (a file that cannot be created, a
// full disk, memory that cannot be had): the codec goes on to the end either
// way, so that the status shown and the length counted are those of the
// whole stream, and the sink's owner decides what the failure means.
struct ByteSink {
    void* context = nullptr;
    void (*write)(void* context, const std::uint8_t* data, std::uint32_t size) noexcept = nullptr;
    // Overwrites the first size bytes written: a length field corrected once
    // the input turned out shorter than it was measured.
    void (*rewriteStart)(void* context, const std::uint8_t* data, std::uint32_t size) noexcept = nullptr;
};

// Reads until size bytes are in or the source gives none (it has ended),
// with the count in got; false when it failed, with its reason in why.
[[nodiscard]] bool readFully(ByteSource source, std::uint8_t* out, std::uint32_t size, std::uint32_t& got,
                             Outcome& why) noexcept;

// A sink that only counts: the length of what would have been written.
[[nodiscard]] ByteSink discardingSink() noexcept;

// One stream written to two sinks, first then second, each keeping its own
// failure: a ".zum" file and the pack's entry from the same bytes. One sink
// in front of both, so that whatever takes the writes off the coder's
// thread takes both.
struct TeeSink {
    ByteSink first;
    ByteSink second;
};
[[nodiscard]] ByteSink sinkOf(TeeSink& tee) noexcept;

}  // namespace zum
