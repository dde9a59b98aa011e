#include "codec/encoder.h"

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

// Writes the stream of input into out, which has room for the size bound, and
// returns its length. The loop never allocates: out is already big enough.
std::uint32_t encodeInto(std::span<const std::uint8_t> input, std::uint8_t* out, MatchFinder& finder,
                         StatusPanel* progress) noexcept {
    const auto n = static_cast<std::uint32_t>(input.size());
    storeLE32(out, n);
    // Files of fewer than three bytes fill the rest of the leading bytes with
    // zeros; nothing is read beyond the input.
    for (std::uint32_t i = 0; i < kMinMatch; ++i) out[4 + i] = i < n ? input[i] : 0;
    std::uint32_t length = kHeaderSize;
    std::uint32_t pos = kMinMatch;
    // The leading bytes are candidates too.
    if (n >= 2 * kMinMatch) indexBelow(finder, pos);
    while (pos < n) {
        // The screen shows signed 32-bit numbers, as it always has.
        if (progress != nullptr) progress->showProgress(static_cast<std::int32_t>(pos), static_cast<std::int32_t>(n));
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
    return length;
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

// The null of a failed compressFile, with errno (read before any cleanup
// runs) handed to the caller.
HeapBytes failWith(int* error, int code) noexcept {
    if (error != nullptr) *error = code;
    return nullptr;
}

}  // namespace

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
    HeapBytes input = allocateBytes(n);
    if (!input) return failWith(error, ENOMEM);
    HeapBytes out = allocateOutput(n);
    if (!out) return failWith(error, ENOMEM);
    FilePtr file = openForReading(path);
    if (!file) return failWith(error, errno);
    bool readFailed = false;
    // A file that shrank since it was measured: only the bytes read are coded.
    n = readUpTo(file.get(), input.get(), n, readFailed);
    if (readFailed) return failWith(error, errno);
    file.reset();
    const std::span<const std::uint8_t> bytes(input.get(), n);
    MatchFinderPtr finder = createMatchFinder(bytes);
    if (!finder) return failWith(error, ENOMEM);

    status.beginPass();
    status.showTitle(afterLastSeparator(path));
    const std::uint32_t length = encodeInto(bytes, out.get(), *finder, &status);
    status.showEnd();
    status.endPass();

    finder.reset();
    input.reset();
    return finish(std::move(out), length, packedSize);
}

}  // namespace zum
