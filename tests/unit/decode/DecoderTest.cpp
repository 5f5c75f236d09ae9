#include "decode/Decoder.h"
#include "platform/ErrorState.h"
#include "tests/support/MemoryPackedIo.h"
#include "tests/unit/decode/StreamBuilder50.h"
#include <gtest/gtest.h>
#include <new>
#include <random>
#include <string>

namespace {

constexpr uint32_t MiB = 1u << 20;

struct DecodeSetup {
    uint32_t window = MIN_WINDOW_SIZE;
    size_t chunk = SIZE_MAX;
    bool fragmented = false;
};

// Decodes one non-solid entry; expected = -1 means "as much as comes".
std::vector<uint8_t> Decode(const std::vector<uint8_t>& packed, int64_t expected = -1, DecodeSetup setup = {})
{
    MemoryPackedIo io(packed);
    io.maxChunk = setup.chunk;
    Decoder d(io);
    if (setup.fragmented) d.SetAllocationLimitsForTest(1, 6 * MiB);
    d.SetWindowSize(setup.fragmented ? 16 * MiB : setup.window, false);
    if (setup.fragmented) {
        EXPECT_TRUE(d.Window().fragmented);
    }
    d.expectedSize = expected < 0 ? INT64_MAX : expected;
    d.Run(50, false);
    return io.output;
}

std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> OneBlock(const Block50& b)
{
    Stream50 s;
    s.Add(b, true, true);
    return s.bytes;
}

// Appends a copy of length bytes from distance back, byte by byte.
void CopyBack(std::vector<uint8_t>& out, uint32_t length, uint32_t distance)
{
    for (uint32_t i = 0; i < length; i++) out.push_back(out[out.size() - distance]);
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

}  // namespace

TEST(Decoder, LiteralsAndOverlappingMatch)
{
    Block50 b;
    b.Tables();
    b.Literals(Bytes("abc"));
    b.Match(7, 3);
    b.Literal('!');
    EXPECT_EQ(Decode(OneBlock(b)), Bytes("abcabcabca!"));
}

TEST(Decoder, EveryLengthSlotAtBothEnds)
{
    Block50 b;
    b.Tables();
    std::vector<uint8_t> expected;
    uint8_t c = 'A';
    for (uint32_t slot = 0; slot < 44; slot++) {
        uint32_t bits = slot < 8 ? 0 : slot / 4 - 1;
        uint32_t base = slot < 8 ? slot : ((slot & 3) | 4) << bits;
        for (uint32_t extra : {0u, (1u << bits) - 1}) {
            b.Literal(c);
            b.MatchFields(slot, extra, 0, 0);  // distance slot 0: distance 1
            expected.insert(expected.end(), 1 + base + 2 + extra, c);
            c = uint8_t(c == 'Z' ? 'A' : c + 1);
        }
    }
    // Slot 43 with all extra bits set is the longest length: 4097.
    EXPECT_EQ(Decode(OneBlock(b)), expected);
}

TEST(Decoder, DistanceFieldsAndLengthIncrements)
{
    struct Case {
        uint32_t slot, extra, low;  // distance fields
        uint32_t distance;          // what they mean
        uint32_t increment;         // added to the encoded length 4
    };
    const Case cases[] = {
        {3, 0, 0, 4, 0},
        {4, 1, 0, 6, 0},
        {9, 5, 0, 30, 0},
        {10, 0, 7, 40, 0},
        {15, 7, 15, 256, 0},       // 1 + (3 << 6) + (7 << 4) + 15: the largest without a bonus
        {16, 0, 0, 257, 1},
        {25, 255, 15, 8192, 1},    // 1 + (3 << 11) + (255 << 4) + 15
        {26, 0, 0, 8193, 2},
        {35, 8191, 15, 262144, 2}, // 1 + (3 << 16) + (8191 << 4) + 15
        {36, 0, 0, 262145, 3},
    };
    const std::vector<uint8_t> prefix = RandomBytes(300000, 9);
    Block50 b;
    b.Tables();
    b.Literals(prefix);
    std::vector<uint8_t> expected = prefix;
    for (const Case& c : cases) {
        b.MatchFields(2, 0, c.slot, c.extra, c.low);  // length slot 2: encoded length 4
        CopyBack(expected, 4 + c.increment, c.distance);
    }
    DecodeSetup setup;
    setup.window = MiB;
    EXPECT_EQ(Decode(OneBlock(b), -1, setup), expected);
}

TEST(Decoder, RepeatLastAndOldDistances)
{
    const std::vector<uint8_t> prefix = RandomBytes(2000, 4);
    Block50 b;
    b.Tables();
    b.RepeatLast();  // no match yet: nothing
    b.Literals(prefix);
    std::vector<uint8_t> expected = prefix;
    // Distances A..D, newest last: the list becomes D C B A.
    for (uint32_t distance : {1000u, 300u, 20u, 7u}) {
        b.Match(3 + (distance > 256), distance);
        CopyBack(expected, 3 + (distance > 256), distance);
    }
    b.RepeatLast();  // 3 bytes at 7 again
    CopyBack(expected, 3, 7);
    b.OldDistance(2, 5);  // B = 300, no length bonus on repeats; list B D C A
    CopyBack(expected, 5, 300);
    b.OldDistance(3, 6);  // A = 1000; list A B D C
    CopyBack(expected, 6, 1000);
    b.OldDistance(2, 2);  // D = 7; list D A B C
    CopyBack(expected, 2, 7);
    b.OldDistance(1, 4);  // A
    CopyBack(expected, 4, 1000);
    b.RepeatLast();  // the last length (4) at the newest distance (A)
    CopyBack(expected, 4, 1000);
    EXPECT_EQ(Decode(OneBlock(b)), expected);
}

TEST(Decoder, TablesOnlyBlockAndBlocksWithoutTables)
{
    Stream50 s;
    Block50 tablesOnly;
    tablesOnly.Tables();
    s.Add(tablesOnly, false, true);
    Block50 second;
    second.Literals(Bytes("one"));
    s.Add(second, false, false);
    Block50 third;
    third.Literals(Bytes(" two"));
    third.Match(4, 4);
    s.Add(third, true, false);
    EXPECT_EQ(Decode(s.bytes), Bytes("one two two"));
}

TEST(Decoder, BrokenBlockHeadersEndTheEntryWithoutWriting)
{
    Block50 b;
    b.Tables();
    b.Literals(Bytes("data"));
    const std::vector<uint8_t> good = OneBlock(b);
    ASSERT_EQ(Decode(good), Bytes("data"));

    std::vector<uint8_t> badCheck = good;
    badCheck[1] ^= 0x01;  // the header checksum
    EXPECT_TRUE(Decode(badCheck).empty());

    // The four-byte size form, with a checksum that would match.
    BitWriter w;
    const std::vector<uint8_t>& body = b.body.Bytes();
    WriteBlockHeader(w, uint32_t(body.size()), b.body.BitsInLastByte(), true, true, 4);
    w.WriteBytes(body);
    EXPECT_TRUE(Decode(w.Bytes()).empty());

    // A damaged second header drops what the first block decoded: no write-out happens.
    Stream50 s;
    Block50 first;
    first.Tables();
    first.Literals(Bytes("first"));
    s.Add(first, false, true);
    size_t secondAt = s.bytes.size();
    Block50 second;
    second.Literals(Bytes("second"));
    s.Add(second, true, false);
    s.bytes[secondAt + 1] ^= 0x40;
    EXPECT_TRUE(Decode(s.bytes).empty());
}

TEST(Decoder, FiltersThroughTheStream)
{
    struct Case {
        const char* name;
        uint32_t type, channels;
        std::vector<uint8_t> raw;       // bytes the block holds in the window
        std::vector<uint8_t> filtered;  // what leaves, at file offset 100
    };
    const Case cases[] = {
        {"e8", 1, 0, {0xE8, 0x65, 0x00, 0x00, 0x00, 0x90}, {0xE8, 0x00, 0x00, 0x00, 0x00, 0x90}},
        {"e8e9", 2, 0, {0xE9, 0x66, 0x00, 0x00, 0x00, 0x90}, {0xE9, 0x01, 0x00, 0x00, 0x00, 0x90}},
        {"arm", 3, 0, {0x20, 0x00, 0x00, 0xEB}, {0x07, 0x00, 0x00, 0xEB}},
        {"delta two channels", 0, 2, {0xFF, 0xFE, 0xFF, 0xFE}, {0x01, 0x01, 0x03, 0x03}},
        {"type without transform", 5, 0, {1, 2, 3}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> prefix = RandomBytes(100, 1);
        Block50 b;
        b.Tables();
        b.Literals(prefix);
        b.Filter(c.type, 0, uint32_t(c.raw.size()), c.channels);
        b.Literals(c.raw);
        b.Literals(Bytes("tail"));
        std::vector<uint8_t> expected = prefix;
        expected.insert(expected.end(), c.filtered.begin(), c.filtered.end());
        expected.insert(expected.end(), {'t', 'a', 'i', 'l'});
        EXPECT_EQ(Decode(OneBlock(b)), expected);
    }
}

TEST(Decoder, FilterListLimits)
{
    Block50 b;
    b.Tables();
    const std::vector<uint8_t> call = {0xE8, 0x10, 0x00, 0x00, 0x00, 0x90};
    // A filter waiting for its data, then 8192 records of length 0 (never applied, so never
    // removed): at the cap a write-out cannot shrink the list, so it is dropped whole and the
    // waiting filter with it.
    b.Filter(1, 0, 6);
    for (int i = 0; i < 8192; i++) b.Filter(0, 0, 0, 1);
    b.Literals(call);
    // Filters work again afterwards: this call sits at file offset 6, so 0x10 - (6 + 1).
    b.Filter(1, 0, 6);
    b.Literals(call);
    // A block longer than 4 MiB is read as length 0 and never applied.
    b.Filter(1, 0, 0x400001);
    b.Literals(call);
    std::vector<uint8_t> expected = call;
    expected.insert(expected.end(), {0xE8, 0x09, 0x00, 0x00, 0x00, 0x90});
    expected.insert(expected.end(), call.begin(), call.end());
    EXPECT_EQ(Decode(OneBlock(b)), expected);
}

TEST(Decoder, FilterForTheNextWindowPassWaits)
{
    // After 10000 bytes, a delta block whose start lies a window ahead less those bytes:
    // window position 0 of the next pass (output offset 262144), not the bytes there now.
    const uint32_t window = MIN_WINDOW_SIZE;
    Block50 b;
    b.Tables();
    std::vector<uint8_t> out = RandomBytes(10000, 2);
    b.Literals(out);
    b.Filter(0, window - 10000, 16, 1);
    std::mt19937 rng(5);
    while (out.size() < window + 100) {
        if (rng() % 2) {
            uint8_t c = uint8_t(rng());
            b.Literal(c);
            out.push_back(c);
        } else {
            uint32_t length = 2 + rng() % 3000, distance = 1 + rng() % 9000;
            b.Match(length + (distance > 256) + (distance > 8192), distance);
            CopyBack(out, length + (distance > 256) + (distance > 8192), distance);
        }
    }
    std::vector<uint8_t> expected = out;
    uint8_t prev = 0;
    for (uint32_t i = 0; i < 16; i++) expected[window + i] = prev = uint8_t(prev - out[window + i]);
    EXPECT_EQ(Decode(OneBlock(b)), expected);
}

TEST(Decoder, LongestMatchEndingOnTheFlushPointLosesNothing)
{
    // In a 256 KiB window nothing is written before the window is nearly full. A longest match
    // (4100 bytes) from 4100 bytes before the window end fills it exactly; the next literal
    // must not land on output that was never written.
    const uint32_t window = MIN_WINDOW_SIZE;
    Block50 b;
    b.Tables();
    std::vector<uint8_t> out = RandomBytes(1000, 8);
    b.Literals(out);
    while (out.size() < window - 4100) {
        uint32_t length = std::min<uint32_t>(3000, uint32_t(window - 4100 - out.size()));
        b.Match(length, 1000);
        CopyBack(out, length, 1000);
    }
    // A distance beyond the window wraps: 263144 reads the byte 1000 back.
    b.Match(4100, window + 1000);
    CopyBack(out, 4100, 1000);
    b.Literal('X');
    out.push_back('X');
    EXPECT_EQ(Decode(OneBlock(b)), out);
}

TEST(Decoder, OutputStopsAtTheExpectedSize)
{
    Block50 b;
    b.Tables();
    b.Literals(Bytes("0123456789"));
    b.Filter(1, 0, 6, 0);
    b.Literals({0xE8, 0x10, 0x00, 0x00, 0x00, 0x90});
    const std::vector<uint8_t> packed = OneBlock(b);
    EXPECT_TRUE(Decode(packed, 0).empty());
    EXPECT_EQ(Decode(packed, 4), Bytes("0123"));
    // The cut falls inside the filtered block: it is cut too.
    std::vector<uint8_t> cut = Decode(packed, 13);
    EXPECT_EQ(cut, (std::vector<uint8_t>{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0xE8, 0x05, 0x00}));
}

TEST(Decoder, SolidEntryReusesTablesAndWindow)
{
    Stream50 first;
    Block50 a;
    a.Tables();
    a.Literals(Bytes("solid data "));
    first.Add(a, true, true);
    Stream50 second;
    Block50 b;  // no tables: the previous entry's stay in force
    b.Match(10, 11);
    b.Literal('!');
    second.Add(b, true, false);

    MemoryPackedIo io(first.bytes);
    Decoder d(io);
    d.SetWindowSize(MIN_WINDOW_SIZE, false);
    d.expectedSize = 11;
    d.Run(50, false);
    io.NextInput(second.bytes);
    d.SetWindowSize(MIN_WINDOW_SIZE, true);
    d.expectedSize = 11;
    d.Run(50, true);
    EXPECT_EQ(io.output, Bytes("solid data solid data!"));

    // The same block as a non-solid entry has no tables to decode with.
    io.output.clear();
    io.NextInput(second.bytes);
    d.Run(50, false);
    EXPECT_TRUE(io.output.empty());
}

TEST(Decoder, WindowFormsAndInputPiecesGiveIdenticalOutput)
{
    // A stream that wraps a 256 KiB window several times, decoded into a small contiguous
    // window, a fragmented 16 MiB one, and from input delivered a byte at a time.
    RandomStream50 r = MakeRandomStream50(11, 1200000, MIN_WINDOW_SIZE, 3000);
    DecodeSetup small;
    EXPECT_EQ(Decode(r.packed, -1, small), r.expected);
    DecodeSetup pieces;
    pieces.fragmented = true;
    EXPECT_EQ(Decode(r.packed, -1, pieces), r.expected);
    DecodeSetup trickle;
    trickle.chunk = 1;
    EXPECT_EQ(Decode(r.packed, -1, trickle), r.expected);
}

TEST(Decoder, FragmentedWindowAcrossPieceEdges)
{
    // Output larger than the first piece (at most 6 MiB), so copies and write-outs cross
    // piece edges.
    RandomStream50 r = MakeRandomStream50(12, 7 * MiB, 1 * MiB, 20000);
    DecodeSetup pieces;
    pieces.fragmented = true;
    EXPECT_EQ(Decode(r.packed, -1, pieces), r.expected);
    DecodeSetup contiguous;
    contiguous.window = 16 * MiB;
    EXPECT_EQ(Decode(r.packed, -1, contiguous), r.expected);
}

TEST(Decoder, TruncatedOrFailingInputEndsCleanly)
{
    RandomStream50 r = MakeRandomStream50(13, 200000, 60000, 2000);
    ASSERT_EQ(Decode(r.packed), r.expected);
    for (size_t cut : {size_t(0), size_t(1), size_t(3), size_t(50), r.packed.size() / 3, r.packed.size() - 1}) {
        std::vector<uint8_t> part(r.packed.begin(), r.packed.begin() + cut);
        MemoryPackedIo io(part);
        Decoder d(io);
        d.SetWindowSize(MIN_WINDOW_SIZE, false);
        d.expectedSize = int64_t(r.expected.size());
        d.Run(50, false);
        EXPECT_NE(io.output, r.expected) << cut;
        EXPECT_LE(io.output.size(), r.expected.size()) << cut;
        EXPECT_LT(io.readCalls, 200u) << cut;  // the decoder gives up instead of spinning
    }
    for (long long failAt : {0LL, 5LL, (long long)r.packed.size() / 2}) {
        MemoryPackedIo io(r.packed);
        io.failAt = failAt;
        io.maxChunk = 4096;
        Decoder d(io);
        d.SetWindowSize(MIN_WINDOW_SIZE, false);
        d.expectedSize = int64_t(r.expected.size());
        d.Run(50, false);
        EXPECT_LT(io.output.size(), r.expected.size()) << failAt;
    }
}

TEST(Decoder, EntryPreconditions)
{
    Block50 b;
    b.Tables();
    b.Literals(Bytes("x"));
    MemoryPackedIo io(OneBlock(b));
    Decoder d(io);
    d.expectedSize = 1;
    EXPECT_EQ(d.Run(50, false), EngineStatus::OUT_OF_MEMORY);  // no window yet: nothing happens
    EXPECT_TRUE(io.output.empty());
    // The decoder reports nothing itself: a zero dictionary is a status for the caller.
    ResetErrorState();
    EXPECT_EQ(d.SetWindowSize(0, false), EngineStatus::OUT_OF_MEMORY);
    EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_OK);
    EXPECT_THROW(d.SetWindowSize(uint64_t(1) << 32, false), std::bad_alloc);
    EXPECT_EQ(d.SetWindowSize(1, false), EngineStatus::OK);
    // An algorithm this decoder does not know.
    EXPECT_EQ(d.Run(20, false), EngineStatus::UNKNOWN_METHOD);
    EXPECT_TRUE(io.output.empty());
    EXPECT_EQ(d.Run(50, false), EngineStatus::OK);
    EXPECT_EQ(io.output, Bytes("x"));
}
