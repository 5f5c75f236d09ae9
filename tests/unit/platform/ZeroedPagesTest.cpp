#include "platform/ZeroedPages.h"
#include <gtest/gtest.h>
#include <cstdint>

// A block reads as zero throughout, takes writes at both ends, and a second block of another
// size (not a page multiple) after the first was released is zero again.
TEST(ZeroedPages, BlocksComeZeroedAndWritable)
{
    for (size_t size : {size_t(1) << 18, (size_t(5) << 20) + 123}) {
        uint8_t* p = static_cast<uint8_t*>(AllocateZeroedPages(size));
        ASSERT_NE(p, nullptr) << size;
        size_t nonZero = 0;
        for (size_t i = 0; i < size; i += 509) nonZero += p[i] != 0;
        EXPECT_EQ(nonZero, 0u) << size;
        EXPECT_EQ(p[size - 1], 0) << size;
        p[0] = 1;
        p[size - 1] = 2;
        EXPECT_EQ(p[0] + p[size - 1], 3) << size;
        FreeZeroedPages(p, size);
    }
    EXPECT_EQ(AllocateZeroedPages(0), nullptr);
    FreeZeroedPages(nullptr, 0);
}
