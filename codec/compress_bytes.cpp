#include "codec/encoder.h"

#include "base/tuning.h"
#include "codec/compress_bytes.h"
#include "codec/group_coder.h"
#include "codec/group_packer.h"

namespace zum {
namespace {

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

// The same on threads, with the items packed as codeGroups packs them; 0 when
// the threads' memory cannot be had.
std::uint32_t encodeInParallel(std::span<const std::uint8_t> input, std::uint8_t* out, StatusPanel* progress,
                               std::uint32_t threads) noexcept {
    const auto n = static_cast<std::uint32_t>(input.size());
    writeHeader(out, n, input.data(), n);
    GroupPacker packer{out, kHeaderSize, kMinMatch, n, progress};
    const ParallelPlan plan{threads, kDefaultChunkSize};
    if (!codeInParallel(input, 0, kMinMatch, n, plan, ItemSink{&packer, packItems, packPackedItems})) return 0;
    return packer.length;
}

// The output buffer, with room for the size bound; null when the bound does
// not fit in 32 bits or the memory cannot be had.
HeapBytes allocateOutput(std::uint32_t size) noexcept {
    std::uint32_t bound = 0;
    if (!streamBound(size, bound)) return nullptr;
    return allocateBytes(bound);
}

}  // namespace

HeapBytes finish(HeapBytes out, std::uint32_t length, std::uint32_t& packedSize) noexcept {
    (void)resizeBytes(out, length);
    packedSize = length;
    return out;
}

HeapBytes compressBytes(std::span<const std::uint8_t> input, std::uint32_t& packedSize, StatusPanel* progress,
                        std::uint32_t threads) noexcept {
    if (input.size() > 0xFFFFFFFFu) return nullptr;
    HeapBytes out = allocateOutput(static_cast<std::uint32_t>(input.size()));
    if (!out) return nullptr;
    // Fewer threads when their memory cannot be had, down to this one alone:
    // the stream is the same.
    for (threads = resolveThreadCount(threads); threads > 1 && input.size() >= kParallelMinInput; threads /= 2) {
        const std::uint32_t length = encodeInParallel(input, out.get(), progress, threads);
        if (length != 0) return finish(std::move(out), length, packedSize);
    }
    MatchFinderPtr finder = createMatchFinder(input);
    if (!finder) return nullptr;
    const std::uint32_t length = encodeInto(input, out.get(), *finder, progress);
    return finish(std::move(out), length, packedSize);
}

}  // namespace zum
