// Position numbers are 32 bits and are renumbered before they wrap; renumbering must not
// change a single output bit, so a parser started just below the renumbering point packs the
// same stream as one started at the beginning.
#include "EncodeTestData.h"
#include "encode/LzParser.h"
#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> PackWithBase(const std::vector<uint8_t>& data, uint32_t base, unsigned level,
                                  uint32_t dictionary = 0x20000, uint32_t segment = 0x10000)
{
    LzParser parser;
    parser.Setup(dictionary, segment, level);
    if (base) parser.SetPositionBaseForTest(base);
    parser.StartEntry(false, dictionary);
    BlockWriter blocks;
    MemorySink sink;
    uint64_t packedSize = 0;
    for (size_t at = 0; at < data.size(); at += segment) {
        size_t n = std::min<size_t>(segment, data.size() - at);
        std::memcpy(parser.SegmentSpace(n), data.data() + at, n);
        parser.ParseSegment(n, blocks);
        blocks.Flush(sink, false, packedSize);
    }
    blocks.Flush(sink, true, packedSize);
    return sink.bytes;
}

TEST(LzParser, RenumberingPositionsChangesNothing)
{
    std::vector<uint8_t> data = TextBytes(300000, 81);
    std::vector<uint8_t> noise = RandomBytes(100000, 82);
    data.insert(data.begin() + 150000, noise.begin(), noise.end());
    for (unsigned level : {2u, 5u}) {
        std::vector<uint8_t> plain = PackWithBase(data, 0, level);
        std::vector<uint8_t> wrapped = PackWithBase(data, 0x80000000u - 250000, level);
        EXPECT_TRUE(plain == wrapped) << "level " << level;
        EXPECT_TRUE(DecodeEntry(wrapped, 0x20000, data.size()) == data) << "level " << level;
    }
}

// The chains of the fast levels link fewer positions than a large dictionary holds; a repeat
// farther back than the chains reach is still found through the newest entry of its hash, and
// renumbering (by a multiple of the chain table, not of the dictionary) keeps every link.
TEST(LzParser, FarRepeatBeyondTheChainsIsFoundAcrossRenumbering)
{
    constexpr uint32_t DICTIONARY = 0x400000, SEGMENT = 0x100000;
    std::vector<uint8_t> data = RandomBytes(0x130000, 83);
    data.insert(data.end(), data.begin(), data.end());
    std::vector<uint8_t> plain = PackWithBase(data, 0, 3, DICTIONARY, SEGMENT);
    std::vector<uint8_t> wrapped = PackWithBase(data, 0x80000000u - 0x180000, 3, DICTIONARY, SEGMENT);
    EXPECT_TRUE(plain == wrapped);
    EXPECT_TRUE(DecodeEntry(wrapped, DICTIONARY, data.size()) == data);
    // The second copy costs next to nothing.
    EXPECT_LT(plain.size(), data.size() / 2 + data.size() / 50);
}

}  // namespace
