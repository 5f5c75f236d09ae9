/*
 * Checks the bit reader's view of a byte buffer: most-significant-bit-first peeks of 16 and 32
 * bits at any bit position, skipping, aligning, reads of field widths from 0 to 28 bits, and the
 * switch from an own zeroed buffer to an attached one. The byte and bit positions are read back
 * directly to show how skips carry across byte boundaries.
 */
#include "decode/BitReader.h"
#include <gtest/gtest.h>
#include <vector>

namespace {

std::vector<uint8_t> Padded(std::vector<uint8_t> bytes)
{
    // Sixteen zero bytes after the data keep the wide peeks near the end inside the vector.
    bytes.resize(bytes.size() + 16, 0);
    return bytes;
}

}  // namespace

TEST(BitReader, PeeksAtByteAndOddBitPositions)
{
    std::vector<uint8_t> bytes = Padded({0xA5, 0x3C, 0xF0, 0x81, 0x7E, 0x42});
    BitReader r;
    r.AttachBuffer(bytes.data());
    EXPECT_EQ(r.PeekBits16(), 0xA53Cu);  // position 0: the next two bytes big-endian
    EXPECT_EQ(r.PeekBits32(), 0xA53CF081u);
    r.SkipBits(7);
    // The last bit of 0xA5 followed by the 15 bits after it.
    EXPECT_EQ(r.PeekBits16(), ((0xA53CF0u << 7) >> 8) & 0xFFFF);
    EXPECT_EQ(r.PeekBits32(), uint32_t((0xA53CF0817Eull << 7) >> 8));
    EXPECT_EQ(r.bytePosition, 0);
    EXPECT_EQ(r.bitPosition, 7);
    // 7 + 10 = 17 bits consumed, which is byte 2, bit 1.
    r.SkipBits(10);
    EXPECT_EQ(r.bytePosition, 2);
    EXPECT_EQ(r.bitPosition, 1);
}

TEST(BitReader, WidePeekMatchesNarrowPeeksEverywhere)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 40; i++) bytes.push_back(uint8_t(i * 37 + 11));
    bytes = Padded(bytes);
    BitReader r;
    r.AttachBuffer(bytes.data());
    // Stopping at bit 256 keeps the 64-bit peek within the 40 data bytes.
    for (size_t bit = 0; bit < 40 * 8 - 64; bit++) {
        r.SetBitPosition(bit);
        uint64_t wide = BitReader::PeekWide(bytes.data(), bit);
        ASSERT_EQ(uint32_t(wide >> 32), r.PeekBits32()) << bit;
        ASSERT_EQ(uint32_t(wide >> 48), r.PeekBits16()) << bit;
    }
}

TEST(BitReader, AlignAndFields)
{
    std::vector<uint8_t> bytes = Padded({0xB4, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A});
    BitReader r;
    r.AttachBuffer(bytes.data());
    r.AlignToByte();  // already aligned: consumes nothing
    EXPECT_EQ(r.BitPosition(), 0u);
    // 0xB4 is 10110100, and its top three bits are 101.
    EXPECT_EQ(r.ReadBits(3), 0x5u);  // 101
    r.AlignToByte();
    EXPECT_EQ(r.BitPosition(), 8u);
    EXPECT_EQ(r.ReadBits(16), 0xFF12u);
    // Reads 0x3456789 from bytes 0x34, 0x56 and 0x78 plus the top nibble of 0x9A.
    EXPECT_EQ(r.ReadBits32(28), 0x3456789u);
    EXPECT_EQ(r.ReadBits(0), 0u);
}

TEST(BitReader, OwnBufferIsZeroedAndAttachReleasesIt)
{
    BitReader r;
    r.Create(true);
    ASSERT_NE(r.buffer, nullptr);
    EXPECT_FALSE(r.bufferIsExternal);
    // Samples every 997th byte across the whole buffer.
    for (int i = 0; i < INPUT_WINDOW + INPUT_SLACK; i += 997) ASSERT_EQ(r.buffer[i], 0) << i;
    uint8_t mine[16] = {0x80};
    r.AttachBuffer(mine);  // frees the own buffer (checked by the address sanitizer)
    EXPECT_TRUE(r.bufferIsExternal);
    EXPECT_EQ(r.ReadBits(1), 1u);
}
