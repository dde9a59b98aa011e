// Any input, compressed and expanded, gives itself back; the stream never
// exceeds the size bound, and compressing twice gives the same bytes.
//
// The first byte chooses a shape: as it is, or the rest repeated and lightly
// changed into a longer input, so that matches at the window's far edge and
// runs longer than the fuzzer's inputs are reached too.

#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/decoder.h"
#include "codec/encoder.h"
#include "codec/stream_format.h"
#include "fuzz/fuzz_check.h"

namespace {

std::vector<std::uint8_t> shapeInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return {};
    const std::uint8_t shape = data[0];
    const std::uint8_t* rest = data + 1;
    const std::size_t restSize = size - 1;
    if (shape < 0xC0 || restSize == 0) return std::vector<std::uint8_t>(data, data + size);
    // Up to about 12 KiB: the rest copied until then, every copy with one
    // byte changed, so repeats lie near and far across the 4096-byte window.
    const std::size_t target = 4000 + (static_cast<std::size_t>(shape & 0x3F) << 7);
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

    std::uint32_t againSize = 0;
    const zum::HeapBytes again = zum::compressBytes(input, againSize);
    FUZZ_CHECK(again != nullptr && againSize == packedSize);
    FUZZ_CHECK(std::memcmp(again.get(), stream.get(), packedSize) == 0);

    zum::fuzz::resetShellCounts();
    std::uint32_t expandedSize = 0;
    zum::ExpandError error = zum::ExpandError::none;
    const zum::HeapBytes back = zum::expandStream(stream.get(), packedSize, expandedSize, zum::StatusPanel{}, error);
    FUZZ_CHECK(back != nullptr);
    FUZZ_CHECK(expandedSize == n);
    FUZZ_CHECK(n == 0 || std::memcmp(back.get(), input.data(), n) == 0);
    return 0;
}
