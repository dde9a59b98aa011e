#include "tests/support/generated_inputs.h"

#include <cstring>
#include <iterator>
#include <random>

#include "codec/stream_format.h"

namespace zum::testing {
namespace {

struct Random {
    explicit Random(std::uint32_t seed) : engine(seed) {}
    std::uint32_t operator()() { return static_cast<std::uint32_t>(engine()); }
    std::mt19937 engine;
};

void putLE(Bytes& out, std::uint64_t value, std::uint32_t bytes) {
    for (std::uint32_t i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

Bytes randomBytes(std::uint32_t size, std::uint32_t seed) {
    Random rng(seed);
    Bytes out(size);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

Bytes randomOver(std::uint32_t size, const std::string& alphabet, std::uint32_t seed) {
    Random rng(seed);
    Bytes out(size);
    // The alphabet must not be empty when size is above 0: its length is the divisor here.
    for (auto& b : out) b = static_cast<std::uint8_t>(alphabet[rng() % alphabet.size()]);
    return out;
}

Bytes mostlyOneLetter(std::uint32_t size, std::uint32_t seed) {
    Random rng(seed);
    Bytes out(size);
    for (auto& b : out) b = rng() % 9 == 0 ? 'b' : 'a';
    return out;
}

Bytes periodic(std::uint32_t size, const std::string& period) {
    Bytes out(size);
    for (std::uint32_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(period[i % period.size()]);
    return out;
}

Bytes runsOfLetters(std::uint32_t size, std::uint32_t seed) {
    Random rng(seed);
    Bytes out;
    while (out.size() < size) {
        // One draw in four gives a run of 4000 to 5999 bytes, the others 1 to 40. Neighbouring
        // runs may draw the same letter and join into a longer one.
        const std::uint32_t length = rng() % 4 == 0 ? 4000 + rng() % 2000 : 1 + rng() % 40;
        out.insert(out.end(), length, static_cast<std::uint8_t>("xyz"[rng() % 3]));
    }
    out.resize(size);
    return out;
}

Bytes textLike(std::uint32_t size, std::uint32_t seed) {
    static const char* const kWords[] = {"the",           "then",   "there",  "match", "matches", "window", "of", "  ",
                                         "std::uint32_t", "return", "\n    ", "{",     "}",       "const",  "a",  "an"};
    Random rng(seed);
    Bytes out;
    while (out.size() < size) {
        const char* w = kWords[rng() % std::size(kWords)];
        out.insert(out.end(), w, w + std::strlen(w));
        out.push_back(rng() % 5 == 0 ? '\n' : ' ');
    }
    out.resize(size);
    return out;
}

Bytes counters(std::uint32_t size, std::uint32_t step) {
    Bytes out;
    // The product wraps modulo 2^32, which is well defined for unsigned values. With step 3 and
    // size 10 the bytes are 0 0 0 0 3 0 0 0 6 0, the last counter cut.
    for (std::uint32_t i = 0; out.size() < size; ++i) putLE(out, i * step, 4);
    out.resize(size);
    return out;
}

Bytes relocations(std::uint32_t size, std::uint32_t seed) {
    Random rng(seed);
    Bytes out;
    std::uint64_t offset = 0x4a2f10;
    while (out.size() < size) {
        putLE(out, offset, 8);
        putLE(out, 8, 8);  // R_X86_64_RELATIVE
        // The addend lies between 0x1c0000 and 0x1effff, so its upper five bytes are zero and
        // entries differ mainly in a few low bytes.
        putLE(out, 0x1c0000 + rng() % 0x30000, 8);
        offset += 8;
    }
    out.resize(size);
    return out;
}

Bytes windowEdges(std::uint32_t seed) {
    Bytes out = randomBytes(3 * kWindowSize, seed);
    // Starts far enough in that the longest distance, kWindowSize + 1, still lands inside the
    // buffer, at index 99.
    std::uint32_t at = kWindowSize + 100;
    for (std::uint32_t length = 2; length <= kMaxMatch + 2; ++length) {
        for (const std::uint32_t distance : {kWindowSize - 1, kWindowSize, kWindowSize + 1}) {
            for (std::uint32_t k = 0; k < length; ++k) out[at + k] = out[at + k - distance];
            // Leaves five random bytes between copies, so that one does not run straight into the
            // next. With a 4096-byte window and lengths 2 to 20 the copies take 912 bytes, well
            // within the buffer.
            at += length + 5;
        }
    }
    return out;
}

Bytes corpusLike(std::uint32_t seed) {
    Random rng(seed);
    Bytes out = textLike(6000, seed);
    // Rows of 40 bytes, each row one brighter than the last: 0 to 149 plus noise of 0 to 4, so at
    // most 153 and no wrap.
    for (std::uint32_t i = 0; i < 6000; ++i) out.push_back(static_cast<std::uint8_t>(i / 40 + rng() % 5));
    out.insert(out.end(), 5000, 0);
    for (std::uint32_t i = 0; i < 3000; ++i) putLE(out, (i * 37) % 512, 2);
    return out;
}

}  // namespace zum::testing
