#include "decode/HuffmanTable.h"
#include "tests/support/BitWriter.h"
#include "tests/unit/decode/StreamBuilder50.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// A reader over a copy of bytes with enough zero slack for any peek.
struct TestReader {
    explicit TestReader(const std::vector<uint8_t>& bytes) : storage(bytes)
    {
        storage.resize(bytes.size() + 64, 0);
        reader.AttachBuffer(storage.data());
    }
    std::vector<uint8_t> storage;
    BitReader reader;
};

struct LengthSetCase {
    const char* name;
    std::vector<uint8_t> lengths;
};

std::vector<uint8_t> Repeat(std::initializer_list<std::pair<uint32_t, uint8_t>> runs)
{
    std::vector<uint8_t> v;
    for (auto& r : runs) v.insert(v.end(), r.first, r.second);
    return v;
}

}  // namespace

TEST(HuffmanTable, LookupAgreesWithTheDefiningRuleForEveryValue)
{
    std::vector<LengthSetCase> cases = {
        {"all zero, main", Repeat({{306, 0}})},
        {"all zero, small", Repeat({{20, 0}})},
        {"one code", Repeat({{5, 0}, {1, 1}, {14, 0}})},
        {"under-subscribed 9-bit main", Repeat({{306, 9}})},
        {"complete main", Repeat({{2, 4}, {50, 7}, {200, 9}, {54, 10}})},
        {"complete flat 6 bits", Repeat({{64, 6}})},
        {"under-subscribed", Repeat({{3, 2}, {10, 0}, {3, 12}})},
        {"over-subscribed short", Repeat({{20, 1}})},
        {"over-subscribed long", Repeat({{306, 15}})},
        {"every length 1..15", Repeat({{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8}, {1, 9},
                                       {1, 10}, {1, 11}, {1, 12}, {1, 13}, {1, 14}, {2, 15}, {29, 0}})},
        {"long tail past the first level", Repeat({{1, 1}, {1, 2}, {200, 15}, {104, 14}})},
        {"only high bits count", Repeat({{16, 0x24}})},  // 0x24 & 15 = 4: a complete 4-bit code
    };
    std::mt19937 rng(7);
    for (uint32_t n : {306u, 64u, 44u, 20u, 16u}) {
        for (int k = 0; k < 20; k++) {
            std::vector<uint8_t> lengths(n);
            uint32_t maxLen = 1 + rng() % 15;
            for (auto& l : lengths) l = uint8_t(rng() % 3 == 0 ? 0 : rng() % (maxLen + 1));
            cases.push_back({"random", lengths});
        }
    }
    HuffmanTable table;
    for (const LengthSetCase& c : cases) {
        SCOPED_TRACE(c.name);
        BuildTable(c.lengths.data(), uint32_t(c.lengths.size()), table);
        for (uint32_t v = 0; v < 0x10000; v++) {
            uint32_t fastLength, slowLength;
            uint32_t fast = LookupCode(table, v, fastLength);
            uint32_t slow = ResolveCode(table, v, slowLength);
            ASSERT_EQ(fast, slow) << "value " << v;
            ASSERT_EQ(fastLength, slowLength) << "value " << v;
            ASSERT_LT(fast, c.lengths.size());
            ASSERT_GE(fastLength, 1u);
            ASSERT_LE(fastLength, 15u);
        }
    }
}

TEST(HuffmanTable, CanonicalCodesAndOutOfSpaceValues)
{
    // Lengths {2, 1, 3, 3}: symbol 1 = 0, symbol 0 = 10, symbol 2 = 110, symbol 3 = 111.
    const uint8_t lengths[] = {2, 1, 3, 3};
    HuffmanTable t;
    BuildTable(lengths, 4, t);
    struct { uint32_t v; uint32_t symbol; uint32_t length; } expect[] = {
        {0x0000, 1, 1}, {0x7FFF, 1, 1}, {0x8000, 0, 2}, {0xBFFF, 0, 2}, {0xC000, 2, 3}, {0xE000, 3, 3},
    };
    for (auto& e : expect) {
        uint32_t length;
        EXPECT_EQ(LookupCode(t, e.v, length), e.symbol) << e.v;
        EXPECT_EQ(length, e.length) << e.v;
    }
    // All lengths zero: every value is symbol 0 and costs 15 bits.
    const uint8_t zeros[20] = {};
    BuildTable(zeros, 20, t);
    for (uint32_t v : {0u, 0x1234u, 0xFFFFu}) {
        uint32_t length;
        EXPECT_EQ(LookupCode(t, v, length), 0u);
        EXPECT_EQ(length, 15u);
    }
    // Under-subscribed: one 1-bit code for symbol 2. Values past it take 15 bits; their index
    // lands on a cleared slot (symbol 0) or wraps to the first sorted symbol.
    const uint8_t one[4] = {0, 0, 1, 0};
    BuildTable(one, 4, t);
    uint32_t length;
    EXPECT_EQ(LookupCode(t, 0x0000, length), 2u);
    EXPECT_EQ(length, 1u);
    // 0x8000: index firstIndex[15] = 1, a cleared slot. 0x8006: index 1 + 3 = 4, past the
    // alphabet, so the first sorted symbol.
    EXPECT_EQ(LookupCode(t, 0x8000, length), 0u);
    EXPECT_EQ(length, 15u);
    EXPECT_EQ(LookupCode(t, 0x8006, length), 2u);
    EXPECT_EQ(length, 15u);
}

TEST(HuffmanTable, DecodeSymbolConsumesTheCode)
{
    const uint8_t lengths[] = {2, 1, 3, 3};
    HuffmanTable t;
    BuildTable(lengths, 4, t);
    BitWriter w;
    for (auto [code, len] : {std::pair{6u, 3u}, {0u, 1u}, {2u, 2u}, {7u, 3u}, {0u, 1u}}) w.Write(code, len);
    TestReader r(w.Bytes());
    std::vector<uint32_t> got;
    for (int i = 0; i < 5; i++) got.push_back(DecodeSymbol(r.reader, t));
    EXPECT_EQ(got, (std::vector<uint32_t>{2, 1, 0, 3, 1}));
    EXPECT_EQ(r.reader.BitPosition(), 10u);
}

namespace {

// A code-length symbol with the value of its extra bits (3 bits after 16 and 18, 7 after 17
// and 19).
struct LengthSymbol {
    uint32_t symbol;
    uint32_t extra = 0;
};

struct CodeLengthCase {
    const char* name;
    std::vector<LengthSymbol> symbols;
    uint32_t total;
    bool ok;
    std::vector<uint8_t> expected;
};

}  // namespace

TEST(HuffmanTable, ReadCodeLengthsRunsAndErrors)
{
    const CodeLengthCase cases[] = {
        {"plain lengths", {{3}, {0}, {15}, {1}}, 4, true, {3, 0, 15, 1}},
        {"repeat previous 3 + 2", {{7}, {16, 2}}, 6, true, {7, 7, 7, 7, 7, 7}},
        {"long repeat cut at the end", {{4}, {17, 100}}, 5, true, {4, 4, 4, 4, 4}},
        {"zero run cut at the end", {{9}, {18, 7}}, 4, true, {9, 0, 0, 0}},
        {"long zero run 11 + 0", {{19, 0}, {5}}, 12, true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}},
        {"repeat with nothing before it", {{16, 0}}, 4, false, {}},
        {"long repeat with nothing before it", {{17, 5}}, 4, false, {}},
    };
    for (const CodeLengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        for (int i = 0; i < 20; i++) w.Write(5, 4);  // every code-length symbol s has the 5-bit code s
        for (const LengthSymbol& s : c.symbols) {
            w.Write(s.symbol, 5);
            if (s.symbol == 16 || s.symbol == 18) w.Write(s.extra, 3);
            if (s.symbol == 17 || s.symbol == 19) w.Write(s.extra, 7);
        }
        TestReader r(w.Bytes());
        HuffmanTable clt;
        std::vector<uint8_t> lengths(c.total, 0xEE);
        bool ok = ReadCodeLengths(r.reader, nullptr, c.total, lengths.data(), nullptr, clt);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(lengths, c.expected);
        }
    }
}

TEST(HuffmanTable, CodeLengthCodeEscapes)
{
    // Field 15 then 0: code length 15 for symbol 0. Field 15 then 3: five zeros (symbols
    // 1..5). Symbols 6..19 get 4 bits, so their codes are 0..13 and symbol 0's 15-bit code
    // is 14 << 11.
    BitWriter w;
    w.Write(15, 4);
    w.Write(0, 4);
    w.Write(15, 4);
    w.Write(3, 4);
    for (int i = 6; i < 20; i++) w.Write(4, 4);
    w.Write(0, 4);         // symbol 6
    w.Write(14u << 11, 15);  // symbol 0
    w.Write(9, 4);         // symbol 15
    TestReader r(w.Bytes());
    HuffmanTable clt;
    uint8_t lengths[3];
    ASSERT_TRUE(ReadCodeLengths(r.reader, nullptr, 3, lengths, nullptr, clt));
    EXPECT_EQ(lengths[0], 6);
    EXPECT_EQ(lengths[1], 0);
    EXPECT_EQ(lengths[2], 15);
    EXPECT_EQ(r.reader.BitPosition(), 16u + 14 * 4 + 4 + 15 + 4);
}
TEST(HuffmanTable, ZeroRunInCodeLengthCodeStopsAtTwenty)
{
    // 18 fields of 5, then 15/14: a run of 16 zeros that only has room for 2.
    BitWriter w;
    for (int i = 0; i < 18; i++) w.Write(5, 4);
    w.Write(15, 4);
    w.Write(14, 4);
    w.Write(3, 5);  // symbol 3 of the code-length code: length 3
    TestReader r(w.Bytes());
    HuffmanTable clt;
    uint8_t length = 0xEE;
    ASSERT_TRUE(ReadCodeLengths(r.reader, nullptr, 1, &length, nullptr, clt));
    EXPECT_EQ(length, 3);
    EXPECT_EQ(r.reader.BitPosition(), 18u * 4 + 8 + 5);
}

TEST(HuffmanTable, DeltaLengthsAddToThePreviousModulo16)
{
    BitWriter w;
    for (int i = 0; i < 20; i++) w.Write(5, 4);
    for (uint32_t s : {1u, 15u, 0u}) w.Write(s, 5);
    TestReader r(w.Bytes());
    HuffmanTable clt;
    const uint8_t previous[3] = {4, 3, 9};
    uint8_t lengths[3];
    ASSERT_TRUE(ReadCodeLengths(r.reader, nullptr, 3, lengths, previous, clt));
    EXPECT_EQ(lengths[0], 5);
    EXPECT_EQ(lengths[1], 2);  // (15 + 3) & 15
    EXPECT_EQ(lengths[2], 9);
}

namespace {

// Hands the reader its input the way the decoders do: a little at a time, and whenever a refill
// is asked for, the unread bytes move to the buffer start (so the position changes under the
// reader) and only as many bytes as asked for are added. The first call stands for the
// decoder's check before a table set.
class MovingRefill : public InputRefill {
public:
    MovingRefill(BitReader& r, const std::vector<uint8_t>& input) : reader(r), source(input)
    {
        buffer.assign(256 + INPUT_SLACK, 0);
        reader.AttachBuffer(buffer.data());
        RefillBelow(25);
    }
    bool RefillBelow(int32_t minBytes) override
    {
        refills++;
        const int32_t remaining = end - reader.bytePosition;
        if (remaining < 0) return false;
        std::memmove(buffer.data(), buffer.data() + reader.bytePosition, size_t(remaining));
        reader.bytePosition = 0;
        end = remaining;
        const size_t take = std::min(source.size() - taken, size_t(std::max(minBytes - end, 0)));
        std::memcpy(buffer.data() + end, source.data() + taken, take);
        taken += take;
        end += int32_t(take);
        std::memset(buffer.data() + end, 0, buffer.size() - size_t(end));
        return true;
    }
    BitReader& reader;
    const std::vector<uint8_t>& source;
    std::vector<uint8_t> buffer;
    size_t taken = 0;
    int32_t end = 0;
    int refills = 0;
};

}  // namespace

TEST(HuffmanTable, ReadCodeLengthsKeepsItsPlaceAcrossRefillsThatMoveTheInput)
{
    // A full 5.0 set of lengths with runs of every kind, read once from memory and once through
    // refills that deliver only what is asked and move the unread bytes each time.
    std::mt19937 rng(11);
    BitWriter w;
    for (int i = 0; i < 20; i++) w.Write(5, 4);  // every code-length symbol s has the 5-bit code s
    std::vector<uint8_t> expected;
    const uint32_t total = 430;
    while (expected.size() < total) {
        const uint32_t kind = rng() % 6;
        if (kind < 3 || expected.empty()) {
            const uint32_t length = rng() % 16;
            w.Write(length, 5);
            expected.push_back(uint8_t(length));
        } else {
            const uint32_t symbol = 16 + rng() % 4;
            const bool isLong = symbol == 17 || symbol == 19;
            const uint32_t extra = rng() % (isLong ? 128 : 8);
            w.Write(symbol, 5);
            w.Write(extra, isLong ? 7 : 3);
            const uint8_t value = symbol < 18 ? expected.back() : 0;
            expected.insert(expected.end(), (isLong ? 11 : 3) + extra, value);
        }
    }
    expected.resize(total);
    w.Write(0x2A, 8);  // a marker after the set
    const std::vector<uint8_t> stream = w.Bytes();

    BitReader reader;
    MovingRefill refill(reader, stream);
    HuffmanTable clt;
    std::vector<uint8_t> lengths(total, 0xEE);
    ASSERT_TRUE(ReadCodeLengths(reader, &refill, total, lengths.data(), nullptr, clt));
    EXPECT_EQ(lengths, expected);
    EXPECT_GT(refill.refills, 2);
    refill.RefillBelow(2);
    EXPECT_EQ(reader.ReadBits(8), 0x2Au) << "the reader must stand right after the set";
}
