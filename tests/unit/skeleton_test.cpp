/*
 * Pins that the bound on a stream's size must fit 32 bits.
 */
#include <gtest/gtest.h>

#include "codec/stream_format.h"

TEST(StreamBound, FitsIn32Bits) {
    std::uint32_t bound = 0;
    EXPECT_TRUE(zum::streamBound(0xFFFFFFF0u / 9 * 8, bound));
    EXPECT_FALSE(zum::streamBound(0xFFFFFFFFu, bound));
}
