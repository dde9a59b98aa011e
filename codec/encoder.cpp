#include "codec/encoder.h"

#include "base/file_io.h"
#include "base/path.h"
#include "codec/match_finder_inline.h"
#include "codec/parallel_encoder.h"
#include "codec/stream_format.h"

namespace zum {
namespace {

void storeLE32(std::uint8_t* out, std::uint32_t value) noexcept {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
    out[2] = static_cast<std::uint8_t>(value >> 16);
    out[3] = static_cast<std::uint8_t>(value >> 24);
}

// Packs items into groups of eight from the stream's start, in order, with
// the progress call before each group, exactly as the loop below does.
struct GroupPacker {
    std::uint8_t* out;
    std::uint32_t length;
    std::uint32_t pos;
    std::uint32_t n;
    StatusPanel* progress;
    std::uint32_t flagAt = 0;
    std::uint32_t j = kGroupItems;  // the next item begins a group
};

void packItems(void* context, std::span<const CodedItem> items) {
    GroupPacker& p = *static_cast<GroupPacker*>(context);
    // In locals: every byte stored through out may alias the packer's fields.
    std::uint8_t* const out = p.out;
    std::uint32_t length = p.length;
    std::uint32_t pos = p.pos;
    std::uint32_t flagAt = p.flagAt;
    std::uint32_t j = p.j;
    std::uint32_t flags = j == kGroupItems ? 0 : out[flagAt];
    const CodedItem* next = items.data();
    const CodedItem* const last = next + items.size();
    // Whole groups with an item after them, without a branch per item: a
    // literal's second byte is overwritten by what follows it.
    while (j == kGroupItems && last - next > static_cast<std::ptrdiff_t>(kGroupItems)) {
        if (p.progress != nullptr) p.progress->showProgress(static_cast<std::int32_t>(pos), static_cast<std::int32_t>(p.n));
        flagAt = length++;
        flags = 0;
        for (std::uint32_t k = 0; k < kGroupItems; ++k) {
            const CodedItem item = next[k];
            const std::uint32_t isMatch = item.length > 1 ? 1 : 0;
            const std::uint32_t b0 = item.value - isMatch;  // the byte, or distance - 1
            flags |= isMatch << k;
            out[length] = static_cast<std::uint8_t>(b0);
            out[length + 1] = static_cast<std::uint8_t>(((item.length - kMinMatch) << 4) | (b0 >> 8));
            length += 1 + isMatch;
            pos += item.length;
        }
        out[flagAt] = static_cast<std::uint8_t>(flags);
        next += kGroupItems;
    }
    for (const CodedItem item : std::span<const CodedItem>(next, last)) {
        if (j == kGroupItems) {
            if (p.progress != nullptr) {
                p.progress->showProgress(static_cast<std::int32_t>(pos), static_cast<std::int32_t>(p.n));
            }
            flagAt = length++;
            flags = 0;
            j = 0;
        }
        if (item.length > 1) {
            const std::uint32_t d = item.value - 1u;
            flags |= 1u << j;
            out[length] = static_cast<std::uint8_t>(d);
            out[length + 1] = static_cast<std::uint8_t>(((item.length - kMinMatch) << 4) | (d >> 8));
            length += 2;
        } else {
            out[length++] = static_cast<std::uint8_t>(item.value);
        }
        pos += item.length;
        if (++j == kGroupItems) out[flagAt] = static_cast<std::uint8_t>(flags);
    }
    if (j != kGroupItems) out[flagAt] = static_cast<std::uint8_t>(flags);
    p.length = length;
    p.pos = pos;
    p.flagAt = flagAt;
    p.j = j;
}

// Writes the stream of input into out, which has room for the size bound, and
// returns its length, or 0 when the threads' memory cannot be had. The loop
// never allocates: out is already big enough.
std::uint32_t encodeInto(std::span<const std::uint8_t> input, std::uint8_t* out, MatchFinder& finder,
                         StatusPanel* progress, std::uint32_t threads) noexcept {
    const auto n = static_cast<std::uint32_t>(input.size());
    storeLE32(out, n);
    // Files of fewer than three bytes fill the rest of the leading bytes with
    // zeros; nothing is read beyond the input.
    for (std::uint32_t i = 0; i < kMinMatch; ++i) out[4 + i] = i < n ? input[i] : 0;
    std::uint32_t length = kHeaderSize;
    std::uint32_t pos = kMinMatch;
    if (threads > 1 && n >= kParallelMinInput) {
        GroupPacker packer{out, length, pos, n, progress};
        const ParallelPlan plan{threads, kDefaultChunkSize};
        if (!codeInParallel(input, 0, pos, n, plan, ItemSink{&packer, packItems})) return 0;
        return packer.length;
    }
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

// Hands over out shrunk to its stream, or null when the shrink fails.
HeapBytes finish(HeapBytes out, std::uint32_t length, std::uint32_t& packedSize) noexcept {
    if (!resizeBytes(out, length)) return nullptr;
    packedSize = length;
    return out;
}

}  // namespace

HeapBytes compressBytes(std::span<const std::uint8_t> input, std::uint32_t& packedSize, StatusPanel* progress,
                        std::uint32_t threads) noexcept {
    if (input.size() > 0xFFFFFFFFu) return nullptr;
    HeapBytes out = allocateOutput(static_cast<std::uint32_t>(input.size()));
    if (!out) return nullptr;
    MatchFinderPtr finder = createMatchFinder(input);
    if (!finder) return nullptr;
    const std::uint32_t length = encodeInto(input, out.get(), *finder, progress, resolveThreadCount(threads));
    if (length == 0) return nullptr;
    return finish(std::move(out), length, packedSize);
}

HeapBytes compressFile(const char* path, std::uint32_t& packedSize, StatusPanel status,
                       std::uint32_t threads) noexcept {
    std::uint32_t n = 0;
    if (!measureFile(path, n)) return nullptr;
    HeapBytes input = allocateBytes(n);
    if (!input) return nullptr;
    HeapBytes out = allocateOutput(n);
    if (!out) return nullptr;
    FilePtr file = openForReading(path);
    if (!file) return nullptr;
    bool readFailed = false;
    // A file that shrank since it was measured: only the bytes read are coded.
    n = readUpTo(file.get(), input.get(), n, readFailed);
    file.reset();
    if (readFailed) return nullptr;
    const std::span<const std::uint8_t> bytes(input.get(), n);
    MatchFinderPtr finder = createMatchFinder(bytes);
    if (!finder) return nullptr;

    status.beginPass();
    status.showTitle(afterLastSeparator(path));
    const std::uint32_t length = encodeInto(bytes, out.get(), *finder, &status, resolveThreadCount(threads));
    status.showEnd();
    status.endPass();

    finder.reset();
    input.reset();
    if (length == 0) return nullptr;
    return finish(std::move(out), length, packedSize);
}

}  // namespace zum
