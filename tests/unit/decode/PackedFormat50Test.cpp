// The compressor splits lengths and distances with LengthToSlot and DistanceToSlot; the decoder
// rebuilds them from the slot bases and bit counts. Every value must survive the trip, and
// the slot ranges must be those the format fixes.
#include "decode/PackedFormat50.h"
#include <gtest/gtest.h>

TEST(PackedFormat50, EveryCodedLengthSurvivesItsSlot)
{
    for (unsigned length = MIN_CODED_LENGTH; length <= MAX_CODED_LENGTH; length++) {
        SlotBits s = LengthToSlot(length);
        ASSERT_LT(s.slot, LENGTH_SYMBOLS_50) << length;
        ASSERT_EQ(s.bitCount, LengthSlotBits(s.slot)) << length;
        ASSERT_LT(uint64_t(s.bits), uint64_t(1) << s.bitCount) << length;
        ASSERT_EQ(LengthSlotBase(s.slot) + s.bits, length) << length;
    }
    EXPECT_EQ(LengthToSlot(9).slot, 7u);
    EXPECT_EQ(LengthSlotBase(43), 3586u);
    EXPECT_EQ(LengthToSlot(MAX_CODED_LENGTH).slot, 43u);
}

TEST(PackedFormat50, DistancesSurviveTheirSlotAtEveryBoundary)
{
    auto check = [](uint32_t distance) {
        SlotBits s = DistanceToSlot(distance);
        ASSERT_LT(s.slot, DISTANCE_SYMBOLS_50) << distance;
        ASSERT_EQ(s.bitCount, DistanceSlotBits(s.slot)) << distance;
        ASSERT_LT(uint64_t(s.bits), uint64_t(1) << s.bitCount) << distance;
        ASSERT_EQ(DistanceSlotBase(s.slot) + s.bits, distance) << distance;
    };
    for (uint32_t d = 1; d <= 0x20000; d++) check(d);
    for (unsigned slot = 4; slot < DISTANCE_SYMBOLS_50; slot++) {
        uint32_t first = DistanceSlotBase(slot);
        check(first);
        check(first - 1);
        check(first + (uint32_t(1) << DistanceSlotBits(slot)) - 1);
    }
    EXPECT_EQ(DistanceToSlot(0xFFFFFFFFu).slot, 63u);
    EXPECT_EQ(DistanceSlotBase(4), 5u);
}

TEST(PackedFormat50, LengthBonusStepsAfterItsLimits)
{
    const uint32_t distances[] = {256, 257, 8192, 8193, 262144, 262145};
    const unsigned bonus[] = {0, 1, 1, 2, 2, 3};
    for (size_t i = 0; i < 6; i++) EXPECT_EQ(LengthBonus(distances[i]), bonus[i]) << distances[i];
}
