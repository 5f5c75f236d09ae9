// Position numbers are 32 bits and are renumbered before they wrap; renumbering must not
// change a single output bit, so a parser started just below the renumbering point packs the
// same stream as one started at the beginning.
#include "EncodeTestData.h"
#include "encode/LzParser.h"
#include "encode/RowTags.h"
#include <gtest/gtest.h>
#include <atomic>
#include <random>
#include <thread>

namespace {

constexpr uint32_t DICTIONARY = 0x20000, SEGMENT = 0x10000;

std::vector<uint8_t> PackWithBase(const std::vector<uint8_t>& data, uint32_t base, unsigned level,
                                  uint32_t dictionary = DICTIONARY, uint32_t segment = SEGMENT,
                                  bool walksTogether = true)
{
    LzParser parser;
    parser.Setup(dictionary, segment, level);
    parser.SetTreeWalksTogetherForTest(walksTogether);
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
    for (unsigned level : {1u, 2u, 3u, 5u}) {
        std::vector<uint8_t> plain = PackWithBase(data, 0, level);
        std::vector<uint8_t> wrapped = PackWithBase(data, 0x80000000u - 250000, level);
        EXPECT_TRUE(plain == wrapped) << "level " << level;
        EXPECT_TRUE(DecodeEntry(wrapped, 0x20000, data.size()) == data) << "level " << level;
    }
}

// The hash rows of the fast levels are a fixed size, whatever the dictionary; a repeat far back
// in a large dictionary is still found through the newest entries of its hash, and
// renumbering (by a multiple of the ring of row hashes, not of the dictionary) keeps every entry.
TEST(LzParser, FarRepeatIsFoundInTheRowsAcrossRenumbering)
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

// A row keeps the newest positions of its hash in a ring that wraps again and again; the fastest
// level examines only the six newest. Records that all start with the same five bytes fill
// their row many times over; records repeated from just before must each be found as a match
// (only the newest entries reach them), and after renumbering the same.
TEST(LzParser, TheNewestPositionsOfARowAreTheOnesSearched)
{
    constexpr size_t RECORD = 64, RECORDS = 200, REPEATS = 5;
    std::vector<uint8_t> data;
    for (size_t r = 0; r < RECORDS; r++) {
        const std::vector<uint8_t> payload = RandomBytes(RECORD - 5, 95 + uint32_t(r));
        data.insert(data.end(), {'K', 'E', 'Y', ':', ' '});
        data.insert(data.end(), payload.begin(), payload.end());
    }
    std::vector<uint8_t> repeated = data;
    // Record RECORDS - 1 - k again right after its own copies: the two newest entries reach it.
    for (size_t k = 0; k < REPEATS; k++) {
        const size_t from = (RECORDS - 1 - k) * RECORD;
        std::vector<uint8_t> record(data.begin() + from, data.begin() + from + RECORD);
        repeated.insert(repeated.end(), record.begin(), record.end());
        repeated.insert(repeated.end(), record.begin(), record.end());
    }
    for (uint32_t base : {0u, 0x80000000u - 9000}) {
        const std::vector<uint8_t> plain = PackWithBase(data, base, 1);
        const std::vector<uint8_t> packed = PackWithBase(repeated, base, 1);
        EXPECT_TRUE(DecodeEntry(packed, DICTIONARY, repeated.size()) == repeated);
        // Ten records as literals would add about 600 bytes; as matches a few dozen.
        EXPECT_LT(packed.size(), plain.size() + 80) << "base " << base;
    }
}

// A row's candidates that differ from the searched bytes soon after its hashed five are kept
// apart and examined only when nothing longer is found; they must still be found. Words of six
// bytes, each followed by two random bytes: every match ends inside those (level 2 has no
// table of short matches to find them instead).
TEST(LzParser, MatchesEndingSoonAfterTheHashedBytesAreFound)
{
    const std::vector<uint8_t> words = RandomBytes(64 * 6, 97), noise = RandomBytes(40000, 98);
    std::vector<uint8_t> data;
    for (size_t k = 0; k + 1 < noise.size(); k += 2) {
        const size_t word = noise[k] % 64;
        data.insert(data.end(), words.begin() + 6 * word, words.begin() + 6 * word + 6);
        data.insert(data.end(), {noise[k], noise[k + 1]});
    }
    const std::vector<uint8_t> packed = PackWithBase(data, 0, 2);
    EXPECT_TRUE(DecodeEntry(packed, DICTIONARY, data.size()) == data);
    // Each word as a match: about a third of the bytes; as literals, over three quarters.
    EXPECT_LT(packed.size(), data.size() / 2);
}

// The vector and the word forms of the row comparison give the same masks as a byte loop,
// with the bytes next to the searched one (where a carry between bytes would show) mixed in.
TEST(LzParser, RowTagMasksMatchTheByteRule)
{
    std::mt19937 random(96);
    uint8_t tags[ROW_TAGS];
    for (unsigned round = 0; round < 20000; round++) {
        const uint8_t tag = static_cast<uint8_t>(random());
        for (uint8_t& t : tags) {
            switch (random() % 4) {
            case 0: t = tag; break;
            case 1: t = static_cast<uint8_t>(tag ^ (1u << (random() % 8))); break;
            case 2: t = static_cast<uint8_t>(tag + (random() % 3) - 1); break;
            default: t = static_cast<uint8_t>(random());
            }
        }
        uint32_t expected = 0;
        for (unsigned s = 0; s < ROW_TAGS; s++)
            if (tags[s] == tag) expected |= uint32_t(1) << s;
        ASSERT_EQ(RowTagMaskWords(tags, tag), expected) << "round " << round;
        ASSERT_EQ(RowTagMask(tags, tag), expected) << "round " << round;
    }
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

std::vector<uint8_t> PackShared(const std::vector<uint8_t>& data, GroupOrder order, uint32_t base,
                                bool walksTogether = true)
{
    LzParser parser;
    parser.Setup(DICTIONARY, SEGMENT, 5, 2);
    parser.SetTreeWalksTogetherForTest(walksTogether);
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

// Text, noise, text again a few bytes less than a dictionary later (so the node found that far
// back shares its slot with a position a few bytes on) and exactly a dictionary later (where
// the smallest ring of tree slots wraps), a long zero run (one hash for thousands of
// positions), runs of short periods (hashes repeating within a few positions), and a tail
// shorter than a segment.
std::vector<uint8_t> TreeSearchData()
{
    std::vector<uint8_t> data = TextBytes(150000, 91);
    std::vector<uint8_t> noise = RandomBytes(DICTIONARY - 40000, 92);
    data.insert(data.end(), noise.begin(), noise.end());
    auto repeat = [&data](size_t distance, size_t count) {
        const std::vector<uint8_t> piece(data.end() - distance, data.end() - distance + count);
        data.insert(data.end(), piece.begin(), piece.end());
    };
    repeat(DICTIONARY - 3, 20000);
    repeat(DICTIONARY, 40000);
    data.insert(data.end(), 20000, 0);
    for (unsigned period : {3u, 7u, 8u, 9u, 13u})
        for (unsigned k = 0; k < 3000; k++) data.push_back(static_cast<uint8_t>('a' + k % period));
    std::vector<uint8_t> x86 = X86Bytes(70003, 93);
    data.insert(data.end(), x86.begin(), x86.end());
    return data;
}

TEST(LzParser, SharedSearchFindsWhatTheWholeSearchFinds)
{
    const std::vector<uint8_t> data = TreeSearchData();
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

// Tree walks of different hashes take turns; the trees and the matches must be those of one
// walk after another: the same stream at the levels that search trees, in line and shared.
TEST(LzParser, TreeWalksTakingTurnsFindWhatOneAtATimeFinds)
{
    const std::vector<uint8_t> data = TreeSearchData();
    for (unsigned level : {4u, 5u}) {
        const std::vector<uint8_t> alone = PackWithBase(data, 0, level, DICTIONARY, SEGMENT, false);
        EXPECT_TRUE(DecodeEntry(alone, DICTIONARY, data.size()) == data) << "level " << level;
        EXPECT_TRUE(PackWithBase(data, 0, level) == alone) << "level " << level;
    }
    const std::vector<uint8_t> alone = PackShared(data, GroupOrder::FORWARD, 0, false);
    EXPECT_TRUE(PackShared(data, GroupOrder::FORWARD, 0) == alone);
}

}  // namespace
