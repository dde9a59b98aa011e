// Any input, compressed and expanded, gives itself back; the stream never
// exceeds the size bound, and it is byte for byte the one a plain
// nearest-first search writes.
//
// The first byte chooses a shape: as it is, the rest echoed once just inside
// or just outside the window, or the rest repeated and lightly changed into a
// longer input, so that matches at the window's far edge and runs longer
// than the fuzzer's inputs are reached too.
//
// The last two bytes also choose a thread count (1 to 4) and a chunk size (1
// to 6000 bytes) for the threaded coder, whose items must give the same
// stream (on the half of the inputs whose last byte is below 0x80).

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/byte_stream.h"
#include "base/worker_thread.h"
#include "codec/decoder.h"
#include "codec/encoder.h"
#include "codec/parallel_encoder.h"
#include "codec/stream_format.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/plain_encoder.h"

namespace {

std::vector<std::uint8_t> shapeInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return {};
    const std::uint8_t shape = data[0];
    const std::uint8_t* rest = data + 1;
    const std::size_t restSize = size - 1;
    if (shape < 0xB0 || restSize == 0) return std::vector<std::uint8_t>(data, data + size);
    if (shape < 0xC0) {
        // The rest, a run of filler, then the rest again at a distance from
        // 4088 to 4103: matches on both sides of the window's far edge.
        const std::size_t distance = 4088 + (shape & 0x0Fu);
        std::vector<std::uint8_t> out(rest, rest + restSize);
        if (out.size() < distance) out.resize(distance, static_cast<std::uint8_t>(rest[0] ^ 0x5A));
        out.insert(out.end(), rest, rest + restSize);
        return out;
    }
    // About 4 to 8 KiB: the rest copied until then, every copy with one byte
    // changed, so repeats lie near and far across the 4096-byte window.
    const std::size_t target = 4000 + (static_cast<std::size_t>(shape & 0x3F) << 6);
    std::vector<std::uint8_t> out;
    out.reserve(target);
    for (std::size_t copy = 0; out.size() < target; ++copy) {
        const std::size_t at = out.size();
        out.insert(out.end(), rest, rest + restSize);
        out[at + copy % restSize] ^= static_cast<std::uint8_t>(copy);
    }
    out.resize(target);
    return out;
}

// The threaded coder's items packed into groups of eight after the header,
// as the encoder does.
struct Packed {
    std::vector<std::uint8_t> bytes;
    std::size_t items = 0;
    std::size_t flagAt = 0;
};

void packItems(void* context, std::span<const zum::CodedItem> items) {
    Packed& p = *static_cast<Packed*>(context);
    for (const zum::CodedItem item : items) {
        if (p.items % 8 == 0) {
            p.flagAt = p.bytes.size();
            p.bytes.push_back(0);
        }
        if (item.length == 1) {
            p.bytes.push_back(static_cast<std::uint8_t>(item.value));
        } else {
            const std::uint32_t d = item.value - 1u;
            p.bytes[p.flagAt] = static_cast<std::uint8_t>(p.bytes[p.flagAt] | 1u << (p.items % 8));
            p.bytes.push_back(static_cast<std::uint8_t>(d));
            p.bytes.push_back(static_cast<std::uint8_t>((item.length - 3u) << 4 | d >> 8));
        }
        ++p.items;
    }
}

// A packed run back into items, and on into the stream as packItems does.
void unpackRun(void* context, const zum::PackedItems& run) {
    std::vector<zum::CodedItem> items;
    const std::uint8_t* bytes = run.bytes;
    for (std::uint32_t i = 0; i < run.count; ++i) {
        zum::CodedItem item{1, bytes[0]};
        if (run.lengths[i] != 1) {
            item = zum::CodedItem{static_cast<std::uint16_t>((bytes[1] >> 4) + 3u),
                                  static_cast<std::uint16_t>((bytes[0] | (bytes[1] & 0x0F) << 8) + 1)};
        }
        bytes += run.lengths[i] != 1 ? 2 : 1;
        items.push_back(item);
    }
    packItems(context, items);
}

// Chunk sizes for the threaded coder: chunks shorter than an item, which a
// path may jump over whole, chunks about an item's longest, and chunks up to
// whole inputs (a block cuts its chunks down to an eighth of the size).
constexpr std::uint32_t kChunkSizes[] = {1, 2, 17, 18, 19, 150, 1000, 6000};
constexpr std::uint32_t kChunkSizeCount = sizeof kChunkSizes / sizeof kChunkSizes[0];
constexpr std::uint32_t kThreadedSpan = 1024;
constexpr std::uint32_t kRealThreadsEvery = 256;
constexpr std::uint32_t kInMemoryEvery = 16;

// Chooses the rarer, costlier checks: a mutation changes it, so inputs that
// ran one are not favoured by the corpus through their last bytes.
std::uint32_t hashOf(const std::uint8_t* data, std::size_t size) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

// One threaded coder for each thread count (1 to 4) and chunk size, with
// workers or without, made once and grown in place for a longer input, as a
// drop's workspace keeps its coder from file to file: its threads start
// once, not on every input.
zum::ParallelCoder& keptCoder(bool realThreads, std::uint32_t threads, std::uint32_t chunk, std::uint32_t span) {
    struct Kept {
        zum::ParallelCoderPtr coder;
        std::uint32_t span = 0;
    };
    static Kept kept[2][4][kChunkSizeCount];
    Kept& k = kept[realThreads ? 1 : 0][threads - 1][chunk];
    if (!k.coder) {
        k.coder = zum::createParallelCoder(zum::ParallelPlan{threads, kChunkSizes[chunk]}, span);
        FUZZ_CHECK(k.coder != nullptr);
        k.span = span;
    } else if (span > k.span) {
        FUZZ_CHECK(zum::growParallelCoder(*k.coder, span));
        k.span = span;
    }
    return *k.coder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> input = shapeInput(data, size);
    const auto n = static_cast<std::uint32_t>(input.size());

    // Equal to a plain, deterministic search: so also the same every time.
    const std::vector<std::uint8_t> expected = zum::fuzz::plainEncode(input);
    const std::uint8_t* const stream = expected.data();
    const auto packedSize = static_cast<std::uint32_t>(expected.size());
    std::uint32_t bound = 0;
    FUZZ_CHECK(zum::streamBound(n, bound));
    FUZZ_CHECK(packedSize >= zum::kHeaderSize && packedSize <= bound);

    // The in-memory form on one input in kInMemoryEvery: each call takes a
    // match finder of its own, about a megabyte, which costs more than a
    // short input's coding.
    const std::uint32_t hash = hashOf(data, size);
    if (hash / kRealThreadsEvery % kInMemoryEvery == 0) {
        std::uint32_t inMemorySize = 0;
        const zum::HeapBytes inMemory = zum::compressBytes(input, inMemorySize);
        FUZZ_CHECK(inMemory != nullptr);
        FUZZ_CHECK(inMemorySize == packedSize && std::memcmp(inMemory.get(), stream, packedSize) == 0);
    }

    // The threaded coder, with a thread count and chunk size from the input,
    // kept from earlier inputs, over the input's first kThreadedSpan bytes:
    // in periodic data each worker follows up to 18 paths that never join,
    // and so costs many times the one-thread coder. Its workers run on one
    // input in kRealThreadsEvery; on the others no thread is started and
    // the calling thread codes the chunks, through the same chunk records:
    // workers left waiting for the next stream poll for a few milliseconds,
    // which on a single core would cost the fuzzer most of its time.
    if (n > 3 && size >= 2 && (data[size - 1] & 0x80) == 0) {
        const std::uint32_t threads = 1u + (data[size - 1] & 3u);
        const std::uint32_t chunk = (data[size - 1] >> 2) % kChunkSizeCount;
        const bool realThreads = hash % kRealThreadsEvery == 0;
        const std::uint32_t to = n - zum::kMinMatch > kThreadedSpan ? zum::kMinMatch + kThreadedSpan : n;
        // Runs handed as items, or packed by the workers, as the input says.
        const bool packed = (data[0] & 1) != 0;
        if (!realThreads) zum::setWorkerStartFailure(1);
        zum::ParallelCoder& coder = keptCoder(realThreads, threads, chunk, to - zum::kMinMatch);
        Packed threaded;
        threaded.bytes.assign(stream, stream + zum::kHeaderSize);
        FUZZ_CHECK(zum::codeInParallel(coder, input, 0, zum::kMinMatch, to,
                                       zum::ItemSink{&threaded, packItems, packed ? unpackRun : nullptr}));
        zum::setWorkerStartFailure(0);
        // The path up to to is the stream's start; the last flag byte has
        // bits only for the items handed.
        FUZZ_CHECK(threaded.bytes.size() <= packedSize);
        FUZZ_CHECK(to < n || threaded.bytes.size() == packedSize);
        const std::size_t partial = threaded.items % 8;
        const std::size_t whole = partial == 0 ? threaded.bytes.size() : threaded.flagAt;
        FUZZ_CHECK(std::memcmp(threaded.bytes.data(), stream, whole) == 0);
        if (partial != 0) {
            const auto mask = static_cast<std::uint8_t>((1u << partial) - 1u);
            FUZZ_CHECK(threaded.bytes[whole] == (stream[whole] & mask));
            const std::size_t rest = threaded.bytes.size() - whole - 1;
            FUZZ_CHECK(std::memcmp(threaded.bytes.data() + whole + 1, stream + whole + 1, rest) == 0);
        }
    }

    // Through a source and a sink in blocks of a size the input chooses, from
    // one byte up, with one workspace for all inputs as a drop has for its
    // files: the same stream, and back the same bytes through windows.
    static zum::CompressWorkspace workspace;
    const std::uint32_t block = 1 + (size > 0 ? data[0] : 0) * 37u;
    zum::MemoryReader reader{std::span<const std::uint8_t>(input)};
    zum::MemoryWriter writer;
    std::uint64_t streamLength = 0;
    FUZZ_CHECK(zum::compressStream(zum::sourceOf(reader), n, zum::sinkOf(writer), streamLength, nullptr, nullptr,
                                   block, workspace) == zum::CompressError::none);
    FUZZ_CHECK(!writer.failed && streamLength == packedSize && writer.size == packedSize);
    FUZZ_CHECK(std::memcmp(writer.bytes.get(), stream, packedSize) == 0);
    zum::MemoryReader streamReader{std::span<const std::uint8_t>(stream, packedSize)};
    zum::MemoryWriter restored;
    std::uint32_t restoredSize = 0;
    FUZZ_CHECK(zum::expandFrom(zum::sourceOf(streamReader), packedSize, zum::sinkOf(restored), restoredSize,
                               zum::StatusPanel{}) == zum::ExpandError::none);
    FUZZ_CHECK(!restored.failed && restored.size == n);
    FUZZ_CHECK(n == 0 || std::memcmp(restored.bytes.get(), input.data(), n) == 0);

    zum::fuzz::resetShellCounts();
    std::uint32_t expandedSize = 0;
    zum::ExpandError error = zum::ExpandError::none;
    const zum::HeapBytes back = zum::expandStream(stream, packedSize, expandedSize, zum::StatusPanel{}, error);
    FUZZ_CHECK(back != nullptr);
    FUZZ_CHECK(expandedSize == n);
    FUZZ_CHECK(n == 0 || std::memcmp(back.get(), input.data(), n) == 0);
    return 0;
}
