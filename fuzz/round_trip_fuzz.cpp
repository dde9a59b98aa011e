// Any input, compressed and expanded, gives itself back; the stream never
// exceeds the size bound, and it is byte for byte the one a plain
// nearest-first search writes.
//
// The first byte chooses a shape: as it is, the rest echoed once just inside
// or just outside the window, or the rest repeated and lightly changed into a
// longer input, so that matches at the window's far edge and runs longer
// than the fuzzer's inputs are reached too.
//
// On the half of the inputs whose last byte is below 0x80, the threaded
// coder's items must be the stream's: the last byte chooses its thread
// count (1 to 4) and chunk size (from a table), the one before it which part
// of a longer input's path it codes.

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
#include "tests/support/memory_compress.h"
#include "tests/support/memory_decoder.h"
#include "tests/support/memory_stream.h"
#include "tests/support/plain_scan.h"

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

// The items of a stream's path, in order, read from its groups.
std::vector<zum::CodedItem> itemsOf(const std::uint8_t* stream, std::size_t size) {
    std::vector<zum::CodedItem> items;
    std::size_t p = zum::kHeaderSize;
    while (p < size) {
        const unsigned flags = stream[p++];
        for (unsigned j = 0; j < 8 && p < size; ++j) {
            if (zum::matchFlag(flags, j) == 0) {
                items.push_back(zum::CodedItem{1, stream[p++]});
                continue;
            }
            FUZZ_CHECK(p + 1 < size);
            const zum::MatchFields match = zum::matchFields(stream[p], stream[p + 1]);
            items.push_back(
                zum::CodedItem{static_cast<std::uint16_t>(match.length), static_cast<std::uint16_t>(match.distance)});
            p += 2;
        }
    }
    return items;
}

// What the threaded coder hands on, as items.
void takeItems(void* context, std::span<const zum::CodedItem> items) {
    auto& got = *static_cast<std::vector<zum::CodedItem>*>(context);
    got.insert(got.end(), items.begin(), items.end());
}

// A packed run back into items.
void takeRun(void* context, const zum::PackedItems& run) {
    auto& got = *static_cast<std::vector<zum::CodedItem>*>(context);
    const std::uint8_t* bytes = run.bytes;
    std::uint32_t pos = run.start;
    for (std::uint32_t i = 0; i < run.count; ++i) {
        zum::CodedItem item{1, bytes[0]};
        if (run.lengths[i] != 1) {
            const zum::MatchFields match = zum::matchFields(bytes[0], bytes[1]);
            item = zum::CodedItem{static_cast<std::uint16_t>(match.length), static_cast<std::uint16_t>(match.distance)};
        }
        FUZZ_CHECK(item.length == run.lengths[i]);
        bytes += run.lengths[i] != 1 ? 2 : 1;
        pos += item.length;
        got.push_back(item);
    }
    FUZZ_CHECK(pos == run.end);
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
    const std::vector<std::uint8_t> expected =
        zum::testing::plainScanCompress(input, zum::testing::PlainSearch::chains);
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
    // kept from earlier inputs, over kThreadedSpan bytes of the path: its
    // start, or on a longer input as the input says its end, where the
    // window reaches back into the input. In periodic data each worker
    // follows up to 18 paths that never join, and so costs many times the
    // one-thread coder. Its workers run on one input in kRealThreadsEvery;
    // on the others no thread is started and the calling thread codes the
    // chunks, through the same chunk records: workers left waiting for the
    // next stream poll for a few milliseconds, which on a single core would
    // cost the fuzzer most of its time.
    if (n > 3 && size >= 2 && (data[size - 1] & 0x80) == 0) {
        const std::uint32_t threads = 1u + (data[size - 1] & 3u);
        const std::uint32_t chunk = (data[size - 1] >> 2) % kChunkSizeCount;
        const bool realThreads = hash % kRealThreadsEvery == 0;
        const std::vector<zum::CodedItem> path = itemsOf(stream, packedSize);
        // The items from first, at position from, up to the first position
        // at or past to.
        std::size_t first = 0;
        std::uint32_t from = zum::kMinMatch;
        std::uint32_t to = n;
        if (n - zum::kMinMatch > kThreadedSpan) {
            if ((data[size - 2] & 1) == 0) {
                to = zum::kMinMatch + kThreadedSpan;
            } else {
                while (from < n - kThreadedSpan) from += path[first++].length;
            }
        }
        std::size_t last = first;
        for (std::uint32_t at = from; at < to; ++last) at += path[last].length;
        const std::uint32_t base = from > zum::kWindowSize ? from - zum::kWindowSize : 0;
        // Runs handed as items, or packed by the workers, as the input says.
        const bool packed = (data[0] & 1) != 0;
        if (!realThreads) zum::setWorkerStartFailure(1);
        zum::ParallelCoder& coder = keptCoder(realThreads, threads, chunk, to - from);
        std::vector<zum::CodedItem> got;
        FUZZ_CHECK(zum::codeInParallel(coder, std::span<const std::uint8_t>(input).subspan(base), base, from, to,
                                       zum::ItemSink{&got, takeItems, packed ? takeRun : nullptr}));
        zum::setWorkerStartFailure(0);
        FUZZ_CHECK(got.size() == last - first);
        for (std::size_t i = 0; i < got.size(); ++i) {
            FUZZ_CHECK(got[i].length == path[first + i].length && got[i].value == path[first + i].value);
        }
    }

    // Through a source and a sink in blocks of a size the input chooses, from
    // one byte up, with one workspace for all inputs as a drop has for its
    // files: the same stream, and back the same bytes through windows.
    static const zum::EncoderContextPtr context = zum::createEncoderContext(1);
    FUZZ_CHECK(context != nullptr);
    const std::uint32_t block = 1 + (size > 0 ? data[0] : 0) * 37u;
    zum::encoder_detail::setBlockSize(*context, block);
    zum::MemoryReader reader{std::span<const std::uint8_t>(input)};
    zum::MemoryWriter writer;
    std::uint64_t streamLength = 0;
    FUZZ_CHECK(
        zum::compressStream(*context, zum::sourceOf(reader), n, zum::sinkOf(writer), streamLength, nullptr).ok());
    FUZZ_CHECK(!writer.failed && streamLength == packedSize && writer.size == packedSize);
    FUZZ_CHECK(std::memcmp(writer.bytes.get(), stream, packedSize) == 0);
    zum::MemoryReader streamReader{std::span<const std::uint8_t>(stream, packedSize)};
    zum::MemoryWriter restored;
    std::uint32_t restoredSize = 0;
    FUZZ_CHECK(zum::expandFrom(zum::sourceOf(streamReader), packedSize, zum::sinkOf(restored), restoredSize,
                               zum::StatusPanel{})
                   .ok());
    FUZZ_CHECK(!restored.failed && restored.size == n);
    FUZZ_CHECK(n == 0 || std::memcmp(restored.bytes.get(), input.data(), n) == 0);

    zum::fuzz::resetShellCounts();
    std::uint32_t expandedSize = 0;
    zum::MemoryWriter back;
    FUZZ_CHECK(zum::testing::expandInMemory(stream, packedSize, back, expandedSize).ok());
    FUZZ_CHECK(expandedSize == n && back.size == n);
    FUZZ_CHECK(n == 0 || std::memcmp(back.bytes.get(), input.data(), n) == 0);
    return 0;
}
