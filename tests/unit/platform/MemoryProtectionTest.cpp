// Obscuring secrets in memory and the system's random source.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/MemoryProtection.h"
#include "platform/SecureRandom.h"

namespace {

// XOR with the process pad undoes itself, so a second call restores the block. After the first
// call, fewer than 10 of the 100 bytes may still be equal.
TEST(MemoryProtection, FallbackPadChangesBytesAndReverts)
{
    uint8_t block[100];
    for (int i = 0; i < 100; i++) block[i] = uint8_t(i);
    uint8_t original[100];
    memcpy(original, block, sizeof(block));
    XorWithProcessPad(block, sizeof(block));
    int same = 0;
    for (int i = 0; i < 100; i++) same += block[i] == original[i];
    EXPECT_LT(same, 10) << "the pad leaves most bytes different";
    XorWithProcessPad(block, sizeof(block));
    EXPECT_EQ(0, memcmp(block, original, sizeof(block)));
}

TEST(MemoryProtection, ObscureRevealRoundTripBothForms)
{
    // Prints which of the two mechanisms this run tests.
    printf("note: system memory protection %s\n", SystemMemoryProtection() ? "in use" : "not available, process pad");
    // The round trip runs with cross false and then true. Each must change the block and then
    // restore it exactly.
    for (bool cross : {false, true}) {
        uint8_t block[64];
        for (int i = 0; i < 64; i++) block[i] = uint8_t('a' + i % 26);
        uint8_t original[64];
        memcpy(original, block, sizeof(block));
        ObscureMemory(block, sizeof(block), cross);
        EXPECT_NE(0, memcmp(block, original, sizeof(block))) << "cross " << cross;
        RevealMemory(block, sizeof(block), cross);
        EXPECT_EQ(0, memcmp(block, original, sizeof(block))) << "cross " << cross;
    }
}

TEST(SecureRandom, FillsWithFreshBytes)
{
    std::vector<uint8_t> a(64, 0), b(64, 0);
    ASSERT_TRUE(SecureRandomBytes(a.data(), a.size()));
    ASSERT_TRUE(SecureRandomBytes(b.data(), b.size()));
    // Two 64-byte draws must differ, and neither may stay all zero.
    EXPECT_NE(a, b);
    EXPECT_NE(a, std::vector<uint8_t>(64, 0));
    // A null buffer with size 0 succeeds.
    EXPECT_TRUE(SecureRandomBytes(nullptr, 0));
}

}  // namespace
