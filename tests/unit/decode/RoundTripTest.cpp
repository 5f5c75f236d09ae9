// Streams made by the project's own 5.0 compressor decode back to the input, byte for byte.
#include "decode/Decoder.h"
#include "encode/Encoder50.h"
#include "tests/support/HostileArchives.h"
#include "tests/support/MemoryPackedIo.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include <string>

namespace {

// One mebibyte; every window and dictionary size in these tests is a multiple or shift of it.
constexpr uint32_t MiB = 1u << 20;

enum Content { RANDOM, REPETITIVE, TEXT, RECORDS, ARM_CODE, X86_CODE };

// Builds n bytes of the chosen kind, deterministic for a given seed. TEXT, X86_CODE and ARM_CODE
// add several bytes per step, so the loop can overshoot and the final resize trims to exactly n; n
// = 0 returns an empty vector.
std::vector<uint8_t> Make(Content kind, size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v;
    v.reserve(n);
    static const char* const WORDS[] = {"the ", "window ", "match ", "of ", "block ", "table ", "and ", "filter ",
                                        "length ", "distance ", "\n", "a ", "to ", "archive "};
    while (v.size() < n) {
        switch (kind) {
        case RANDOM: v.push_back(uint8_t(rng())); break;
        case REPETITIVE: {
            // Thirteen characters repeat, and once in about 5000 bytes a random byte is inserted,
            // shifting the phase so long matches end and must restart.
            static const char PATTERN[] = "abcabcabd0123";
            v.push_back(uint8_t(PATTERN[v.size() % 13]));
            if (rng() % 5000 == 0) v.push_back(uint8_t(rng()));
            break;
        }
        case TEXT:
            for (const char* w = WORDS[rng() % 14]; *w; w++) v.push_back(uint8_t(*w));
            break;
        case RECORDS: {  // 3-byte records whose fields drift slowly: what delta suits
            // i is the record index: the first field counts up modulo 256, the second grows by 3
            // per record with a random low bit, and the third drops by one every 7 records.
            size_t i = v.size() / 3;
            v.push_back(uint8_t(i));
            v.push_back(uint8_t(i * 3 + rng() % 2));
            v.push_back(uint8_t(200 - i / 7));
            break;
        }
        case X86_CODE: {  // calls and jumps with targets all over the address range
            static const uint8_t OPS[] = {0x8B, 0x45, 0x08, 0x89, 0xC1, 0x90, 0x50, 0x5D, 0xC3, 0x83};
            v.push_back(OPS[rng() % 10]);
            if (rng() % 6 == 0) {
                // Two in three are 0xE8, the rest 0xE9, so both filter variants see their opcode.
                v.push_back(rng() % 3 ? 0xE8 : 0xE9);
                // Near targets, far ones and ones just below the top of the 16 MiB range.
                uint32_t t = rng() % 3 == 0 ? 0xFFFFFFu - rng() % 64 : rng() % 2 ? rng() % 0x4000 : uint32_t(-int32_t(rng() % 0x4000));
                // The 32-bit target is stored little-endian after the opcode byte.
                for (int k = 0; k < 4; k++) v.push_back(uint8_t(t >> (8 * k)));
            }
            break;
        }
        case ARM_CODE: {  // branch-with-link words among other instructions
            // One word in three has the 0xEB top byte with a 12-bit offset; the others are
            // 0xE1A0000x words. Each word is stored little-endian.
            uint32_t word = rng() % 3 == 0 ? 0xEB000000u | (rng() % 4096) : 0xE1A00000u | (rng() % 16);
            for (int k = 0; k < 4; k++) v.push_back(uint8_t(word >> (8 * k)));
            break;
        }
        }
    }
    v.resize(n);
    return v;
}

// Decodes one non-solid entry from memory and returns everything written to output. A nonzero
// pieceLimit caps allocation pieces before the window is sized, and the window must then come out
// fragmented. expectedSize tells the decoder how many bytes the entry holds.
std::vector<uint8_t> DecodeEntry(const std::vector<uint8_t>& packed, uint32_t dictionary, size_t size,
                                 uint32_t pieceLimit = 0)
{
    MemoryPackedIo io(packed);
    Decoder d(io);
    if (pieceLimit) d.SetAllocationLimitsForTest(1, pieceLimit);
    d.SetWindowSize(dictionary, false);
    if (pieceLimit) {
        EXPECT_TRUE(d.Window().fragmented);
    }
    d.expectedSize = int64_t(size);
    d.Run(50, false);
    return io.output;
}

struct RoundTripCase {
    const char* name;
    Content content;
    size_t size;
    unsigned level;
    EncoderFilter filter;
};

}  // namespace

TEST(RoundTrip50, EncoderOutputDecodesToTheInput)
{
    // The cases cover the zero- and one-byte edges, levels 1 to 5, and each encoder filter,
    // including automatic selection on content that does and does not suit it.
    const RoundTripCase cases[] = {
        {"empty", TEXT, 0, 3, ENCODER_FILTER_NONE},
        {"one byte", RANDOM, 1, 3, ENCODER_FILTER_NONE},
        {"small text", TEXT, 1000, 1, ENCODER_FILTER_NONE},
        {"text level 5", TEXT, 300000, 5, ENCODER_FILTER_NONE},
        {"random", RANDOM, 200000, 3, ENCODER_FILTER_NONE},
        {"repetitive, long matches", REPETITIVE, 1500000, 2, ENCODER_FILTER_NONE},
        {"records through delta", RECORDS, 120000, 3, ENCODER_FILTER_DELTA},
        {"arm code", ARM_CODE, 200000, 3, ENCODER_FILTER_ARM},
        {"x86 calls", X86_CODE, 200000, 3, ENCODER_FILTER_E8},
        {"x86 calls and jumps", X86_CODE, 200000, 3, ENCODER_FILTER_E8E9},
        {"x86, filters chosen by content", X86_CODE, 300000, 3, ENCODER_FILTER_AUTO},
        {"text, filters chosen by content", TEXT, 200000, 3, ENCODER_FILTER_AUTO},
    };
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> input = Make(c.content, c.size, 17);
        EncoderOptions options;
        options.level = c.level;
        options.filter = c.filter;
        // Three channels match the 3-byte layout of RECORDS.
        options.deltaChannels = 3;
        options.dictionarySize = MiB;
        std::vector<uint8_t> packed;
        uint32_t dictionary = 0;
        // dictionary receives the window size the encoder recorded for the entry; the decoder is
        // given the same value.
        ASSERT_EQ(EncodeBuffer(options, input.data(), input.size(), packed, &dictionary), ENCODE_OK);
        EXPECT_EQ(DecodeEntry(packed, dictionary, input.size()), input);
    }
}

TEST(RoundTrip50, FragmentedWindowAcrossPieces)
{
    // 5 MiB of output in a 16 MiB window built from pieces of at most 4.5 MiB.
    std::vector<uint8_t> input = Make(TEXT, 5 * MiB, 3);
    std::vector<uint8_t> noise = Make(RANDOM, 300000, 4);
    // The random span runs from 4 MiB + 200000 to 4694304, just below the 4.5 MiB (4718592) piece
    // limit used for decoding.
    std::copy(noise.begin(), noise.end(), input.begin() + 4 * MiB + 200000);
    EncoderOptions options;
    options.level = 1;
    options.dictionarySize = 16 * MiB;
    std::vector<uint8_t> packed;
    uint32_t dictionary = 0;
    ASSERT_EQ(EncodeBuffer(options, input.data(), input.size(), packed, &dictionary), ENCODE_OK);
    // The encoder records a dictionary fitted to the entry; a larger window is always valid.
    EXPECT_EQ(DecodeEntry(packed, std::max(dictionary, 16 * MiB), input.size(), 4 * MiB + MiB / 2), input);
}

TEST(RoundTrip50, SolidEntriesShareWindowAndTables)
{
    EncoderOptions options;
    options.solid = true;
    options.dictionarySize = MiB;
    Encoder50 encoder;
    ASSERT_EQ(encoder.Configure(options), ENCODE_OK);
    // The second entry has the same seed as the first, so its text repeats earlier output and can
    // match back into the previous entry. The one-byte entry checks a minimal entry inside a solid
    // run.
    std::vector<std::vector<uint8_t>> inputs = {Make(TEXT, 50000, 1), Make(TEXT, 30000, 1), Make(REPETITIVE, 1, 2),
                                                Make(TEXT, 80000, 5)};
    MemoryPackedIo io;
    Decoder decoder(io);
    bool first = true;
    std::vector<uint8_t> expected;
    for (const auto& input : inputs) {
        MemorySink sink;
        ASSERT_EQ(encoder.BeginEntry(sink, input.size()), ENCODE_OK);
        ASSERT_EQ(encoder.Write(input.data(), input.size()), ENCODE_OK);
        ASSERT_EQ(encoder.FinishEntry(), ENCODE_OK);
        // io.output accumulates across entries, so it is compared with the concatenation of all
        // inputs so far. The first entry starts fresh; later ones pass true so window and tables
        // carry over.
        io.NextInput(sink.bytes);
        decoder.SetWindowSize(encoder.EntryDictionarySize(), !first);
        decoder.expectedSize = int64_t(input.size());
        decoder.Run(50, !first);
        first = false;
        expected.insert(expected.end(), input.begin(), input.end());
        ASSERT_EQ(io.output, expected);
    }
}

TEST(RoundTrip50, SolidRunSteppingTheDictionaryUpCopiesOnlyItsOutput)
{
    // Every entry announces twice the window of the one before, up to the largest this build
    // can hold. The window grows each time, yet only the output made so far is moved, and the
    // entries still reach back into each other's data at unchanged distances.
    EncoderOptions options;
    options.solid = true;
    options.dictionarySize = 256 * 1024;
    Encoder50 encoder;
    ASSERT_EQ(encoder.Configure(options), ENCODE_OK);
    MemoryPackedIo io;
    Decoder decoder(io);
    std::vector<uint8_t> expected;
    // Each growth can copy at most the bytes decoded before it, so the bound sums the output
    // present at every step after the first.
    uint64_t copyBound = 0;
    uint32_t top = LargestTestDictionaryExponent();
    for (uint32_t e = 1; e <= top; e++) {
        std::vector<uint8_t> input = Make(TEXT, 20000, 1);  // the same text: long matches back
        MemorySink sink;
        ASSERT_EQ(encoder.BeginEntry(sink, input.size()), ENCODE_OK);
        ASSERT_EQ(encoder.Write(input.data(), input.size()), ENCODE_OK);
        ASSERT_EQ(encoder.FinishEntry(), ENCODE_OK);
        io.NextInput(sink.bytes);
        if (e > 1) copyBound += expected.size();
        // For e = 1 this is 0x40000 (256 KiB, the encoder's dictionary), and it doubles with each
        // entry.
        decoder.SetWindowSize(uint64_t(0x20000) << e, e > 1);
        decoder.expectedSize = int64_t(input.size());
        decoder.Run(50, e > 1);
        expected.insert(expected.end(), input.begin(), input.end());
        ASSERT_EQ(io.output, expected) << e;
    }
    EXPECT_EQ(decoder.Window().windowSize, uint32_t(0x20000) << top);
    EXPECT_LE(decoder.Window().GrowthCopiedBytes(), copyBound);
}
