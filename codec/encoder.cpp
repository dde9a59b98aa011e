#include "codec/encoder.h"

#include <cstring>
#include <cerrno>

#include "base/file_io.h"
#include "base/path.h"
#include "codec/match_finder_inline.h"
#include "codec/stream_format.h"

namespace zum {
namespace {

void storeLE32(std::uint8_t* out, std::uint32_t value) noexcept {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
    out[2] = static_cast<std::uint8_t>(value >> 16);
    out[3] = static_cast<std::uint8_t>(value >> 24);
}

// Bytes that must lie loaded past the start of the last group of a block: the
// group's eight items of up to 18 bytes, and the finder's word loads, which
// read up to 24 bytes ahead of the position searched.
constexpr std::uint32_t kLookahead = kGroupItems * kMaxMatch + 32;

// The length field and the leading bytes. Files of fewer than three bytes
// fill the rest of the leading bytes with zeros; nothing is read beyond the
// input.
void writeHeader(std::uint8_t* out, std::uint32_t declared, const std::uint8_t* first, std::uint32_t available) noexcept {
    storeLE32(out, declared);
    for (std::uint32_t i = 0; i < kMinMatch; ++i) out[4 + i] = i < available ? first[i] : 0;
}

// Codes whole groups from position while it is below until, appending them
// at out, and gives the bytes appended. The finder holds the input up to its
// end n; until is at most n, and where it is less, kLookahead bytes lie
// between them, so no group runs out of bytes and the tests against n inside
// a group answer as they would over the whole input. One progress call per
// group, with its first position and the declared size, in order: the one
// place that packs items into flag groups and reports them.
std::uint32_t codeGroups(MatchFinder& finder, std::uint8_t* out, std::uint32_t& position, std::uint32_t until,
                         std::uint32_t declared, StatusPanel* progress) noexcept {
    const std::uint8_t* const input = finder.in;
    const std::uint32_t n = finder.n;
    std::uint32_t pos = position;
    std::uint32_t length = 0;
    while (pos < until) {
        if (progress != nullptr) progress->showProgress(pos, declared);
        const std::uint32_t flagAt = length++;
        std::uint32_t flags = 0;
        for (std::uint32_t j = 0; j < kGroupItems && pos < n; ++j) {
            const Match match = n - pos >= kMinMatch ? findMatchIndexed(finder, pos) : Match{};
            if (match.length >= kMinMatch) {
                const std::uint32_t d = match.distance - 1;
                flags |= 1u << j;
                out[length++] = static_cast<std::uint8_t>(d);
                out[length++] = static_cast<std::uint8_t>(((match.length - kMinMatch) << 4) | (d >> 8));
                pos += match.length;
                // The positions the match covers go into the index now, while
                // their bytes are at hand; after a literal there are none.
                if (n - pos >= kMinMatch) indexBelow(finder, pos);
            } else {
                out[length++] = input[pos++];
            }
        }
        out[flagAt] = static_cast<std::uint8_t>(flags);
    }
    position = pos;
    return length;
}

// Writes the stream of input into out, which has room for the size bound, and
// returns its length. The loop never allocates: out is already big enough.
std::uint32_t encodeInto(std::span<const std::uint8_t> input, std::uint8_t* out, MatchFinder& finder,
                         StatusPanel* progress) noexcept {
    const auto n = static_cast<std::uint32_t>(input.size());
    writeHeader(out, n, input.data(), n);
    std::uint32_t pos = kMinMatch;
    // The leading bytes are candidates too.
    if (n >= 2 * kMinMatch) indexBelow(finder, pos);
    return kHeaderSize + codeGroups(finder, out + kHeaderSize, pos, n, n, progress);
}

// The output buffer, with room for the size bound; null when the bound does
// not fit in 32 bits or the memory cannot be had.
HeapBytes allocateOutput(std::uint32_t size) noexcept {
    std::uint32_t bound = 0;
    if (!streamBound(size, bound)) return nullptr;
    return allocateBytes(bound);
}

// Hands over out shrunk to its stream. A shrink that fails leaves the larger
// buffer, which holds the same good stream.
HeapBytes finish(HeapBytes out, std::uint32_t length, std::uint32_t& packedSize) noexcept {
    (void)resizeBytes(out, length);
    packedSize = length;
    return out;
}

// The input buffer of a streamed compression: the window behind the position,
// one block, and the look ahead, filled from the source and slid along it.
// Positions stay absolute over the whole input; base is the position of the
// buffer's first byte.
struct BlockInput {
    ByteSource source;
    std::uint8_t* bytes = nullptr;
    std::uint32_t capacity = 0;
    std::uint32_t size = 0;   // the most bytes to read in all
    std::uint32_t base = 0;
    std::uint32_t loaded = 0; // the end of the bytes read, as a position
    bool ended = false;       // every byte there will be is loaded
    bool failed = false;
};

void fill(BlockInput& in) noexcept {
    const std::uint32_t room = in.capacity - (in.loaded - in.base);
    const std::uint32_t left = in.size - in.loaded;
    const std::uint32_t wanted = room < left ? room : left;
    std::uint32_t got = 0;
    // A source may hand out less than asked; one that gives nothing has
    // ended, early when it was measured longer (a file that shrank).
    while (got < wanted) {
        const std::uint32_t more =
            in.source.read(in.source.context, in.bytes + (in.loaded - in.base) + got, wanted - got, in.failed);
        if (in.failed || more == 0) break;
        got += more;
    }
    in.loaded += got;
    in.ended = in.loaded == in.size || got < wanted;
}

// Keeps the window behind pos and the bytes ahead of it, moved to the
// buffer's start, so that the next fill has a block's room.
void slide(BlockInput& in, std::uint32_t pos) noexcept {
    const std::uint32_t keep = finder_detail::windowStart(pos);
    std::memmove(in.bytes, in.bytes + (keep - in.base), in.loaded - keep);
    in.base = keep;
}

// The null of a failed compressFile, with errno (read before any cleanup
// runs) handed to the caller.
HeapBytes failWith(int* error, int code) noexcept {
    if (error != nullptr) *error = code;
    return nullptr;
}

}  // namespace

CompressError compressStream(ByteSource source, std::uint32_t size, ByteSink sink, std::uint64_t& streamLength,
                             StatusPanel* status, const char* title, std::uint32_t blockSize) noexcept {
    if (blockSize == 0 || blockSize > (1u << 28)) blockSize = kEncodeBlockSize;
    BlockInput in;
    in.source = source;
    in.size = size;
    in.capacity = kWindowSize + kLookahead + blockSize;
    // One block's output at most: every item a literal, a flag byte per
    // eight, and the header. Input and output in one allocation.
    const std::uint32_t outCapacity = in.capacity + in.capacity / 8 + 2 * kHeaderSize;
    HeapBytes buffer = allocateBytes(in.capacity + outCapacity);
    if (!buffer) return CompressError::outOfMemory;
    in.bytes = buffer.get();
    std::uint8_t* const out = buffer.get() + in.capacity;
    MatchFinderPtr finder = createMatchFinder({});
    if (!finder) return CompressError::outOfMemory;

    fill(in);
    if (in.failed) return CompressError::readFailed;
    // Until the source ends, the stream declares the size it was measured
    // at; an input that turns out shorter is corrected at the end.
    const std::uint32_t declared = in.ended ? in.loaded : size;
    writeHeader(out, declared, in.bytes, in.loaded);
    std::uint32_t length = kHeaderSize;
    std::uint32_t pos = kMinMatch;
    std::uint64_t total = 0;

    const bool ownPass = status != nullptr && title;
    if (ownPass) {
        status->beginPass();
        status->showTitle(title);
    }
    moveFinderWindow(*finder, in.bytes, in.base, in.loaded);
    // The leading bytes are candidates too. Before the input ends, a whole
    // buffer is loaded, far more than six bytes.
    if (declared >= 2 * kMinMatch && in.loaded >= 2 * kMinMatch) indexBelow(*finder, pos);
    CompressError error = CompressError::none;
    for (;;) {
        const std::uint32_t until = in.ended ? in.loaded : in.loaded - kLookahead;
        if (pos < until) length += codeGroups(*finder, out + length, pos, until, declared, status);
        sink.write(sink.context, out, length);
        total += length;
        length = 0;
        if (in.ended) break;
        slide(in, pos);
        fill(in);
        if (in.failed) {
            error = CompressError::readFailed;
            break;
        }
        moveFinderWindow(*finder, in.bytes, in.base, in.loaded);
    }
    if (error == CompressError::none && in.loaded != declared) {
        std::uint8_t field[4];
        storeLE32(field, in.loaded);
        sink.rewriteStart(sink.context, field, sizeof field);
    }
    if (ownPass) {
        status->showEnd();
        status->endPass();
    }
    streamLength = total;
    return error;
}

namespace {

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
                    int* error) noexcept {
    std::uint32_t n = 0;
    if (!measureFile(path, n)) return failBecause(error, errno);
    FilePtr file = openForReading(path);
    if (!file) return failBecause(error, errno);
    FileReader reader{file.get(), n};
    // The base name ends where path ends, so it is a string of its own.
    const char* title = afterLastSeparator(path).data();
    const CompressError failure = compressStream(sourceOf(reader), n, sink, streamLength, status, title);
    if (failure != CompressError::none) return failBecause(error, reasonOf(failure, reader));
    return true;
}

HeapBytes compressBytes(std::span<const std::uint8_t> input, std::uint32_t& packedSize,
                        StatusPanel* progress) noexcept {
    if (input.size() > 0xFFFFFFFFu) return nullptr;
    HeapBytes out = allocateOutput(static_cast<std::uint32_t>(input.size()));
    if (!out) return nullptr;
    MatchFinderPtr finder = createMatchFinder(input);
    if (!finder) return nullptr;
    const std::uint32_t length = encodeInto(input, out.get(), *finder, progress);
    return finish(std::move(out), length, packedSize);
}

HeapBytes compressFile(const char* path, std::uint32_t& packedSize, StatusPanel status, int* error) noexcept {
    std::uint32_t n = 0;
    if (!measureFile(path, n)) return failWith(error, errno);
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
    const CompressError failure = compressStream(sourceOf(reader), n, sinkOf(writer), length, &status, title);
    if (failure != CompressError::none) return failWith(error, reasonOf(failure, reader));
    if (writer.failed) return failWith(error, ENOMEM);
    return finish(std::move(writer.bytes), writer.size, packedSize);
}

}  // namespace zum
