// One side of the A/B comparison: compiled once per side with the codec's
// namespace renamed (-Dzum=zum_a or -Dzum=zum_b) and SIDE set to a or b, so
// that both builds of the codec live in one process and are timed in turn.

#include <chrono>
#include <cstring>
#include <utility>

#include "codec/decoder.h"
#include "codec/encoder.h"

// With --streamed, a side whose codec reads from a source and writes to a
// sink is timed through them (memory on both ends), a side without one in
// memory as before: the streamed coder against the whole-input one.
#if defined(AB_STREAMED) && __has_include("base/byte_stream.h")
#define AB_THROUGH_STREAMS 1
#else
#define AB_THROUGH_STREAMS 0
#endif
#if __has_include("base/byte_stream.h")
#include "base/byte_stream.h"
#endif
// The memory source and sink, once they left base/ for the tests' support.
#if __has_include("tests/support/memory_stream.h")
#include "tests/support/memory_stream.h"
#endif

// A side whose decoder has only the call over a source and a sink (its
// file form moved to the batch) is timed through it in memory, the other
// through its whole-result form. The batch is not in a revision's copy, but
// a codec without its whole-input encoder (codec/compress_bytes.h) came
// after the decoder's one call.
#if (__has_include("batch/file_expand.h") || !__has_include("codec/compress_bytes.h")) && !AB_THROUGH_STREAMS
#define AB_ONE_EXPAND_CALL 1
#include "base/byte_stream.h"
#else
#define AB_ONE_EXPAND_CALL 0
#endif

#define AB_JOIN2(a, b) a##b
#define AB_JOIN(a, b) AB_JOIN2(a, b)

namespace {
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The decoder's result, an error enumeration or an outcome record.
template <typename Result>
bool expandedWhole(Result result) {
    if constexpr (requires { result.ok(); }) {
        return result.ok();
    } else {
        return result == Result{};
    }
}
}  // namespace

// The codec before the encoder's one call had the whole-input form and a
// compressStream of its own thread count; after, each compression is the one
// call with a context made for it (as the old form made its workspace).
#if __has_include("codec/compress_bytes.h")
#define AB_ONE_CALL 0
#else
#define AB_ONE_CALL 1
#endif

#ifdef AB_THREADS
[[maybe_unused]] constexpr std::uint32_t kThreads = AB_THREADS;
#else
[[maybe_unused]] constexpr std::uint32_t kThreads = 1;
#endif

namespace {

// The stream of input through the source-and-sink form into writer, which
// has room for it; false when it failed.
#if AB_ONE_CALL || AB_THROUGH_STREAMS
bool encodeThroughStreams(const std::uint8_t* input, std::uint32_t size, zum::MemoryWriter& writer) {
    zum::MemoryReader reader{std::span<const std::uint8_t>(input, size)};
    writer.bytes = zum::allocateBytes(size + size / 8 + 16);
    writer.capacity = size + size / 8 + 16;
    std::uint64_t length = 0;
#if AB_ONE_CALL
    const zum::EncoderContextPtr context = zum::createEncoderContext(kThreads);
    const bool coded =
        context &&
        zum::compressStream(*context, zum::sourceOf(reader), size, zum::sinkOf(writer), length, nullptr).ok();
#else
    const bool coded = zum::compressStream(zum::sourceOf(reader), size, zum::sinkOf(writer), length, nullptr, nullptr,
                                           zum::kEncodeBlockSize, kThreads) == zum::CompressError::none;
#endif
    return coded && !writer.failed;
}
#endif

// The stream of input, for the decoder's timing; null when it failed.
zum::HeapBytes encodeWhole(const std::uint8_t* input, std::uint32_t size, std::uint32_t& packed) {
#if AB_ONE_CALL
    zum::MemoryWriter writer;
    if (!encodeThroughStreams(input, size, writer)) return nullptr;
    packed = writer.size;
    return std::move(writer.bytes);
#else
    return zum::compressBytes(std::span<const std::uint8_t>(input, size), packed, nullptr);
#endif
}

}  // namespace

// Seconds for one compression of input; its stream's size goes to packed.
extern "C" double AB_JOIN(abEncode_, SIDE)(const std::uint8_t* input, std::uint32_t size, std::uint32_t* packed) {
    const auto start = std::chrono::steady_clock::now();
#if AB_ONE_CALL || AB_THROUGH_STREAMS
    zum::MemoryWriter writer;
    const bool fine = encodeThroughStreams(input, size, writer);
    *packed = writer.size;
    const double seconds = secondsSince(start);
    return fine ? seconds : -1;
#else
    const zum::HeapBytes stream = zum::compressBytes(std::span<const std::uint8_t>(input, size), *packed, nullptr);
    const double seconds = secondsSince(start);
    return stream ? seconds : -1;
#endif
}

// Seconds for one expansion of input's stream, or -1 when the round trip
// does not give input back.
extern "C" double AB_JOIN(abDecode_, SIDE)(const std::uint8_t* input, std::uint32_t size) {
    std::uint32_t packed = 0;
    const zum::HeapBytes stream = encodeWhole(input, size, packed);
    if (!stream) return -1;
    std::uint32_t expanded = 0;
    const auto start = std::chrono::steady_clock::now();
#if AB_THROUGH_STREAMS || AB_ONE_EXPAND_CALL
    zum::MemoryReader reader{std::span<const std::uint8_t>(stream.get(), packed)};
    // Room for the whole result at once, as a file sink needs none: the
    // growth of the buffer would be timed, not the decoder.
    zum::MemoryWriter writer;
    writer.bytes = zum::allocateBytes(size);
    writer.capacity = size;
    const bool fine = expandedWhole(zum::expandFrom(zum::sourceOf(reader), packed, zum::sinkOf(writer), expanded,
                                                    zum::StatusPanel{})) &&
                      !writer.failed;
    const double seconds = secondsSince(start);
    const std::uint8_t* out = fine ? writer.bytes.get() : nullptr;
#else
    const zum::HeapBytes result = zum::expandStream(stream.get(), packed, expanded, zum::StatusPanel{});
    const double seconds = secondsSince(start);
    const std::uint8_t* out = result.get();
#endif
    const bool same = out != nullptr && expanded == size && (size == 0 || std::memcmp(out, input, size) == 0);
    return same ? seconds : -1;
}
