// Position numbers are 32 bits and are renumbered before they wrap; renumbering must not
// change a single output bit, so a parser started just below the renumbering point packs the
// same stream as one started at the beginning.
#include "EncodeTestData.h"
#include "encode/LzParser.h"
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace {

constexpr uint32_t DICTIONARY = 0x20000, SEGMENT = 0x10000;

std::vector<uint8_t> PackWithBase(const std::vector<uint8_t>& data, uint32_t base, unsigned level,
                                  uint32_t dictionary = DICTIONARY, uint32_t segment = SEGMENT)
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
    constexpr uint32_t LARGE = 0x400000, LARGE_SEGMENT = 0x100000;
    std::vector<uint8_t> data = RandomBytes(0x130000, 83);
    data.insert(data.end(), data.begin(), data.end());
    std::vector<uint8_t> plain = PackWithBase(data, 0, 3, LARGE, LARGE_SEGMENT);
    std::vector<uint8_t> wrapped = PackWithBase(data, 0x80000000u - 0x180000, 3, LARGE, LARGE_SEGMENT);
    EXPECT_TRUE(plain == wrapped);
    EXPECT_TRUE(DecodeEntry(wrapped, LARGE, data.size()) == data);
    // The second copy costs next to nothing.
    EXPECT_LT(plain.size(), data.size() / 2 + data.size() / 50);
}

// The trees of the strongest level are sorted by as many bytes as each insertion could see,
// and the last positions of a segment see only up to its end, so a tree can be out of order
// further on. Short segments over a two-letter alphabet (long shared prefixes everywhere) make
// that common; the packed stream must still decode to the data.
TEST(LzParser, ShortSegmentsKeepTreeMatchesTrue)
{
    std::vector<uint8_t> data = RandomBytes(200000, 94);
    for (uint8_t& b : data) b = 'a' + (b & 1);
    // Stretches copied from earlier with an edit, so there are matches longer than a segment.
    for (size_t at = 20000; at + 3000 < data.size(); at += 7919) {
        std::copy(data.begin() + (at - 12345), data.begin() + (at - 12345 + 3000), data.begin() + at);
        data[at + 1500] ^= 3;
    }
    for (uint32_t segment : {97u, 1000u}) {
        const std::vector<uint8_t> packed = PackWithBase(data, 0, 5, DICTIONARY, segment);
        EXPECT_TRUE(DecodeEntry(packed, DICTIONARY, data.size()) == data) << "segment " << segment;
    }
}

// The search of a segment shared out by hash groups, the groups searched in any order (or by
// two threads taking them as they come), with positions renumbered on the way, finds the very
// matches of the whole search: the packed stream is the same.
enum class GroupOrder { FORWARD, BACKWARD, INTERLEAVED, TWO_THREADS };

std::vector<uint8_t> PackShared(const std::vector<uint8_t>& data, GroupOrder order, uint32_t base)
{
    LzParser parser;
    parser.Setup(DICTIONARY, SEGMENT, 5, 2);
    if (base) parser.SetPositionBaseForTest(base);
    parser.StartEntry(false, DICTIONARY);
    BlockWriter blocks;
    MemorySink sink;
    uint64_t packedSize = 0;
    constexpr unsigned G = LzParser::SEARCH_GROUPS;
    for (size_t at = 0; at < data.size(); at += SEGMENT) {
        size_t n = std::min<size_t>(SEGMENT, data.size() - at);
        std::memcpy(parser.SegmentSpace(n), data.data() + at, n);
        parser.AddSegment(n);
        parser.PrepareSearch();
        switch (order) {
        case GroupOrder::FORWARD:
            for (unsigned g = 0; g < G; g++) parser.SearchGroup(g);
            break;
        case GroupOrder::BACKWARD:
            for (unsigned g = G; g-- > 0;) parser.SearchGroup(g);
            break;
        case GroupOrder::INTERLEAVED:
            for (unsigned g = 1; g < G; g += 2) parser.SearchGroup(g);
            for (unsigned g = 0; g < G; g += 2) parser.SearchGroup(g);
            break;
        case GroupOrder::TWO_THREADS: {
            // The older segment is parsed beside the search, as the encoder does.
            std::atomic<unsigned> next{0};
            std::thread other([&] { parser.SearchGroups(next); });
            parser.ParseOlder(blocks);
            parser.SearchGroups(next);
            other.join();
            break;
        }
        }
        parser.ParseOlder(blocks);
        blocks.Flush(sink, false, packedSize);
    }
    parser.ParseNewest(blocks);
    blocks.Flush(sink, true, packedSize);
    return sink.bytes;
}

TEST(LzParser, SharedSearchFindsWhatTheWholeSearchFinds)
{
    // Text, noise, the text's last 40000 bytes again exactly a dictionary later (where the
    // smallest ring of tree slots wraps), a long zero run (one hash for thousands of
    // positions), and a tail shorter than a segment.
    std::vector<uint8_t> data = TextBytes(150000, 91);
    std::vector<uint8_t> noise = RandomBytes(DICTIONARY - 40000, 92);
    data.insert(data.end(), noise.begin(), noise.end());
    data.insert(data.end(), data.end() - DICTIONARY, data.end() - DICTIONARY + 40000);
    data.insert(data.end(), 20000, 0);
    std::vector<uint8_t> x86 = X86Bytes(70003, 93);
    data.insert(data.end(), x86.begin(), x86.end());
    const std::vector<uint8_t> whole = PackWithBase(data, 0, 5);
    EXPECT_TRUE(DecodeEntry(whole, DICTIONARY, data.size()) == data);
    struct Case {
        GroupOrder order;
        uint32_t base;
    };
    for (const Case& c : {Case{GroupOrder::FORWARD, 0}, Case{GroupOrder::BACKWARD, 0}, Case{GroupOrder::INTERLEAVED, 0},
                          Case{GroupOrder::TWO_THREADS, 0}, Case{GroupOrder::INTERLEAVED, 0x80000000u - 300000}}) {
        EXPECT_TRUE(PackShared(data, c.order, c.base) == whole)
            << "group order " << int(c.order) << ", base " << c.base;
    }
}

}  // namespace
