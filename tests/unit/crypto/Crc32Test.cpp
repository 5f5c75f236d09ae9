/*
 * Checks the CRC-32 routines against a bit-by-bit reference. It covers known answers, every start
 * alignment and split point, the folding and table forms against each other, and the checksum
 * value and digest types built on them. Crc32Update neither presets nor inverts the register, so a
 * split run starts from 0xFFFFFFFF and inverts the result itself, while Crc32Of does both.
 * DataDigest is driven as Begin, any number of Update calls, then Value or Matches, and a new
 * Begin starts the state over.
 */
#include "crypto/Crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "crypto/ArchiveCipher.h"
#include "crypto/Crc32Internal.h"
#include "crypto/DataDigest.h"

namespace {

// Repeatable pseudo-random bytes from a linear congruential step. Each byte takes bits 16 to 23 of
// the new state, because the low bits of such a generator repeat with short periods.
std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> data(size);
    uint32_t x = 12345;
    for (uint8_t& b : data) {
        x = x * 1103515245 + 12345;
        b = static_cast<uint8_t>(x >> 16);
    }
    return data;
}

// The plain bit-by-bit definition, to check the table method against.
uint32_t BitwiseCrc(const uint8_t* p, size_t n)
{
    // Presets all ones, shifts right once per bit with the reflected polynomial, and inverts at
    // the end. For n = 0 the result is ~0xFFFFFFFF = 0, which is the value the empty-input known
    // answer expects.
    uint32_t c = 0xFFFFFFFF;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

}  // namespace

TEST(Crc32, KnownValues)
{
    EXPECT_EQ(Crc32Of("abc", 3), 0x352441C2u);
    EXPECT_EQ(Crc32Of("", 0), 0u);
    EXPECT_EQ(Crc32Of("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32Update(0xFFFFFFFFu, "", 0), 0xFFFFFFFFu);  // no preset, no inversion
}

TEST(Crc32, AnyAlignmentAndAnySplitGiveTheSameValue)
{
    std::vector<uint8_t> data = Pattern(300);
    uint32_t whole = BitwiseCrc(data.data(), data.size());
    // Eight bytes of slack let the same 300 bytes start at offsets 0 to 7, so the checksum is
    // tried from every start alignment within an 8-byte word.
    std::vector<uint8_t> shifted(data.size() + 8);
    for (size_t offset = 0; offset < 8; offset++) {
        std::memcpy(&shifted[offset], data.data(), data.size());
        EXPECT_EQ(Crc32Of(&shifted[offset], data.size()), whole) << "offset " << offset;
    }
    // Split points 0, 7, ..., 294 include an empty first half. The register passes from one call
    // to the next unchanged and is inverted only once, after the second call.
    for (size_t split = 0; split <= data.size(); split += 7) {
        uint32_t c = Crc32Update(0xFFFFFFFFu, data.data(), split);
        c = Crc32Update(c, data.data() + split, data.size() - split);
        EXPECT_EQ(~c, whole) << "split " << split;
    }
    for (size_t size = 0; size < 40; size++)
        EXPECT_EQ(Crc32Of(data.data() + 1, size), BitwiseCrc(data.data() + 1, size)) << size;
}

TEST(ChecksumValue, EqualityRules)
{
    ChecksumValue none, crcA, crcB, blake;
    crcA.SetNeutral(CHECKSUM_CRC32);
    crcA.crc32 = 5;
    crcB.SetNeutral(CHECKSUM_CRC32);
    crcB.crc32 = 5;
    blake.SetNeutral(CHECKSUM_BLAKE2SP);
    // A value with no checksum type equals any other in either order. Two set values must share
    // both the type and the CRC.
    EXPECT_TRUE(none.Equals(crcA));
    EXPECT_TRUE(blake.Equals(none));
    EXPECT_TRUE(crcA.Equals(crcB));
    crcB.crc32 = 6;
    EXPECT_FALSE(crcA.Equals(crcB));
    EXPECT_FALSE(crcA.Equals(blake));
    EXPECT_EQ(blake.digest[0], 0xDD);
    EXPECT_EQ(blake.digest[31], 0x4F);
    ChecksumValue neutral;
    neutral.SetNeutral(CHECKSUM_CRC32);
    EXPECT_EQ(neutral.crc32, 0u);
}

TEST(DataDigest, Crc32StreamValueAndMatches)
{
    std::vector<uint8_t> data = Pattern(1000);
    DataDigest digest;
    digest.Begin(CHECKSUM_CRC32, 20);
    // A request for 20 threads is limited to 8.
    EXPECT_EQ(digest.Threads(), 8u);
    digest.Update(data.data(), 400);
    ChecksumValue first = digest.Value();
    EXPECT_EQ(digest.Value().crc32, first.crc32);  // Value does not disturb the state
    EXPECT_EQ(first.crc32, Crc32Of(data.data(), 400));
    digest.Update(data.data() + 400, 600);
    ChecksumValue all = digest.Value();
    EXPECT_EQ(all.type, CHECKSUM_CRC32);
    EXPECT_EQ(all.crc32, Crc32Of(data.data(), data.size()));
    EXPECT_TRUE(digest.Matches(all, nullptr));
    // The value taken after 400 bytes no longer matches once all 1000 bytes are in.
    EXPECT_FALSE(digest.Matches(first, nullptr));
    // A new entry starts over.
    digest.Begin(CHECKSUM_CRC32, 1);
    EXPECT_EQ(digest.Value().crc32, 0u);
    digest.Begin(CHECKSUM_NONE, 1);
    digest.Update(data.data(), 10);
    // With CHECKSUM_NONE nothing is summed, and any stored value matches.
    EXPECT_EQ(digest.Value().type, CHECKSUM_NONE);
    EXPECT_TRUE(digest.Matches(all, nullptr));
}

TEST(DataDigest, KeyedCrcMatchesOnlyItsKeyedForm)
{
    DataDigest digest;
    digest.Begin(CHECKSUM_CRC32, 1);
    ChecksumValue crc;
    crc.SetNeutral(CHECKSUM_CRC32);
    const uint8_t key[32] = {7};
    ChecksumValue keyed = crc;
    ConvertChecksum(keyed, key);
    EXPECT_TRUE(digest.Matches(crc, nullptr));
    EXPECT_TRUE(digest.Matches(keyed, key));
    // Once a key is passed, Matches compares against the key-converted form, so the plain CRC is
    // rejected.
    EXPECT_FALSE(digest.Matches(crc, key));
}

// The folding form (carry-less multiplication) and the table form give the same register for
// every length, alignment and starting register; Crc32Update, which mixes both, matches the
// bitwise definition on long inputs.
TEST(Crc32, FoldingFormEqualsTableForm)
{
    if (!Crc32FoldingAvailable()) {
        std::printf("[ skip ] the processor lacks carry-less multiplication: only the table form runs here\n");
        GTEST_SKIP();
    }
    std::vector<uint8_t> data = Pattern(70000);
    uint32_t x = 99;
    for (int round = 0; round < 400; round++) {
        x = x * 1103515245 + 12345;
        // Offsets 0 to 15 cover every alignment of a 16-byte load.
        size_t offset = (x >> 8) % 16;
        // Sizes are 64 plus a multiple of 16. The last 100 rounds reach 64 + 16 * 3999 = 64048,
        // which still fits in 70000 bytes with the largest offset of 15.
        size_t size = 64 + 16 * ((x >> 12) % (round < 300 ? 40 : 4000));
        // Every third round starts from the usual preset and the others from an arbitrary
        // register, so continuing mid-stream is covered too.
        uint32_t start = round % 3 == 0 ? 0xFFFFFFFFu : x;
        const uint32_t table = Crc32UpdateTable(start, data.data() + offset, size);
        EXPECT_EQ(Crc32UpdateFolding(start, data.data() + offset, size), table)
            << "offset " << offset << " size " << size;
        EXPECT_EQ(Crc32UpdateFoldingSse(start, data.data() + offset, size), table)
            << "SSE form, offset " << offset << " size " << size;
    }
    // Lengths on both sides of 128, plus a long odd length at offset 3, go through Crc32Of's mixed
    // path.
    for (size_t size : {size_t(127), size_t(128), size_t(129), size_t(1000), size_t(65537)})
        EXPECT_EQ(Crc32Of(data.data() + 3, size), BitwiseCrc(data.data() + 3, size)) << size;
    // One megabyte of zeros (a known value) through the mixed path.
    std::vector<uint8_t> zeros(1u << 20);
    EXPECT_EQ(Crc32Of(zeros.data(), zeros.size()), 0xA738EA1Cu);
}
