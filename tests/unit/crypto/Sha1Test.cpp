// SHA-1 known answers, split updates, and the exact blocks that the write-back update
// replaces in the caller's data.
#include <gtest/gtest.h>

#include <cstdio>

#include "crypto/Sha1.h"
#include "tests/unit/crypto/HexBytes.h"

namespace {

std::string WordsHex(const uint32_t w[5])
{
    char text[48];
    snprintf(text, sizeof(text), "%08x %08x %08x %08x %08x", unsigned(w[0]), unsigned(w[1]),
             unsigned(w[2]), unsigned(w[3]), unsigned(w[4]));
    return text;
}

std::string Sha1Hex(const std::vector<uint8_t>& data)
{
    Sha1Context c;
    Sha1Init(c);
    Sha1Update(c, data.data(), data.size());
    uint32_t w[5];
    Sha1Final(c, w);
    return WordsHex(w);
}

TEST(Sha1, PublishedVectors)
{
    EXPECT_EQ(Sha1Hex(Bytes("abc")), "a9993e36 4706816a ba3e2571 7850c26c 9cd0d89d");
    EXPECT_EQ(Sha1Hex(Bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "84983e44 1c3bd26e baae4aa1 f95129e5 e54670f1");
    EXPECT_EQ(Sha1Hex(std::vector<uint8_t>(1000000, 'a')),
              "34aa973c d4c4daa4 f61eeb2b dbad2731 6534016f");
}

TEST(Sha1, SplitUpdatesAndWriteBackGiveTheSameDigest)
{
    const std::vector<uint8_t> data = RandomBytes(700, 2);
    const std::string expected = Sha1Hex(data);
    for (size_t step = 1; step <= 64; step++) {
        Sha1Context plain, back;
        Sha1Init(plain);
        Sha1Init(back);
        std::vector<uint8_t> scratch = data;
        for (size_t pos = 0; pos < data.size(); pos += step) {
            const size_t n = std::min(step, data.size() - pos);
            Sha1Update(plain, data.data() + pos, n);
            std::vector<uint8_t> piece(data.begin() + pos, data.begin() + pos + n);
            Sha1UpdateWriteBack(back, piece.data(), n);
        }
        uint32_t w1[5], w2[5];
        Sha1Final(plain, w1);
        Sha1Final(back, w2);
        ASSERT_EQ(WordsHex(w1), expected) << "step " << step;
        ASSERT_EQ(WordsHex(w2), expected) << "step " << step;
    }
}

// Which bytes of the caller's data the write-back form replaces depends on how much was
// hashed before; only whole blocks read straight from the data change.
TEST(Sha1, WriteBackReplacesOnlyDirectBlocks)
{
    struct Case {
        const char* name;
        size_t before;  // bytes already in the context
        size_t size;
        size_t changedFrom, changedTo;  // [from, to) replaced; empty when equal
    };
    const Case cases[] = {
        {"63 bytes, empty context", 0, 63, 0, 0},
        {"64 bytes, empty context", 0, 64, 0, 0},
        {"128 bytes, empty context", 0, 128, 64, 128},
        {"130 bytes after 10", 10, 130, 54, 118},
    };
    for (const Case& c : cases) {
        Sha1Context ctx;
        Sha1Init(ctx);
        const std::vector<uint8_t> prefix = RandomBytes(c.before, 4);
        Sha1Update(ctx, prefix.data(), prefix.size());
        const std::vector<uint8_t> original = RandomBytes(c.size, 5);
        std::vector<uint8_t> data = original;
        Sha1UpdateWriteBack(ctx, data.data(), data.size());
        for (size_t i = 0; i < c.size; i++) {
            if (i >= c.changedFrom && i < c.changedTo) continue;
            ASSERT_EQ(data[i], original[i]) << c.name << ": byte " << i << " changed";
        }
        if (c.changedTo > c.changedFrom) {
            EXPECT_NE(ToHex(data.data() + c.changedFrom, c.changedTo - c.changedFrom),
                      ToHex(original.data() + c.changedFrom, c.changedTo - c.changedFrom))
                << c.name;
        }
    }
}

// The replaced block holds the last sixteen schedule words W[64..79] in host byte order.
// They are recomputed here from the block's own words by the schedule recurrence.
TEST(Sha1, WriteBackLeavesTheFinalScheduleWords)
{
    const std::vector<uint8_t> original = RandomBytes(128, 6);
    std::vector<uint8_t> data = original;
    Sha1Context ctx;
    Sha1Init(ctx);
    Sha1UpdateWriteBack(ctx, data.data(), data.size());
    uint32_t w[80];
    for (unsigned t = 0; t < 16; t++) {
        const uint8_t* p = original.data() + 64 + 4 * t;
        w[t] = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }
    for (unsigned t = 16; t < 80; t++) {
        const uint32_t x = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
        w[t] = (x << 1) | (x >> 31);
    }
    for (unsigned t = 0; t < 16; t++) {
        uint32_t stored;
        memcpy(&stored, data.data() + 64 + 4 * t, 4);
        EXPECT_EQ(stored, w[64 + t]) << "word " << t;
    }
}

}  // namespace
