// The check the pack compares a ".zum" file's copy against: the same sums
// however the bytes are cut into writes, and the sums as defined, byte by
// byte.

#include <gtest/gtest.h>

#include <cstdint>

#include "base/byte_stream.h"
#include "tests/support/generated_inputs.h"

namespace zum {
namespace {

StreamCheck byteByByte(const testing::Bytes& bytes) {
    StreamCheck check;
    for (const std::uint8_t byte : bytes) {
        check.sum += byte;
        check.sumOfSums += check.sum;
        ++check.length;
    }
    return check;
}

TEST(StreamCheck, IsTheRunningSumsHoweverTheBytesAreCut) {
    // All 0xFF bytes give the largest sums a piece can have; both inputs
    // cross many pieces.
    const testing::Bytes ones(70000, 0xFF);
    const testing::Bytes random = testing::randomBytes(70000, 71);
    for (const testing::Bytes* bytes : {&ones, &random}) {
        const StreamCheck want = byteByByte(*bytes);
        for (const std::uint32_t cut : {1u, 7u, 15u, 16u, 17u, 2047u, 2048u, 2049u, 5000u, 70000u}) {
            SCOPED_TRACE("writes of " + std::to_string(cut));
            StreamCheck got;
            for (std::uint32_t at = 0; at < bytes->size(); at += cut) {
                const auto left = static_cast<std::uint32_t>(bytes->size()) - at;
                addToCheck(got, bytes->data() + at, left < cut ? left : cut);
            }
            EXPECT_TRUE(got == want);
        }
    }
}

}  // namespace
}  // namespace zum
