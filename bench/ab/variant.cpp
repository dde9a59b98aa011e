// One side of the A/B comparison: compiled once per side with the codec's
// namespace renamed (-Dzum=zum_a or -Dzum=zum_b) and SIDE set to a or b, so
// that both builds of the codec live in one process and are timed in turn.

#include <chrono>
#include <cstring>

#include "codec/decoder.h"
#include "codec/encoder.h"

#define AB_JOIN2(a, b) a##b
#define AB_JOIN(a, b) AB_JOIN2(a, b)

namespace {
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

// Seconds for one compression of input; its stream's size goes to packed.
extern "C" double AB_JOIN(abEncode_, SIDE)(const std::uint8_t* input, std::uint32_t size, std::uint32_t* packed) {
    const auto start = std::chrono::steady_clock::now();
    const zum::HeapBytes stream = zum::compressBytes(std::span<const std::uint8_t>(input, size), *packed, nullptr);
    const double seconds = secondsSince(start);
    return stream ? seconds : -1;
}

// Seconds for one expansion of input's stream, or -1 when the round trip
// does not give input back.
extern "C" double AB_JOIN(abDecode_, SIDE)(const std::uint8_t* input, std::uint32_t size) {
    std::uint32_t packed = 0;
    const zum::HeapBytes stream = zum::compressBytes(std::span<const std::uint8_t>(input, size), packed, nullptr);
    if (!stream) return -1;
    std::uint32_t expanded = 0;
    const auto start = std::chrono::steady_clock::now();
    const zum::HeapBytes out = zum::expandStream(stream.get(), packed, expanded, zum::StatusPanel{});
    const double seconds = secondsSince(start);
    const bool same = out && expanded == size && (size == 0 || std::memcmp(out.get(), input, size) == 0);
    return same ? seconds : -1;
}
