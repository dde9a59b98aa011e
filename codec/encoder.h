#pragma once
// The ZUM encoder.

#include <cstdint>
#include <span>
#include <string_view>

#include "base/byte_stream.h"
#include "base/heap_bytes.h"
#include "base/shell.h"
#include "base/tuning.h"
#include "codec/match_finder.h"
#include "codec/parallel_encoder.h"

namespace zum {

// The longest input a stream can declare: its length field is 32 bits.
inline constexpr std::uint32_t kLargestInput = 0xFFFFFFFFu;

enum class CompressError {
    none,
    outOfMemory,  // the block buffer or the match finder cannot be had
    readFailed,   // the source failed part-way
};

// Codes the bytes of source, at most size of them, into sink as one ZUM
// stream, through a block buffer of blockSize bytes (plus the window behind
// and the longest match ahead; 0, or more than kLargestBlockSize, means
// kEncodeBlockSize): memory does not grow with the input. When the
// source ends before size bytes, the stream declares the bytes actually read
// and its length field, written first, is corrected through the sink's
// rewriteStart. streamLength receives the stream's length, which may pass 32
// bits (an incompressible input of nearly 4 GiB).
// status, when set, gets one showProgress per group with the position and
// size; with a title it also gets the title and "END" in a pass of its own,
// opened only once the first block has been read, so a source that fails at
// once paints nothing. The sink's own failures do not stop the coding.
// threads is how many workers may code it (0: one per processor, 1: this
// thread alone); the stream and the progress calls are the same. With more
// than one, on an input of kParallelMinInput bytes or more, the input is cut
// into chunks of blockSize bytes, at most kDefaultChunkSize, and each block
// is kParallelChunksPerWorker chunks per worker. All memory is taken before
// the source is read: when the threads' memory cannot be had, fewer threads
// code it, half as many each time, down to this one alone (threads that
// cannot start mean fewer workers too), with the same stream; outOfMemory
// only when one thread's memory cannot be had.
[[nodiscard]] CompressError compressStream(ByteSource source, std::uint32_t size, ByteSink sink,
                                           std::uint64_t& streamLength, StatusPanel* status,
                                           const char* title = nullptr,
                                           std::uint32_t blockSize = kEncodeBlockSize,
                                           std::uint32_t threads = 1) noexcept;

// What the compressions of one caller in turn share: the thread count, and
// the memory the last of them took (the block buffers, the match finder or
// the threaded coder), kept for the next one, so that a drop of many files
// takes it, and first touches its pages, once. A compression takes more when
// it needs more; when that fails, it gives everything back and takes what
// the compression needs from nothing, so that memory an earlier input held
// never fails a later one, and a compression that failed leaves it empty.
// Used by one thread at a time; empty it to give the memory back.
struct CompressWorkspace {
    std::uint32_t threads = 1;  // as for compressStream
    HeapBytes buffer;
    std::uint32_t bufferSize = 0;
    MatchFinderPtr finder;
    ParallelCoderPtr coder;
    ParallelPlan coderPlan;
    std::uint32_t coderSpan = 0;
};

// Gives back the memory a workspace holds; its thread count stays.
void releaseWorkspace(CompressWorkspace& workspace) noexcept;

// compressStream with workspace's thread count and memory. sizeUnknown: size
// is only the most the source may give (a file that measured 0 bytes), so
// the progress shows the bytes read so far as its total.
[[nodiscard]] CompressError compressStream(ByteSource source, std::uint32_t size, ByteSink sink,
                                           std::uint64_t& streamLength, StatusPanel* status, const char* title,
                                           std::uint32_t blockSize, CompressWorkspace& workspace,
                                           bool sizeUnknown = false) noexcept;

// Measures the file at path and codes it into sink with compressStream,
// painting its base name, the progress and "END": at most the length
// measured, or, for a file that measures 0 bytes, every byte it gives up to
// kLargestInput. False when the file cannot be measured, opened or read, is
// longer than kLargestInput (EFBIG), or memory cannot be had, with error (when
// given) set to the errno of the call that failed (ENOMEM for memory); then
// sink may hold a partial stream, which the caller discards.
// threads as for compressStream.
[[nodiscard]] bool compressFileTo(const char* path, ByteSink sink, std::uint64_t& streamLength,
                                  StatusPanel* status, int* error = nullptr, std::uint32_t threads = 1) noexcept;
// The same with workspace's thread count and memory.
[[nodiscard]] bool compressFileTo(const char* path, ByteSink sink, std::uint64_t& streamLength,
                                  StatusPanel* status, int* error, CompressWorkspace& workspace) noexcept;

// Reads the file at path and returns its ZUM stream, exactly packedSize
// bytes long; paints the file's base name, the progress and "END" in one pass
// of status. Null when the file cannot be measured, read or held in memory;
// then packedSize is left unchanged, nothing is painted, and error (when
// given) is set to the errno of the call that failed (ENOMEM for memory).
// threads as for compressStream.
[[nodiscard]] HeapBytes compressFile(const char* path, std::uint32_t& packedSize, StatusPanel status,
                                     int* error = nullptr, std::uint32_t threads = 1) noexcept;

// Codes bytes already in memory into a ZUM stream, exactly packedSize bytes
// long. When progress is non-null, showProgress is called on it before every
// group (the caller owns the pass). Null when memory cannot be had. threads
// as for compressStream, with fewer of them when their memory cannot be had.
[[nodiscard]] HeapBytes compressBytes(std::span<const std::uint8_t> input, std::uint32_t& packedSize,
                                      StatusPanel* progress = nullptr, std::uint32_t threads = 1) noexcept;

}  // namespace zum
