// The fast 5.0 loop gives exactly what the careful loop alone gives: the same output bytes,
// the same written count, on streams from the project's compressor, on random token streams,
// on streams that read across the window end, and on damaged streams. Both forms of the fast
// loop (plain and BMI2, where the processor has it) are compared with the careful loop.
#include "crypto/CpuFeatures.h"
#include "decode/Decoder.h"
#include "encode/Encoder50.h"
#include "tests/support/MemoryPackedIo.h"
#include "tests/unit/decode/StreamBuilder50.h"
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

struct Outcome {
    std::vector<uint8_t> output;
    int64_t written = 0;
    uint64_t fastBytes = 0;
};

// Decodes entries (one non-solid, then solid continuations) with the given loop.
Outcome Decode(const std::vector<std::vector<uint8_t>>& entries, uint32_t dictionary, int64_t declared,
               Decoder::FastLoop mode, size_t chunk = SIZE_MAX)
{
    MemoryPackedIo io;
    io.maxChunk = chunk;
    Decoder d(io);
    d.SetFastLoopForTest(mode);
    d.SetWindowSize(dictionary, false);
    Outcome r;
    for (size_t k = 0; k < entries.size(); k++) {
        io.NextInput(entries[k]);
        d.expectedSize = declared;
        d.Run(50, k > 0);
        r.written += d.WrittenSize();
    }
    r.output = io.output;
    r.fastBytes = d.FastBytesForTest();
    return r;
}

std::vector<Decoder::FastLoop> FastModes()
{
    std::vector<Decoder::FastLoop> modes = {Decoder::FAST_PLAIN};
    if (HasBmi2()) modes.push_back(Decoder::FAST_BMI2);
    else std::printf("[ note ] no BMI2 on this processor: only the plain fast loop is compared\n");
    return modes;
}

// Compares every fast form with the careful loop; returns the careful loop's outcome.
Outcome ExpectSameAsCareful(const std::vector<std::vector<uint8_t>>& entries, uint32_t dictionary,
                            int64_t declared, const std::string& what, size_t chunk = SIZE_MAX)
{
    Outcome careful = Decode(entries, dictionary, declared, Decoder::FAST_OFF, chunk);
    EXPECT_EQ(careful.fastBytes, 0u) << what;
    for (Decoder::FastLoop mode : FastModes()) {
        Outcome fast = Decode(entries, dictionary, declared, mode, chunk);
        EXPECT_EQ(fast.written, careful.written) << what << " mode " << mode;
        EXPECT_EQ(fast.output.size(), careful.output.size()) << what << " mode " << mode;
        EXPECT_TRUE(fast.output == careful.output) << what << " mode " << mode;
    }
    return careful;
}

std::vector<uint8_t> Sample(int kind, size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v;
    static const char* const WORDS[] = {"the ", "window ", "of ", "match ", "\n", "distance ", "a ", "literal "};
    while (v.size() < n) {
        if (kind == 0) {
            for (const char* w = WORDS[rng() % 8]; *w; w++) v.push_back(uint8_t(*w));
        } else if (kind == 1) {
            v.push_back(uint8_t(rng()));
        } else if (kind == 2) {  // code-like: calls among other bytes, for the x86 filter
            v.push_back(uint8_t(rng() % 7 == 0 ? 0xE8 : rng() % 40));
        } else {  // short periods: overlapping copies of every small distance
            uint32_t period = 1 + rng() % 12, count = 20 + rng() % 200;
            for (uint32_t i = 0; i < count; i++) v.push_back(uint8_t('A' + (i % period)));
            v.push_back(uint8_t(rng()));
        }
    }
    v.resize(n);
    return v;
}

TEST(Decoder50Fast, CompressorStreamsDecodeAsWithTheCarefulLoop)
{
    struct Case {
        int kind;
        size_t size;
        uint32_t dictionary;
        unsigned level;
    };
    // Small and large entries; data longer than the window, so the window wraps and write-out
    // happens many times mid-stream.
    const Case CASES[] = {
        {0, 1, 1u << 18, 3},      {0, 5000, 1u << 18, 1},    {0, 1200000, 1u << 18, 1},
        {1, 300000, 1u << 18, 1}, {2, 600000, 1u << 18, 2},  {3, 700000, 1u << 18, 1},
        {0, 600000, 4u << 20, 3},
    };
    for (const Case& c : CASES) {
        std::vector<uint8_t> data = Sample(c.kind, c.size, uint32_t(c.size + c.kind));
        EncoderOptions options;
        options.level = c.level;
        options.dictionarySize = c.dictionary;
        std::vector<uint8_t> packed;
        ASSERT_EQ(EncodeBuffer(options, data.data(), data.size(), packed), ENCODE_OK);
        std::string what = "kind " + std::to_string(c.kind) + " size " + std::to_string(c.size);
        Outcome careful = ExpectSameAsCareful({packed}, c.dictionary, int64_t(data.size()), what);
        EXPECT_TRUE(careful.output == data) << what;
        // Input delivered in small pieces moves refillMark often.
        if (c.size > 100000)
            ExpectSameAsCareful({packed}, c.dictionary, int64_t(data.size()), what + " in pieces", 777);
    }
}

TEST(Decoder50Fast, TakesPartInLongEntries)
{
    std::vector<uint8_t> data = Sample(0, 1u << 20, 7);
    EncoderOptions options;
    std::vector<uint8_t> packed;
    ASSERT_EQ(EncodeBuffer(options, data.data(), data.size(), packed), ENCODE_OK);
    Outcome fast = Decode({packed}, 4u << 20, int64_t(data.size()), Decoder::FAST_PLAIN);
    EXPECT_TRUE(fast.output == data);
    // Most symbols go through the fast loop; the careful loop only near the ends.
    EXPECT_GT(fast.fastBytes, data.size() / 2);
}

TEST(Decoder50Fast, RandomTokenStreamsAndSolidContinuations)
{
    for (uint32_t seed = 1; seed <= 12; seed++) {
        RandomStream50 a = MakeRandomStream50(seed, 200000 + seed * 1000, 1u << 17, 50 + seed * 40);
        RandomStream50 b = MakeRandomStream50(seed + 100, 100000, 1u << 16, 300);
        std::string what = "seed " + std::to_string(seed);
        Outcome careful = ExpectSameAsCareful({a.packed}, 1u << 18, int64_t(a.expected.size()), what);
        EXPECT_TRUE(careful.output == a.expected) << what;
        // A solid second entry continues in the same window with the first one's history.
        ExpectSameAsCareful({a.packed, b.packed}, 1u << 18, 1 << 20, what + " solid");
    }
}

// Matches whose distance reaches round the window end read bytes just ahead of the output
// position: what the fast copies move past a match end must never show there.
TEST(Decoder50Fast, DistancesAcrossTheWindowEnd)
{
    const uint32_t window = 1u << 18;
    std::mt19937 rng(5);
    Block50 b;
    b.Tables();
    uint32_t made = 0;
    while (made < window + 70000) {
        if (made > window && rng() % 3 == 0) {
            // window - 20 .. window + 20 and one far beyond the window size.
            uint32_t distance = rng() % 8 == 0 ? 3 * window + rng() % 64 : window - 20 + rng() % 41;
            uint32_t bonus = (distance > 0x100) + (distance > 0x2000) + (distance > 0x40000);
            uint32_t length = 2 + rng() % 20 + bonus;
            b.Match(length, distance);
            made += length;
        } else if (made > 64 && rng() % 2 == 0) {
            uint32_t length = 2 + rng() % 40;
            b.Match(length, 16 + rng() % 48);  // copies that run past their end
            made += length;
        } else {
            b.Literal(uint8_t(rng()));
            made++;
        }
    }
    Stream50 s;
    s.Add(b, true, true);
    ExpectSameAsCareful({s.bytes}, window, int64_t(made), "across the window end");
}

// Short literal codes let several literals share one refill; what follows them may need more
// bits than are left: a repeat match with a long main code, a 15-bit length code and nine
// length bits, or a new match with the longest length field. Recent-distance codes come long
// (resolved from the Huffman table) and short (taken from the first level, followed by a long
// or a short length code).
TEST(Decoder50Fast, LiteralRunsBeforeMatchesWithLongCodes)
{
    struct Case {
        uint8_t recentBits, lengthBits;
    };
    for (const Case c : {Case{15, 15}, Case{9, 15}, Case{9, 6}}) {
        std::vector<uint8_t> lengths = DefaultLengths50();
        for (uint32_t s = 0; s < 306; s++) lengths[s] = 10;
        for (uint32_t b = 'a'; b < 'a' + 8; b++) lengths[b] = 9;
        for (uint32_t s = 257; s <= 261; s++) lengths[s] = 15;
        for (uint32_t s = 258; s <= 261; s++) lengths[s] = c.recentBits;
        for (uint32_t s = 306 + 64 + 16; s < 430; s++) lengths[s] = c.lengthBits;  // length symbols
        std::mt19937 rng(17);
        Block50 b(lengths);
        b.Tables();
        uint32_t made = 0;
        for (; made < 64; made++) b.Literal(uint8_t('a' + rng() % 8));
        while (made < 400000) {
            for (uint32_t k = rng() % 5; k > 0; k--, made++) b.Literal(uint8_t('a' + rng() % 8));
            // Short and longest lengths (the last slot has nine extra bits).
            uint32_t length = rng() % 2 ? 5 + rng() % 20 : 3600 + rng() % 490;
            switch (rng() % 3) {
            case 0: b.OldDistance(rng() % 4, length); break;
            case 1: b.RepeatLast(); break;  // the length is the last one: counted below by the decoder
            default: b.Match(length, 1 + rng() % std::min(made, 60000u)); break;
            }
            made += length;  // a bound on the output, not its size (repeats copy the last length)
        }
        Stream50 s;
        s.Add(b, true, true);
        const std::string what = "literal runs before long codes, recent " + std::to_string(c.recentBits) +
                                 " bits, lengths " + std::to_string(c.lengthBits) + " bits";
        Outcome careful = ExpectSameAsCareful({s.bytes}, 1u << 18, int64_t(made), what);
        EXPECT_GT(careful.output.size(), 200000u) << what;
    }
}

// A new match's distance is taken from the bits left after its length when they cover the
// distance code, its direct bits and the longest low-distance code. Long distance codes, long
// low-distance codes and many direct bits after literal runs and long length fields bring the
// bits needed close to what is left, on both sides of that line.
TEST(Decoder50Fast, DistancesNeedingMostOfTheBitsLeft)
{
    struct Case {
        uint8_t distanceBits, lowBits;
    };
    for (const Case c : {Case{15, 15}, Case{10, 15}, Case{15, 9}, Case{6, 12}}) {
        std::vector<uint8_t> lengths = DefaultLengths50();
        for (uint32_t s = 0; s < 306; s++) lengths[s] = 10;
        for (uint32_t b = 'a'; b < 'a' + 8; b++) lengths[b] = 9;
        for (uint32_t s = 306; s < 306 + 64; s++) lengths[s] = s % 2 ? c.distanceBits : 10;
        for (uint32_t s = 306 + 64; s < 306 + 64 + 16; s++) lengths[s] = c.lowBits;
        std::mt19937 rng(23);
        Block50 b(lengths);
        b.Tables();
        uint32_t made = 0;
        for (; made < 64; made++) b.Literal(uint8_t('a' + rng() % 8));
        const uint32_t window = 1u << 22;
        while (made < 1500000) {
            for (uint32_t k = rng() % 5; k > 0; k--, made++) b.Literal(uint8_t('a' + rng() % 8));
            // Distances of every size up to the output so far, lengths short and longest.
            const uint32_t reach = std::min(made, window);
            const uint32_t distance = 1 + (rng() % 2 ? rng() % reach : reach - 1 - rng() % 64);
            const uint32_t bonus = (distance > 0x100) + (distance > 0x2000) + (distance > 0x40000);
            const uint32_t length = (rng() % 2 ? 5 + rng() % 20 : 3600 + rng() % 490) + bonus;
            b.Match(length, distance);
            made += length;
        }
        Stream50 s;
        s.Add(b, true, true);
        const std::string what = "distance codes " + std::to_string(c.distanceBits) + " bits, low codes " +
                                 std::to_string(c.lowBits) + " bits";
        Outcome careful = ExpectSameAsCareful({s.bytes}, window, int64_t(made), what);
        EXPECT_EQ(careful.output.size(), size_t(made)) << what;
    }
}

TEST(Decoder50Fast, DamagedStreamsDecodeAsWithTheCarefulLoop)
{
    std::vector<uint8_t> data = Sample(0, 400000, 3);
    std::vector<uint8_t> code = Sample(2, 200000, 4);
    data.insert(data.end(), code.begin(), code.end());
    EncoderOptions options;
    std::vector<uint8_t> packed;
    ASSERT_EQ(EncodeBuffer(options, data.data(), data.size(), packed), ENCODE_OK);
    std::mt19937 rng(11);
    for (int round = 0; round < 24; round++) {
        std::vector<uint8_t> damaged = packed;
        // A few flipped bytes anywhere, sometimes a cut.
        for (int k = 0; k < 1 + round % 4; k++) damaged[rng() % damaged.size()] ^= uint8_t(1 + rng() % 255);
        if (round % 5 == 0) damaged.resize(damaged.size() / 2 + rng() % (damaged.size() / 2));
        // The declared size is sometimes short of the output, so dropping past it is compared too.
        int64_t declared = round % 3 == 0 ? int64_t(data.size() / 3) : int64_t(data.size());
        ExpectSameAsCareful({damaged}, 1u << 18, declared, "round " + std::to_string(round));
    }
}

}  // namespace
