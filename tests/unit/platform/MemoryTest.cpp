/*
 * Checks that WipeMemory zeroes exactly bytes 4 to 11 of a 0xA5-filled array.
 */
#include "platform/Memory.h"
#include <gtest/gtest.h>
#include <cstring>

TEST(WipeMemory, ClearsExactlyTheBlock)
{
    unsigned char bytes[16];
    std::memset(bytes, 0xA5, sizeof bytes);
    WipeMemory(bytes + 4, 8);
    for (size_t i = 0; i < sizeof bytes; i++) EXPECT_EQ(bytes[i], (i >= 4 && i < 12) ? 0 : 0xA5) << i;
}
