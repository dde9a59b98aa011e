#pragma once
// The ZUM decoder.

#include <cstdint>

#include "base/byte_stream.h"
#include "base/heap_bytes.h"
#include "base/shell.h"

namespace zum {

// Why an expansion failed; callers see only the null, tests check the reason.
enum class ExpandError {
    none,
    shortHeader,      // fewer than the 7 header bytes
    impossibleSize,   // the declared size cannot come out of a stream this long
    outOfMemory,      // the output buffer cannot be allocated
    itemPastEnd,      // a flag byte or a match's second byte lies past the end
    distanceTooFar,   // a match reaches before the first output byte
    endedEarly,       // the stream is used up before the declared size is complete
    readFailed,       // the source failed (a file that cannot be read)
};

// Expands the ZUM stream of streamSize bytes at stream (read only, never kept)
// into a buffer of exactly expandedSize bytes, painting the progress and
// "END" in a pass of its own. Null for a broken stream or want of memory.
[[nodiscard]] HeapBytes expandStream(const std::uint8_t* stream, std::uint32_t streamSize,
                                     std::uint32_t& expandedSize, StatusPanel status) noexcept;

// The same, also giving the reason of a failure.
[[nodiscard]] HeapBytes expandStream(const std::uint8_t* stream, std::uint32_t streamSize,
                                     std::uint32_t& expandedSize, StatusPanel status,
                                     ExpandError& error) noexcept;

// Expands the stream of streamSize bytes that source gives into sink, through
// windows of fixed size (the 4096 bytes of history a match may reach back
// into, and one block each way), so memory does not grow with the stream.
// With a title, paints it in a pass of its own once the header is read (a
// source that fails at once paints nothing), then the progress and "END" as
// expandStream does. A source that ends before streamSize bytes ends the
// stream there. On any error the sink may hold part of the result, which the
// caller discards. streamSize may pass 32 bits (a result of up to 4 GiB - 1
// bytes can need a longer stream); the progress then counts in units of a
// power of two bytes, so that its values fit 32 bits.
[[nodiscard]] ExpandError expandFrom(ByteSource source, std::uint64_t streamSize, ByteSink sink,
                                     std::uint32_t& expandedSize, StatusPanel status,
                                     const char* title = nullptr) noexcept;

namespace decoder_detail {
// The most a stream position of expandFrom's may be before the positions
// count from a later origin. The tests lower it (to kSmallestPositionLimit
// or more), so that a stream of a few hundred KB takes the path of one past
// 4 GiB.
inline constexpr std::uint32_t kPositionLimit = 0xFFFFFFFFu;
inline constexpr std::uint32_t kSmallestPositionLimit = 1u << 19;
[[nodiscard]] ExpandError expandFrom(ByteSource source, std::uint64_t streamSize, ByteSink sink,
                                     std::uint32_t& expandedSize, StatusPanel status, const char* title,
                                     std::uint32_t positionLimit) noexcept;
}  // namespace decoder_detail

// expandFrom on the ".zum" file at path, of any length, titled with its base
// name: the bytes measured, none added later. On failure error (when given) is the
// errno of the call that failed, ENOMEM, or kErrorBrokenStream.
[[nodiscard]] ExpandError expandFileTo(const char* path, ByteSink sink, std::uint32_t& expandedSize,
                                       StatusPanel status, int* error = nullptr) noexcept;

// Reads the ".zum" file at path whole, shows its base name as the title and
// expands it. Null when the file cannot be read (EFBIG past 4 GiB - 1 bytes)
// or expanded; expandedSize is
// left unchanged when the file cannot be read. On a null, error (when given)
// is the errno of the call that failed, ENOMEM for memory, or
// kErrorBrokenStream.
[[nodiscard]] HeapBytes expandFile(const char* path, std::uint32_t& expandedSize, StatusPanel status,
                                   int* error = nullptr) noexcept;

}  // namespace zum
