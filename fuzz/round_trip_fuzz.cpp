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
#include <unordered_map>
#include <vector>

#include "base/byte_stream.h"
#include "codec/decoder.h"
#include "codec/encoder.h"
#include "codec/parallel_encoder.h"
#include "codec/stream_format.h"
#include "fuzz/fuzz_check.h"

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

// The encoder restated plainly: each earlier position with the same first
// three bytes, nearest first; the longest match wins, ties to the nearest,
// and the search stops at the first of 18 bytes. Left out of the coverage
// feedback: its branches are not the code under test, and they cost most of
// the run.
__attribute__((no_sanitize("coverage"))) std::vector<std::uint8_t> referenceEncode(const std::vector<std::uint8_t>& in) {
    const std::size_t n = in.size();
    std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                     static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
    for (std::size_t i = 0; i < 3; ++i) out.push_back(i < n ? in[i] : 0);
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> seen;  // prefix -> positions, ascending
    std::size_t indexed = 0;
    const auto prefix = [&](std::size_t at) {
        return std::uint32_t{in[at]} | std::uint32_t{in[at + 1]} << 8 | std::uint32_t{in[at + 2]} << 16;
    };
    std::size_t pos = 3;
    while (pos < n) {
        const std::size_t flagAt = out.size();
        out.push_back(0);
        for (unsigned j = 0; j < 8 && pos < n; ++j) {
            for (; indexed < pos; ++indexed) {
                if (indexed + 3 <= n) seen[prefix(indexed)].push_back(indexed);
            }
            std::size_t bestLength = 0, bestDistance = 0;
            if (n - pos >= 3) {
                const auto found = seen.find(prefix(pos));
                if (found != seen.end()) {
                    for (auto it = found->second.rbegin(); it != found->second.rend() && pos - *it <= 4096; ++it) {
                        std::size_t length = 3;
                        while (length < 18 && pos + length < n && in[*it + length] == in[pos + length]) ++length;
                        if (length > bestLength) {
                            bestLength = length;
                            bestDistance = pos - *it;
                            if (length == 18) break;
                        }
                    }
                }
            }
            if (bestLength >= 3) {
                const std::size_t d = bestDistance - 1;
                out[flagAt] = static_cast<std::uint8_t>(out[flagAt] | 1u << j);
                out.push_back(static_cast<std::uint8_t>(d));
                out.push_back(static_cast<std::uint8_t>((bestLength - 3) << 4 | d >> 8));
                pos += bestLength;
            } else {
                out.push_back(in[pos++]);
            }
        }
    }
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> input = shapeInput(data, size);
    const auto n = static_cast<std::uint32_t>(input.size());

    std::uint32_t packedSize = 0;
    const zum::HeapBytes stream = zum::compressBytes(input, packedSize);
    FUZZ_CHECK(stream != nullptr);
    std::uint32_t bound = 0;
    FUZZ_CHECK(zum::streamBound(n, bound));
    FUZZ_CHECK(packedSize >= zum::kHeaderSize && packedSize <= bound);

    // Equal to a plain, deterministic search: so also the same every time.
    const std::vector<std::uint8_t> expected = referenceEncode(input);
    FUZZ_CHECK(expected.size() == packedSize);
    FUZZ_CHECK(std::memcmp(expected.data(), stream.get(), packedSize) == 0);

    // The threaded coder, with a thread count and chunk size from the input;
    // on half the inputs, as its threads and finders cost more than the rest.
    if (n > 3 && size >= 2 && (data[size - 1] & 0x80) == 0) {
        const std::uint32_t threads = 1u + data[size - 1] % 4u;
        const std::uint32_t chunk = 1u + (std::uint32_t{data[size - 2]} << 8 | data[size - 1]) % 6000u;
        // Runs handed as items, or packed by the workers, as the input says;
        // twice with one coder, whose workers and finders then serve a
        // second stream.
        const bool packed = (data[0] & 1) != 0;
        zum::ParallelCoderPtr coder = zum::createParallelCoder(zum::ParallelPlan{threads, chunk}, n - zum::kMinMatch);
        FUZZ_CHECK(coder != nullptr);
        for (int pass = 0; pass < 2; ++pass) {
            Packed threaded;
            threaded.bytes.assign(stream.get(), stream.get() + zum::kHeaderSize);
            FUZZ_CHECK(zum::codeInParallel(*coder, input, 0, zum::kMinMatch, n,
                                           zum::ItemSink{&threaded, packItems, packed ? unpackRun : nullptr}));
            FUZZ_CHECK(threaded.bytes.size() == packedSize);
            FUZZ_CHECK(std::memcmp(threaded.bytes.data(), stream.get(), packedSize) == 0);
        }
    }

    // Through a source and a sink in blocks of a size the input chooses, from
    // one byte up: the same stream, and back the same bytes through windows.
    const std::uint32_t block = 1 + (size > 0 ? data[0] : 0) * 37u;
    zum::MemoryReader reader{std::span<const std::uint8_t>(input)};
    zum::MemoryWriter writer;
    std::uint64_t streamLength = 0;
    FUZZ_CHECK(zum::compressStream(zum::sourceOf(reader), n, zum::sinkOf(writer), streamLength, nullptr, nullptr,
                                   block) == zum::CompressError::none);
    FUZZ_CHECK(!writer.failed && streamLength == packedSize && writer.size == packedSize);
    FUZZ_CHECK(std::memcmp(writer.bytes.get(), stream.get(), packedSize) == 0);
    zum::MemoryReader streamReader{std::span<const std::uint8_t>(stream.get(), packedSize)};
    zum::MemoryWriter restored;
    std::uint32_t restoredSize = 0;
    FUZZ_CHECK(zum::expandFrom(zum::sourceOf(streamReader), packedSize, zum::sinkOf(restored), restoredSize,
                               zum::StatusPanel{}) == zum::ExpandError::none);
    FUZZ_CHECK(!restored.failed && restored.size == n);
    FUZZ_CHECK(n == 0 || std::memcmp(restored.bytes.get(), input.data(), n) == 0);

    zum::fuzz::resetShellCounts();
    std::uint32_t expandedSize = 0;
    zum::ExpandError error = zum::ExpandError::none;
    const zum::HeapBytes back = zum::expandStream(stream.get(), packedSize, expandedSize, zum::StatusPanel{}, error);
    FUZZ_CHECK(back != nullptr);
    FUZZ_CHECK(expandedSize == n);
    FUZZ_CHECK(n == 0 || std::memcmp(back.get(), input.data(), n) == 0);
    return 0;
}
