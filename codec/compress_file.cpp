#include "codec/encoder.h"

#include <cerrno>

#include "base/file_io.h"
#include "base/path.h"
#include "codec/compress_bytes.h"

namespace zum {
namespace {

// The null of a failed compressFile, with errno (read before any cleanup
// runs) handed to the caller.
HeapBytes failWith(int* error, int code) noexcept {
    if (error != nullptr) *error = code;
    return nullptr;
}

bool failBecause(int* error, int code) noexcept {
    if (error != nullptr) *error = code;
    return false;
}

// errno for a compressStream that failed reading or for want of memory.
int reasonOf(CompressError failure, const FileReader& reader) noexcept {
    return failure == CompressError::outOfMemory ? ENOMEM : reader.error;
}

}  // namespace

bool compressFileTo(const char* path, ByteSink sink, std::uint64_t& streamLength, StatusPanel* status,
                    int* error, std::uint32_t threads) noexcept {
    CompressWorkspace workspace;
    workspace.threads = threads;
    return compressFileTo(path, sink, streamLength, status, error, workspace);
}

bool compressFileTo(const char* path, ByteSink sink, std::uint64_t& streamLength, StatusPanel* status,
                    int* error, CompressWorkspace& workspace) noexcept {
    std::uint64_t measured = 0;
    bool regular = false;
    if (!measureFile(path, measured, &regular)) return failBecause(error, errno);
    if (measured > kLargestInput) return failBecause(error, EFBIG);
    // A file that measures 0 bytes may still give some (those in /proc do):
    // it is read to its end, and the stream declares what was read.
    const bool toItsEnd = measured == 0 && regular;
    const std::uint32_t n = toItsEnd ? kLargestInput : static_cast<std::uint32_t>(measured);
    FilePtr file = openForReading(path);
    if (!file) return failBecause(error, errno);
    FileReader reader{file.get(), n};
    // The base name ends where path ends, so it is a string of its own.
    const char* title = afterLastSeparator(path).data();
    const CompressError failure =
        compressStream(sourceOf(reader), n, sink, streamLength, status, title, kEncodeBlockSize, workspace, toItsEnd);
    if (failure != CompressError::none) return failBecause(error, reasonOf(failure, reader));
    // Read to its end, it gave more than a length field can declare.
    std::uint8_t more = 0;
    bool failed = false;
    if (toItsEnd && reader.left == 0 && readUpTo(file.get(), &more, 1, failed) == 1) {
        return failBecause(error, EFBIG);
    }
    return true;
}

HeapBytes compressFile(const char* path, std::uint32_t& packedSize, StatusPanel status, int* error,
                       std::uint32_t threads) noexcept {
    std::uint64_t measured = 0;
    if (!measureFile(path, measured)) return failWith(error, errno);
    if (measured > kLargestInput) return failWith(error, EFBIG);
    const auto n = static_cast<std::uint32_t>(measured);
    // The whole stream in memory: room for its bound, so it never grows.
    MemoryWriter writer;
    std::uint32_t bound = 0;
    if (!streamBound(n, bound)) return failWith(error, ENOMEM);
    writer.bytes = allocateBytes(bound);
    if (!writer.bytes) return failWith(error, ENOMEM);
    writer.capacity = bound;
    FilePtr file = openForReading(path);
    if (!file) return failWith(error, errno);
    FileReader reader{file.get(), n};
    std::uint64_t length = 0;
    const char* title = afterLastSeparator(path).data();
    const CompressError failure =
        compressStream(sourceOf(reader), n, sinkOf(writer), length, &status, title, kEncodeBlockSize, threads);
    if (failure != CompressError::none) return failWith(error, reasonOf(failure, reader));
    if (writer.failed) return failWith(error, ENOMEM);
    return finish(std::move(writer.bytes), writer.size, packedSize);
}

}  // namespace zum
