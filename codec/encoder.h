#pragma once
// The ZUM encoder: one call over a source and a sink, given a context.

#include <cstdint>
#include <memory>

#include "base/byte_stream.h"
#include "base/outcome.h"
#include "base/shell.h"
#include "codec/tuning.h"

namespace zum {

// The longest input a stream can declare: its length field is 32 bits.
inline constexpr std::uint32_t kLargestInput = 0xFFFFFFFFu;

// What the compressions of one caller in turn share: the thread count, and
// the memory the last of them took (the block buffers, the match finder or
// the threaded coder), kept for the next one, so that a drop of many files
// takes it, and first touches its pages, once. A compression takes more when
// it needs more; when that fails, it gives everything back and takes what
// the compression needs from nothing, so that memory an earlier input held
// never fails a later one, and a compression that failed leaves it empty.
// Used by one thread at a time. Null when it cannot be had. threads is how
// many workers may code a stream, resolved and capped once, here: 0 for the
// default (resolveThreadCount, codec/parallel_encoder.h), 1 for the calling
// thread alone, at most kMaxWorkers. The stream and the progress calls are
// the same for any.
struct EncoderContext;
struct EncoderContextDeleter {
    void operator()(EncoderContext* context) const noexcept;
};
using EncoderContextPtr = std::unique_ptr<EncoderContext, EncoderContextDeleter>;
[[nodiscard]] EncoderContextPtr createEncoderContext(std::uint32_t threads = 1) noexcept;

// Gives back the memory the context holds; its thread count stays.
void releaseEncoderMemory(EncoderContext& context) noexcept;

// Codes the bytes of source, at most size of them, into sink as one ZUM
// stream, through a block buffer of kEncodeBlockSize bytes (plus the window
// behind and the longest match ahead): memory does not grow with the input.
// When the source ends before size bytes, the stream declares the bytes
// actually read and its length field, written first, is corrected through
// the sink's rewriteStart. streamLength receives the stream's length, which
// may pass 32 bits (an incompressible input of nearly 4 GiB). sizeUnknown:
// size is only the most the source may give (a file that measured 0 bytes),
// so the progress shows the bytes read so far as its total.
// status, when set, gets one showProgress per group with the position and
// size; with a title it also gets the title and "END" in a pass of its own,
// opened only once the first block has been read, so a source that fails at
// once paints nothing. The sink's own failures do not stop the coding.
// With more than one thread, on an input of kParallelMinInput bytes or more,
// the input is cut into chunks of kDefaultChunkSize bytes, and each block is
// kParallelChunksPerWorker chunks per worker (kLargeChunksPerWorker for an
// input of kLargeInputBlocks such blocks or more). All memory is taken before the
// source is read: when the threads' memory cannot be had, fewer threads code
// it, half as many each time, down to this one alone (threads that cannot
// start mean fewer workers too), with the same stream. Fails with
// Fault::outOfMemory only when one thread's memory cannot be had, with the
// source's own outcome when it fails.
[[nodiscard]] Outcome compressStream(EncoderContext& context, ByteSource source, std::uint32_t size, ByteSink sink,
                                     std::uint64_t& streamLength, StatusPanel* status, const char* title = nullptr,
                                     bool sizeUnknown = false) noexcept;

// For tests: small blocks, to put block ends where a test wants them, and
// what memory a context holds.
namespace encoder_detail {
// The bytes read per block (0, or more than kLargestBlockSize, means
// kEncodeBlockSize); a threaded block's chunks are at most this long too.
void setBlockSize(EncoderContext& context, std::uint32_t blockSize) noexcept;
// The workers the context holds memory for: 1 for this thread alone, 0 for
// none.
[[nodiscard]] std::uint32_t threadsHeld(const EncoderContext& context) noexcept;
// True when the context holds no memory at all.
[[nodiscard]] bool holdsNothing(const EncoderContext& context) noexcept;
}  // namespace encoder_detail

}  // namespace zum
