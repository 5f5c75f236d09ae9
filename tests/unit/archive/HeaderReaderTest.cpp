#include "archive/HeaderReader.h"

#include <gtest/gtest.h>

#include <vector>

// Every getter is bounded by the loaded size: a value that would cross it reads as zero and
// leaves the position where it was (multi-byte integers) or at the end (vints).
TEST(HeaderReader, GettersStopAtTheEndOfTheHeader)
{
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05};
    HeaderReader reader(nullptr);
    reader.Load(bytes, sizeof bytes);
    EXPECT_EQ(reader.GetU32(), 0x04030201u);
    EXPECT_EQ(reader.GetU16(), 0u);  // one byte left
    EXPECT_EQ(reader.Position(), 4u);
    EXPECT_EQ(reader.GetByte(), 5u);
    EXPECT_EQ(reader.GetByte(), 0u);
    uint8_t out[4] = {9, 9, 9, 9};
    reader.SetPosition(3);
    reader.GetBytes(out, sizeof out);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(reader.Position(), 5u);
}

TEST(HeaderReader, Vints)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint64_t value;
        size_t length;  // VintLength(0)
    };
    const Case cases[] = {
        {"one byte", {0x05}, 5, 1},
        {"two bytes, low group first", {0x81, 0x01}, 129, 2},
        {"64-bit maximum", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, ~0ull, 10},
        {"unterminated", {0x80, 0x80}, 0, 0},
        {"no end within ten bytes",
         {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 0, 0},
        {"empty", {}, 0, 0},
    };
    for (const Case& c : cases) {
        HeaderReader reader(nullptr);
        reader.Load(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(reader.VintLength(0), c.length) << c.name;
        EXPECT_EQ(reader.GetVint(), c.value) << c.name;
    }
}

TEST(HeaderReader, HeaderChecksums)
{
    // "abc" behind a four-byte CRC field: the CRC covers the bytes from offset 4.
    const uint8_t bytes[] = {0, 0, 0, 0, 'a', 'b', 'c'};
    HeaderReader reader(nullptr);
    reader.Load(bytes, sizeof bytes);
    EXPECT_EQ(reader.HeaderCrc32(), 0x352441C2u);
    reader.Load(bytes, 4);
    EXPECT_EQ(reader.HeaderCrc32(), 0xFFFFFFFFu);
    const uint8_t bytes16[] = {0, 0, 'a', 'b', 'c'};
    reader.Load(bytes16, sizeof bytes16);
    EXPECT_EQ(reader.HeaderCrc16(), 0x41C2u);
}
