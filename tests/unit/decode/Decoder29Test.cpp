// The 2.9 decoder: round trips through the project's 2.9 compressor (every filter, solid runs,
// many blocks), hand-built streams for the rules a compressor rarely exercises (delta-coded
// tables across blocks, the end-of-block forms, the low-distance repeat, short distances,
// unknown and chained filter programs), and hostile input that must stay bounded.
#include "decode/Decoder.h"
#include "decode/Decoder29.h"
#include "decode/Filters29.h"
#include "encode/Encoder29.h"
#include "encode/PpmEncoder.h"
#include "tests/support/BitWriter.h"
#include "tests/support/MemoryPackedIo.h"
#include <gtest/gtest.h>
#include <cmath>
#include <random>
#include <string>

namespace {

using testsupport::BitWriter;

enum Content { RANDOM, REPETITIVE, TEXT, RECORDS, X86_CODE, AUDIO, IMAGE };

std::vector<uint8_t> Make(Content kind, size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v;
    v.reserve(n + 16);
    static const char* const WORDS[] = {"the ", "window ", "match ", "of ", "block ", "table ", "and ",
                                        "filter ", "length ", "distance ", "\n", "a ", "to ", "archive "};
    while (v.size() < n) {
        switch (kind) {
        case RANDOM: v.push_back(uint8_t(rng())); break;
        case REPETITIVE: {
            static const char PATTERN[] = "abcabcabd0123";
            v.push_back(uint8_t(PATTERN[v.size() % 13]));
            if (rng() % 3000 == 0) v.push_back(uint8_t(rng()));
            break;
        }
        case TEXT:
            for (const char* w = WORDS[rng() % 14]; *w; w++) v.push_back(uint8_t(*w));
            break;
        case RECORDS: {
            size_t i = v.size() / 4;
            v.push_back(uint8_t(i));
            v.push_back(uint8_t(i * 3 + rng() % 2));
            v.push_back(uint8_t(200 - i / 7));
            v.push_back(uint8_t(i >> 8));
            break;
        }
        case X86_CODE: {
            static const uint8_t OPS[] = {0x8B, 0x45, 0x08, 0x89, 0xC1, 0x90, 0x50, 0x5D, 0xC3, 0x83};
            v.push_back(OPS[rng() % 10]);
            if (rng() % 5 == 0) {
                v.push_back(rng() % 3 ? 0xE8 : 0xE9);
                // Mostly calls to a few functions (relative to the address field), some
                // targets near the top of the 16 MiB range and some far away.
                uint32_t r = rng() % 8;
                uint32_t t = r == 0   ? 0xFFFFFFu - rng() % 64
                             : r == 1 ? uint32_t(-int32_t(rng() % 0x4000))
                                      : 0x1000 * (rng() % 40) - uint32_t(v.size());
                for (int k = 0; k < 4; k++) v.push_back(uint8_t(t >> (8 * k)));
            }
            break;
        }
        case AUDIO: {  // two channels of smooth waves with a little noise
            double t = double(v.size() / 2);
            v.push_back(uint8_t(int(128 + 100 * std::sin(t / 23.0)) + int(rng() % 3)));
            v.push_back(uint8_t(int(128 + 70 * std::sin(t / 57.0 + 1)) + int(rng() % 3)));
            break;
        }
        case IMAGE: {  // 3-byte pixels in rows of 300 bytes with gradients
            size_t i = v.size() / 3, x = i % 100, y = i / 100;
            v.push_back(uint8_t(x + y));
            v.push_back(uint8_t(2 * x + rng() % 2));
            v.push_back(uint8_t(y * 3));
            break;
        }
        }
    }
    v.resize(n);
    return v;
}

// The window defaults to the writer's default dictionary, which its matches may span.
std::vector<uint8_t> Decode29(const std::vector<uint8_t>& packed, int64_t expected, size_t chunk = SIZE_MAX,
                              uint32_t window = 4u << 20)
{
    MemoryPackedIo io(packed);
    io.maxChunk = chunk;
    Decoder d(io);
    d.SetWindowSize(window, false);
    d.expectedSize = expected < 0 ? INT64_MAX : expected;
    d.Run(29, false);
    return io.output;
}

std::vector<uint8_t> Encode29(const std::vector<uint8_t>& data, const Encoder29Options& options)
{
    std::vector<uint8_t> packed;
    EXPECT_EQ(EncodeBuffer29(options, data.data(), data.size(), packed), ENCODE_OK);
    return packed;
}

std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Hand-built LZ blocks with fixed-width codes: every main symbol 9 bits (code = symbol),
// distance slots 6 bits, low-distance symbols 5 bits, length slots 5 bits. The code-length
// code gives each of its 20 symbols 5 bits, so a length change d is written as d in 5 bits.
struct Stream29 {
    BitWriter w;
    uint8_t previous[TABLE_LENGTHS_29] = {};
    uint32_t mainBits = 9;

    static void FixedLengths(uint8_t* lengths, uint32_t mainBits)
    {
        uint32_t i = 0;
        for (uint32_t k = 0; k < MAIN_SYMBOLS_29; k++) lengths[i++] = uint8_t(mainBits);
        for (uint32_t k = 0; k < DISTANCE_SYMBOLS_29; k++) lengths[i++] = 6;
        for (uint32_t k = 0; k < LOW_DISTANCE_SYMBOLS_29; k++) lengths[i++] = 5;
        for (uint32_t k = 0; k < LENGTH_SYMBOLS_29; k++) lengths[i++] = 5;
    }
    // A block start with the tables above; keep codes the lengths as changes to the previous.
    void Tables(bool keep, uint32_t bits = 9)
    {
        mainBits = bits;
        w.AlignToByte();
        w.Write(0, 1);
        w.Write(keep ? 1 : 0, 1);
        if (!keep) std::fill(std::begin(previous), std::end(previous), 0);
        for (int i = 0; i < 20; i++) w.Write(5, 4);
        uint8_t lengths[TABLE_LENGTHS_29];
        FixedLengths(lengths, bits);
        for (uint32_t i = 0; i < TABLE_LENGTHS_29; i++) w.Write((lengths[i] - previous[i]) & 15, 5);
        std::copy(lengths, lengths + TABLE_LENGTHS_29, previous);
    }
    void Symbol(uint32_t s) { w.Write(s, mainBits); }
    void Literals(const std::string& s)
    {
        for (char c : s) Symbol(uint8_t(c));
    }
    // A new match (slot 0..27, extra length bits) at distance slot d with its raw fields.
    void Match(uint32_t lengthSlot, uint32_t lengthExtra, uint32_t d, uint32_t high, int lowSymbol)
    {
        Symbol(SYMBOL29_FIRST_MATCH + lengthSlot);
        w.Write(lengthExtra, SLOTS29.lengthBits[lengthSlot]);
        w.Write(d, 6);
        uint32_t bits = SLOTS29.distanceBits[d];
        if (d > 9) {
            if (bits > 4) w.Write(high, bits - 4);
            if (lowSymbol >= 0) w.Write(uint32_t(lowSymbol), 5);
        } else {
            w.Write(high, bits);
        }
    }
    void EndOfEntry(bool newTablesNext)
    {
        Symbol(SYMBOL29_END_OF_BLOCK);
        w.Write(0, 1);
        w.Write(newTablesNext ? 1 : 0, 1);
    }
    void NextBlock(bool keep, uint32_t bits = 9)
    {
        Symbol(SYMBOL29_END_OF_BLOCK);
        w.Write(1, 1);
        Tables(keep, bits);
    }
    // A filter record: flags, then the body bytes (size coded in the flags or after them).
    void Filter(uint32_t flags, const std::vector<uint8_t>& body)
    {
        Symbol(SYMBOL29_FILTER);
        uint32_t size = uint32_t(body.size());
        if (size <= 6) {
            w.Write(flags | (size - 1), 8);
        } else if (size <= 262) {
            w.Write(flags | 6, 8);
            w.Write(size - 7, 8);
        } else {
            w.Write(flags | 7, 8);
            w.Write(size, 16);
        }
        w.WriteBytes(body);
    }
    std::vector<uint8_t> Bytes() const { return w.Bytes(); }
};

void PutNumber(BitWriter& w, uint32_t v)
{
    if (v < 16) w.Write(0, 2), w.Write(v, 4);
    else if (v < 256) w.Write(1, 2), w.Write(v, 8);
    else if (v < 0x10000) w.Write(2, 2), w.Write(v, 16);
    else w.Write(3, 2), w.Write(v >> 16, 16), w.Write(v & 0xFFFF, 16);
}

// A filter record body: the raw program number field (p + 1, 0 resets; -1: none), start,
// length, registers, code.
std::vector<uint8_t> RecordBody(int64_t number, uint32_t start, int64_t length, uint32_t registerMask,
                                const std::vector<uint32_t>& registers, const std::vector<uint8_t>& code)
{
    BitWriter b;
    if (number >= 0) PutNumber(b, uint32_t(number));
    PutNumber(b, start);
    if (length >= 0) PutNumber(b, uint32_t(length));
    if (registerMask) {
        b.Write(registerMask, 7);
        for (uint32_t r : registers) PutNumber(b, r);
    }
    if (!code.empty()) {
        PutNumber(b, uint32_t(code.size()));
        b.WriteBytes(code);
    }
    b.AlignToByte();
    return b.Bytes();
}

uint32_t Flags(int64_t number, int64_t length, uint32_t registerMask)
{
    return (number >= 0 ? 0x80u : 0) | (length >= 0 ? 0x20u : 0) | (registerMask ? 0x10u : 0);
}

}  // namespace

TEST(Decoder29RoundTrip, ContentLevelsAndFilters)
{
    struct Case {
        const char* name;
        Content content;
        size_t size;
        Filter29Choice filter;
        unsigned level;
        uint32_t blockSymbols;
    };
    const Case CASES[] = {
        {"empty", TEXT, 0, FILTER29_AUTO, 3, 0x8000},
        {"one byte", TEXT, 1, FILTER29_AUTO, 3, 0x8000},
        {"text", TEXT, 300000, FILTER29_AUTO, 3, 0x8000},
        {"text fast", TEXT, 100000, FILTER29_NONE, 1, 0x8000},
        {"text best, many small blocks", TEXT, 100000, FILTER29_NONE, 5, 300},
        {"random", RANDOM, 70000, FILTER29_AUTO, 3, 0x8000},
        {"repetitive", REPETITIVE, 200000, FILTER29_AUTO, 4, 0x8000},
        {"x86 chosen by content", X86_CODE, 300000, FILTER29_AUTO, 3, 0x8000},
        {"x86 calls", X86_CODE, 100000, FILTER29_E8, 3, 0x8000},
        {"x86 calls and jumps", X86_CODE, 100000, FILTER29_E8E9, 3, 0x8000},
        {"itanium", RANDOM, 50000, FILTER29_ITANIUM, 2, 0x8000},
        {"records as delta", RECORDS, 200000, FILTER29_DELTA, 3, 0x8000},
        {"records chosen by content", RECORDS, 200000, FILTER29_AUTO, 3, 0x8000},
        {"image", IMAGE, 150000, FILTER29_RGB, 3, 0x8000},
        {"audio", AUDIO, 150000, FILTER29_AUDIO, 3, 0x8000},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data = Make(c.content, c.size, uint32_t(c.size));
        Encoder29Options options;
        options.filter = c.filter;
        options.level = c.level;
        options.blockSymbols = c.blockSymbols;
        options.channels = c.content == AUDIO ? 2 : 4;
        options.rgbStride = 300;
        options.rgbFirstColour = 1;
        std::vector<uint8_t> packed = Encode29(data, options);
        EXPECT_EQ(Decode29(packed, int64_t(data.size())), data);
        // Input arriving in small pieces decodes the same.
        EXPECT_EQ(Decode29(packed, int64_t(data.size()), 7), data);
        if (c.content == TEXT && c.size > 1000) {
            EXPECT_LT(packed.size(), data.size() / 2);
        }
    }
}

TEST(Decoder29RoundTrip, FiltersShrinkTheirContent)
{
    struct Case {
        Content content;
        Filter29Choice filter;
    } const CASES[] = {{X86_CODE, FILTER29_E8E9}, {RECORDS, FILTER29_DELTA}, {IMAGE, FILTER29_RGB}, {AUDIO, FILTER29_AUDIO}};
    for (const Case& c : CASES) {
        std::vector<uint8_t> data = Make(c.content, 120000, 5);
        Encoder29Options plain, filtered;
        plain.filter = FILTER29_NONE;
        filtered.filter = c.filter;
        filtered.channels = c.content == AUDIO ? 2 : 4;
        filtered.rgbStride = 300;
        std::vector<uint8_t> a = Encode29(data, plain), b = Encode29(data, filtered);
        EXPECT_LT(b.size(), a.size()) << c.filter;
        EXPECT_EQ(Decode29(b, int64_t(data.size())), data) << c.filter;
    }
}

TEST(Decoder29RoundTrip, WindowWrapsWithSmallDictionary)
{
    // 1 MiB through a 256 KiB window: matches and filter blocks cross the window end.
    std::vector<uint8_t> data = Make(X86_CODE, 1 << 20, 9);
    Encoder29Options options;
    options.dictionarySize = 0x40000;
    options.filter = FILTER29_E8E9;
    std::vector<uint8_t> packed = Encode29(data, options);
    EXPECT_EQ(Decode29(packed, int64_t(data.size()), SIZE_MAX, 0x40000), data);
}

TEST(Decoder29RoundTrip, SolidRunCarriesWindowTablesAndPrograms)
{
    Encoder29 encoder;
    Encoder29Options options;
    options.filter = FILTER29_AUTO;
    ASSERT_EQ(encoder.Configure(options), ENCODE_OK);
    std::vector<std::vector<uint8_t>> entries = {Make(TEXT, 50000, 1), Make(TEXT, 50000, 1), Make(X86_CODE, 80000, 2),
                                                 Make(X86_CODE, 80000, 2), {}, Make(RECORDS, 70000, 3)};
    std::vector<std::vector<uint8_t>> packed(entries.size());
    for (size_t i = 0; i < entries.size(); i++)
        ASSERT_EQ(encoder.EncodeEntry(entries[i].data(), entries[i].size(), i > 0, packed[i]), ENCODE_OK);
    // The repeated entries refer back to their twins.
    EXPECT_LT(packed[1].size(), packed[0].size() / 10);
    EXPECT_LT(packed[3].size(), packed[2].size() / 10);

    MemoryPackedIo io;
    Decoder d(io);
    d.SetWindowSize(encoder.DictionarySize(), false);
    size_t at = 0;
    for (size_t i = 0; i < entries.size(); i++) {
        io.NextInput(packed[i]);
        d.expectedSize = int64_t(entries[i].size());
        d.Run(29, i > 0);
        ASSERT_EQ(io.output.size(), at + entries[i].size()) << i;
        EXPECT_TRUE(std::equal(entries[i].begin(), entries[i].end(), io.output.begin() + long(at))) << i;
        at = io.output.size();
    }
}

TEST(Decoder29Stream, LiteralsMatchesAndTheirLengthRules)
{
    Stream29 s;
    s.Tables(false);
    s.Literals("abcd");
    s.Match(0, 0, 3, 0, -1);  // length 3 at distance 4
    s.Symbol(SYMBOL29_SHORT_DISTANCE);  // 2 bytes at distance 1 + 2 bits
    s.w.Write(0, 2);
    s.Symbol(SYMBOL29_REPEAT_LAST);     // again 2 at distance 1
    s.Symbol(SYMBOL29_OLD_DISTANCE + 1);  // distance 4 back to the front, length slot 1: 3 bytes
    s.w.Write(1, 5);
    s.EndOfEntry(true);
    EXPECT_EQ(Decode29(s.Bytes(), -1), Bytes("abcdabcccccccc"));

    // Repeat-last before any match copies nothing.
    Stream29 t;
    t.Tables(false);
    t.Symbol(SYMBOL29_REPEAT_LAST);
    t.Literals("x");
    t.EndOfEntry(true);
    EXPECT_EQ(Decode29(t.Bytes(), -1), Bytes("x"));
}

TEST(Decoder29Stream, DistanceBonusAtItsLimits)
{
    // Distances 0x1FFF, 0x2000 and 0x40000 with length slot 0 copy 3, 4 and 5 bytes.
    struct Case {
        uint32_t distance;
        size_t copied;
    } const CASES[] = {{0x1FFF, 3}, {0x2000, 4}, {0x40000, 5}};
    for (const Case& c : CASES) {
        uint32_t v = c.distance - 1;
        uint32_t d = 0;
        while (d + 1 < DISTANCE_SYMBOLS_29 && SLOTS29.distanceBase[d + 1] <= v) d++;
        uint32_t rest = v - SLOTS29.distanceBase[d];
        Stream29 s;
        s.Tables(false);
        s.Literals("q");
        s.Match(0, 0, d, rest >> 4, int(rest & 15));
        s.EndOfEntry(true);
        std::vector<uint8_t> out = Decode29(s.Bytes(), -1, SIZE_MAX, 0x80000);
        EXPECT_EQ(out.size(), 1 + c.copied) << c.distance;
    }
}

TEST(Decoder29Stream, LowDistanceRepeatCoversFifteenMoreMatches)
{
    Stream29 s;
    s.Tables(false);
    std::string text;
    for (int i = 0; i < 64; i++) text += char('A' + i % 26) , text += char('a' + (i * 7) % 26);
    s.Literals(text);
    // Slot 10 (4 bits, base 32): distance 33 + low part. Low 5 sets the previous low part, then
    // symbol 16 makes this and the next 15 matches use 5 without a symbol; the 17th reads again.
    s.Match(0, 0, 10, 0, 5);
    s.Match(0, 0, 10, 0, LOW_DISTANCE29_REPEAT);
    for (int i = 0; i < 15; i++) s.Match(0, 0, 10, 0, -1);
    s.Match(0, 0, 10, 0, 2);
    s.EndOfEntry(true);
    std::vector<uint8_t> expected(text.begin(), text.end());
    auto copy = [&](uint32_t length, uint32_t distance) {
        for (uint32_t i = 0; i < length; i++) expected.push_back(expected[expected.size() - distance]);
    };
    for (int i = 0; i < 17; i++) copy(3, 38);
    copy(3, 35);
    EXPECT_EQ(Decode29(s.Bytes(), -1), expected);
}

TEST(Decoder29Stream, DeltaCodedTablesAcrossBlocks)
{
    // Second block keeps the previous lengths and adds 1 to each: main codes become 10 bits
    // (the other tables change too, which the writer accounts for by widening them here).
    Stream29 s;
    s.Tables(false);
    s.Literals("ab");
    s.Symbol(SYMBOL29_END_OF_BLOCK);
    s.w.Write(1, 1);
    s.w.AlignToByte();
    s.w.Write(0, 1);
    s.w.Write(1, 1);  // keep: changes to the previous lengths
    for (int i = 0; i < 20; i++) s.w.Write(5, 4);
    for (uint32_t i = 0; i < TABLE_LENGTHS_29; i++) s.w.Write(i < MAIN_SYMBOLS_29 ? 1 : 0, 5);
    s.mainBits = 10;
    s.Literals("cd");
    // Third block without bit 14: the lengths are coded from zero again (9 bits).
    s.NextBlock(false, 9);
    s.Literals("ef");
    s.EndOfEntry(true);
    EXPECT_EQ(Decode29(s.Bytes(), -1), Bytes("abcdef"));
}

TEST(Decoder29Stream, EndOfBlockFormsInASolidRun)
{
    // Entry 1 ends with bit 14 clear: entry 2 has no block start and uses the same tables.
    // Entry 2 ends with bit 14 set: entry 3 begins with new tables.
    Stream29 a, b, c;
    a.Tables(false);
    a.Literals("one");
    a.EndOfEntry(false);
    b.Literals("two");
    b.Match(0, 0, 3, 0, -1);  // "wo" + ... distance 4 from "two": "otw"? checked below
    b.EndOfEntry(true);
    c.Tables(false, 10);
    c.Literals("three");
    c.EndOfEntry(true);

    MemoryPackedIo io;
    Decoder d(io);
    d.SetWindowSize(MIN_WINDOW_SIZE, false);
    d.expectedSize = INT64_MAX;
    io.NextInput(a.Bytes());
    d.Run(29, false);
    io.NextInput(b.Bytes());
    d.Run(29, true);
    io.NextInput(c.Bytes());
    d.Run(29, true);
    EXPECT_EQ(io.output, Bytes("onetwoetwthree"));

    // Without solid the second stream has no tables: nothing comes out.
    EXPECT_TRUE(Decode29(b.Bytes(), -1).empty());
}

TEST(Decoder29Stream, FilterProgramsByRecognition)
{
    const std::vector<uint8_t> delta = MakeFilterProgram29(FK29_DELTA);
    ASSERT_EQ(RecogniseProgram29(delta.data(), delta.size()), FK29_DELTA);
    std::vector<uint8_t> unknown = delta;
    unknown[5] ^= 1;
    unknown[0] ^= 1;  // XOR rule still holds, CRC does not
    ASSERT_EQ(RecogniseProgram29(unknown.data(), unknown.size()), FK29_NONE);

    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        bool chained;
        std::string expected;
    } const CASES[] = {
        // Delta of one channel over "\x01\x01\x01\x01": running sums 0-1, -2, ...
        {"delta", delta, false, "<\xFF\xFE\xFD\xFC>"},
        {"unknown program leaves its block out", unknown, false, "<>"},
        // A second call on the same block (length = first output size) runs on its output.
        {"chained", delta, true, "<\x01\x03\x06\x0A>"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Stream29 s;
        s.Tables(false);
        s.Literals("<");
        s.Filter(Flags(1, 4, 1), RecordBody(1, 0, 4, 1, {1}, c.code));
        if (c.chained) s.Filter(Flags(-1, -1, 1), RecordBody(-1, 0, -1, 1, {1}, {}));
        s.Literals("\x01\x01\x01\x01>");
        s.EndOfEntry(true);
        std::vector<uint8_t> out = Decode29(s.Bytes(), -1);
        EXPECT_EQ(std::string(out.begin(), out.end()), c.expected);
    }
}

TEST(Decoder29Stream, ProgramReuseAndReset)
{
    const std::vector<uint8_t> delta = MakeFilterProgram29(FK29_DELTA);
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "reuse");
        Stream29 s;
        s.Tables(false);
        s.Filter(Flags(1, 2, 1), RecordBody(1, 0, 2, 1, {1}, delta));
        s.Literals("\x01\x01");
        // Reuse without a length: the last length (2) of program 0.
        s.Filter(Flags(-1, -1, 1), RecordBody(-1, 0, -1, 1, {1}, {}));
        s.Literals("\x02\x02");
        if (reset) {
            // Number 0 clears the programs and the calls not yet applied; program 0 then
            // needs its code again, and an unknown one leaves its block out.
            s.Filter(Flags(0, 2, 0), RecordBody(0, 0, 2, 0, {}, std::vector<uint8_t>(29, 0)));
            s.Literals("zz");
        }
        s.Literals("!");
        s.EndOfEntry(true);
        std::vector<uint8_t> expected = reset ? std::vector<uint8_t>{1, 1, 2, 2, '!'}
                                              : std::vector<uint8_t>{0xFF, 0xFE, 0xFE, 0xFC, '!'};
        EXPECT_EQ(Decode29(s.Bytes(), -1), expected);
    }
}

TEST(Decoder29Hostile, BoundedAndClean)
{
    const std::vector<uint8_t> e8 = MakeFilterProgram29(FK29_E8);
    struct Case {
        const char* name;
        uint32_t flags;
        std::vector<uint8_t> body;
    };
    const Case CASES[] = {
        {"program number past the table", 0x80, RecordBody(8, 0, -1, 0, {}, {})},
        {"huge length", Flags(1, 1, 0), RecordBody(1, 0, 0xFFFFFFF0u, 0, {}, e8)},
        {"huge start", Flags(1, 4, 0), RecordBody(1, 0xFFFFFF00u, 4, 0, {}, e8)},
        {"length past filter memory", Flags(1, 1, 0), RecordBody(1, 0, 0x3FFFF, 0, {}, e8)},
        // The length register overwritten with 0xFFFFFFFF: the filter refuses and its block
        // passes as 0x3FFFF bytes of filter memory, cut at the declared size.
        {"absurd registers", Flags(1, 8, 0x7F),
         RecordBody(1, 0, 8, 0x7F, {0xFFFFFFFFu, 0xFFFFFFFFu, 7, 8, 0xFFFFFFFFu, 9, 0xFFFFFFFFu}, MakeFilterProgram29(FK29_RGB))},
        {"code size past the record", Flags(1, 4, 0), RecordBody(1, 0, 4, 0, {}, {})},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Stream29 s;
        s.Tables(false);
        for (int i = 0; i < 3; i++) {
            s.Filter(c.flags, c.body);
            s.Literals("0123456789");
        }
        s.EndOfEntry(true);
        std::vector<uint8_t> out = Decode29(s.Bytes(), 1000);
        EXPECT_LE(out.size(), 1000u);
    }
    // A block that never ends: literals until the input runs out, then the final write-out.
    Stream29 s;
    s.Tables(false);
    s.Literals(std::string(5000, 'x'));
    std::vector<uint8_t> out = Decode29(s.Bytes(), -1);
    EXPECT_GE(out.size(), 5000u);
    EXPECT_LE(out.size(), 5000u + 64);
    // Garbage after a valid start, and garbage alone, in many seeds.
    for (uint32_t seed = 0; seed < 200; seed++) {
        std::vector<uint8_t> junk = Make(RANDOM, 2000, seed);
        std::vector<uint8_t> packed = seed % 2 ? s.Bytes() : std::vector<uint8_t>();
        packed.insert(packed.end(), junk.begin(), junk.end());
        EXPECT_LE(Decode29(packed, 100000).size(), 100000u);
    }
}

TEST(Decoder29Hostile, FragmentedWindowGivesNothing)
{
    std::vector<uint8_t> data = Make(TEXT, 1000, 1);
    std::vector<uint8_t> packed = Encode29(data, Encoder29Options());
    MemoryPackedIo io(packed);
    Decoder d(io);
    d.SetAllocationLimitsForTest(1, 6u << 20);
    d.SetWindowSize(16u << 20, false);
    ASSERT_TRUE(d.Window().fragmented);
    d.expectedSize = 1000;
    d.Run(29, false);
    EXPECT_TRUE(io.output.empty());
}

TEST(Decoder29RoundTrip, PpmBlocks)
{
    struct Case {
        const char* name;
        Content content;
        size_t size;
        Filter29Choice filter;
        int order;
        int memoryMb;
    } const CASES[] = {
        {"text", TEXT, 60000, FILTER29_NONE, 6, 16},
        {"text, high order, small heap", TEXT, 60000, FILTER29_NONE, 64, 1},
        {"runs and long matches", REPETITIVE, 100000, FILTER29_NONE, 4, 8},
        {"every byte value, escapes in the data", RANDOM, 20000, FILTER29_NONE, 2, 1},
        {"filter records in the model's stream", RECORDS, 60000, FILTER29_DELTA, 8, 16},
        {"empty", TEXT, 0, FILTER29_NONE, 6, 16},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data = Make(c.content, c.size, 77);
        Encoder29Options options;
        options.method = METHOD29_PPM;
        options.filter = c.filter;
        options.ppmOrder = c.order;
        options.ppmMemoryMb = c.memoryMb;
        std::vector<uint8_t> packed = Encode29(data, options);
        EXPECT_EQ(Decode29(packed, int64_t(data.size())), data);
        EXPECT_EQ(Decode29(packed, int64_t(data.size()), 5), data);
    }
    // At level 5 text goes to the model by itself, and beats the LZ form.
    std::vector<uint8_t> text = Make(TEXT, 100000, 3);
    Encoder29Options best, lz;
    best.level = 5;
    lz.level = 5;
    lz.method = METHOD29_LZ;
    std::vector<uint8_t> a = Encode29(text, best), b = Encode29(text, lz);
    EXPECT_LT(a.size(), b.size());
    EXPECT_EQ(Decode29(a, int64_t(text.size())), text);
}

TEST(Decoder29RoundTrip, SolidRunMixingPpmAndLz)
{
    Encoder29 encoder;
    struct Step {
        Method29 method;
        Content content;
        size_t size;
    } const STEPS[] = {{METHOD29_PPM, TEXT, 40000}, {METHOD29_PPM, TEXT, 30000}, {METHOD29_LZ, X86_CODE, 50000},
                       {METHOD29_PPM, TEXT, 20000}, {METHOD29_LZ, TEXT, 40000}};
    MemoryPackedIo io;
    Decoder d(io);
    d.SetWindowSize(4u << 20, false);
    std::vector<uint8_t> all;
    ASSERT_EQ(encoder.Configure(Encoder29Options()), ENCODE_OK);
    for (size_t i = 0; i < std::size(STEPS); i++) {
        encoder.SetMethod(STEPS[i].method);
        std::vector<uint8_t> data = Make(STEPS[i].content, STEPS[i].size, uint32_t(i / 2));
        std::vector<uint8_t> packed;
        ASSERT_EQ(encoder.EncodeEntry(data.data(), data.size(), i > 0, packed), ENCODE_OK);
        io.NextInput(packed);
        d.expectedSize = int64_t(data.size());
        d.Run(29, i > 0);
        all.insert(all.end(), data.begin(), data.end());
        ASSERT_EQ(io.output, all) << i;
    }
}

TEST(Decoder29Stream, PpmEscapes)
{
    // Escape codes built symbol by symbol with the model's encoder: the escape byte followed
    // by 7 (no code) is the escape byte itself; the match code with distance bytes 0, 0, 0
    // and length byte 0 copies 32 bytes from distance 2; the run code copies from distance 1.
    std::vector<uint8_t> packed;
    PpmEncoder ppm;
    ASSERT_TRUE(ppm.StartBlock(packed, 4, 1, 'E', true));
    for (char c : std::string("ab")) ASSERT_TRUE(ppm.EncodeLiteral(uint8_t(c)));
    ASSERT_TRUE(ppm.EncodeSymbol('E'));
    ASSERT_TRUE(ppm.EncodeSymbol(7));
    ASSERT_TRUE(ppm.EncodeSymbol('E'));
    ASSERT_TRUE(ppm.EncodeSymbol(PPM29_MATCH));
    for (int i = 0; i < 4; i++) ASSERT_TRUE(ppm.EncodeSymbol(0));
    ASSERT_TRUE(ppm.EncodeRun(4));
    ASSERT_TRUE(ppm.EncodeEndOfData());
    std::string expected = "abE";
    for (int i = 0; i < 32; i++) expected += expected[expected.size() - 2];
    expected += std::string(4, expected.back());
    std::vector<uint8_t> out = Decode29(packed, -1);
    EXPECT_EQ(std::string(out.begin(), out.end()), expected);

    // A new-block code switches to LZ tables in the same entry.
    packed.clear();
    PpmEncoder again;
    ASSERT_TRUE(again.StartBlock(packed, 6, 1, 2, true));
    ASSERT_TRUE(again.EncodeLiteral('P'));
    ASSERT_TRUE(again.EncodeNewBlock());
    Stream29 lz;
    lz.Tables(false);
    lz.Literals("L");
    lz.EndOfEntry(true);
    const std::vector<uint8_t> lzBytes = lz.Bytes();
    packed.insert(packed.end(), lzBytes.begin(), lzBytes.end());
    EXPECT_EQ(Decode29(packed, -1), Bytes("PL"));
}

TEST(Decoder29Hostile, PpmDamageResetsTheModel)
{
    // A block start without a model to continue fails at once.
    EXPECT_TRUE(Decode29({0x80, 0x40, 0x02, 0, 0, 0, 0}, -1).empty());
    // A damaged model stream ends the entry; the next solid entry finds LZ mode and a clean
    // model, so its LZ block decodes.
    std::vector<uint8_t> text = Make(TEXT, 20000, 8);
    Encoder29Options options;
    options.method = METHOD29_PPM;
    std::vector<uint8_t> packed = Encode29(text, options);
    for (size_t i = 10; i < packed.size(); i += 97) packed[i] ^= 0x5A;
    Stream29 next;
    next.Tables(false);
    next.Literals("ok");
    next.EndOfEntry(true);

    MemoryPackedIo io(packed);
    Decoder d(io);
    d.SetWindowSize(MIN_WINDOW_SIZE, false);
    d.expectedSize = int64_t(text.size());
    d.Run(29, false);
    EXPECT_LE(io.output.size(), text.size());
    size_t before = io.output.size();
    io.NextInput(next.Bytes());
    d.expectedSize = 2;
    d.Run(29, true);
    EXPECT_EQ(std::vector<uint8_t>(io.output.begin() + long(before), io.output.end()), Bytes("ok"));
}

TEST(Decoder29RoundTrip, ManySmallSolidEntriesAcrossHistoryTrims)
{
    // 400 entries of 600 bytes through a 64 KiB dictionary: the writer drops old history
    // several times, and every entry still refers back only within the decoder's window.
    Encoder29 encoder;
    Encoder29Options options;
    options.dictionarySize = 0x10000;
    ASSERT_EQ(encoder.Configure(options), ENCODE_OK);
    MemoryPackedIo io;
    Decoder d(io);
    d.SetWindowSize(encoder.DictionarySize(), false);
    std::vector<uint8_t> all;
    for (uint32_t i = 0; i < 400; i++) {
        std::vector<uint8_t> data = Make(i % 3 ? TEXT : X86_CODE, 600, i % 7);
        std::vector<uint8_t> packed;
        ASSERT_EQ(encoder.EncodeEntry(data.data(), data.size(), i > 0, packed), ENCODE_OK);
        io.NextInput(packed);
        d.expectedSize = int64_t(data.size());
        d.Run(29, i > 0);
        all.insert(all.end(), data.begin(), data.end());
        ASSERT_EQ(io.output.size(), all.size()) << i;
    }
    EXPECT_EQ(io.output, all);
}

// The streamed form of an entry, fed in pieces of any size, gives exactly the bytes of the
// whole-entry form, solid runs included; entries many dictionaries long (the history slides)
// still decode.
TEST(Decoder29RoundTrip, StreamedEntriesMatchWholeOnes)
{
    struct Case {
        Content content;
        size_t size;
        unsigned level;
        Method29 method;
        uint32_t dictionary;
    } const CASES[] = {
        {TEXT, 0, 3, METHOD29_AUTO, 0x10000},
        {TEXT, 300000, 3, METHOD29_AUTO, 0x10000},      // LZ, history slides several times
        {X86_CODE, 150000, 2, METHOD29_AUTO, 0x10000},  // filtered segments
        {TEXT, 60000, 5, METHOD29_AUTO, 0x10000},       // PPMd chosen by content
        {RECORDS, 100000, 1, METHOD29_LZ, 0x20000},
    };
    const size_t PIECES[] = {1, 4093, 0x8000, 0x8001, 1u << 20};
    for (const Case& c : CASES) {
        Encoder29Options options;
        options.level = c.level;
        options.method = c.method;
        options.dictionarySize = c.dictionary;
        Encoder29 whole, streamed;
        ASSERT_EQ(whole.Configure(options), ENCODE_OK);
        ASSERT_EQ(streamed.Configure(options), ENCODE_OK);
        MemoryPackedIo io;
        Decoder d(io);
        d.SetWindowSize(whole.DictionarySize(), false);
        std::vector<uint8_t> all;
        // A solid run of three entries, each streamed in a different piece size.
        for (uint32_t e = 0; e < 3; e++) {
            std::vector<uint8_t> data = Make(c.content, c.size, e);
            std::vector<uint8_t> expected;
            ASSERT_EQ(whole.EncodeEntry(data.data(), data.size(), e > 0, expected), ENCODE_OK);
            size_t piece = PIECES[(e + c.size) % std::size(PIECES)];
            if (c.size > 50000 && piece == 1) piece = 3;  // keeps the run short
            EntryProfile29 profile;
            for (size_t at = 0; at < data.size(); at += piece)
                profile.Add(data.data() + at, std::min(piece, data.size() - at));
            MemorySink sink;
            ASSERT_EQ(streamed.BeginEntry(sink, profile, e > 0), ENCODE_OK);
            for (size_t at = 0; at < data.size(); at += piece)
                ASSERT_EQ(streamed.Write(data.data() + at, std::min(piece, data.size() - at)), ENCODE_OK);
            ASSERT_EQ(streamed.FinishEntry(), ENCODE_OK);
            ASSERT_EQ(sink.bytes, expected) << c.size << " entry " << e << " pieces " << piece;

            io.NextInput(expected);
            d.expectedSize = int64_t(data.size());
            d.Run(29, e > 0);
            all.insert(all.end(), data.begin(), data.end());
            ASSERT_EQ(io.output, all) << c.size << " entry " << e;
        }
    }
    // Out of order calls are refused.
    Encoder29 encoder;
    ASSERT_EQ(encoder.Configure(Encoder29Options()), ENCODE_OK);
    uint8_t byte = 0;
    EXPECT_EQ(encoder.Write(&byte, 1), ENCODE_BAD_STATE);
    EXPECT_EQ(encoder.FinishEntry(), ENCODE_BAD_STATE);
}
