// Round trips through the extractor's decoder: every level and several dictionaries over the
// data kinds an archiver meets, solid runs, forced filters, and distances at the points where
// the format changes how lengths are coded. Plus the interface's contract: options, call
// order, header fields, determinism under any chunking, and a refusing sink.
#include "EncodeTestData.h"
#include <gtest/gtest.h>

namespace {

struct DataCase {
    const char* name;
    std::vector<uint8_t> bytes;
};

std::vector<DataCase> Corpus()
{
    std::vector<uint8_t> crossing = RandomBytes(40000, 7);
    // 40 KB of random bytes repeated (with small edits): long matches inside a 128 KiB
    // dictionary while the data passes through the extractor's 256 KiB window more than once.
    std::vector<uint8_t> repeated;
    for (int k = 0; k < 10; k++) {
        repeated.insert(repeated.end(), crossing.begin(), crossing.end());
        repeated[repeated.size() - 1 - k * 13] ^= 0x5A;
    }
    return {
        {"empty", {}},
        {"one byte", {0x42}},
        {"all zero", std::vector<uint8_t>(150000, 0)},
        {"text", TextBytes(100000, 1)},
        {"random", RandomBytes(40000, 2)},
        {"x86", X86Bytes(80000, 3)},
        {"table", TableBytes(60000, 3, 4)},
        {"window crossing", repeated},
    };
}

TEST(Encoder50, RoundTripsEveryLevelAndDictionary)
{
    const std::vector<DataCase> corpus = Corpus();
    for (uint32_t dictionary : {0x20000u, 0x100000u}) {
        for (unsigned level = 1; level <= 5; level++) {
            for (const DataCase& c : corpus) {
                EncoderOptions options;
                options.level = level;
                options.dictionarySize = dictionary;
                std::vector<uint8_t> packed;
                uint32_t recorded = 0;
                ASSERT_EQ(EncodeBuffer(options, c.bytes.data(), c.bytes.size(), packed, &recorded), ENCODE_OK);
                std::vector<uint8_t> out = DecodeEntry(packed, recorded, c.bytes.size());
                ASSERT_TRUE(out == c.bytes) << c.name << " level " << level << " dictionary " << dictionary
                                            << ": " << FirstDifference(out, c.bytes);
                if (c.name == std::string("all zero")) {
                    EXPECT_LT(packed.size(), 400u) << level;
                }
                if (c.name == std::string("text")) {
                    EXPECT_LT(packed.size(), c.bytes.size() / 3) << level;
                }
            }
        }
    }
}

TEST(Encoder50, HigherLevelsPackSmaller)
{
    std::vector<uint8_t> data = TextBytes(80000, 11);
    std::vector<uint8_t> x86 = X86Bytes(60000, 12);
    data.insert(data.end(), x86.begin(), x86.end());
    size_t sizes[6] = {};
    for (unsigned level = 1; level <= 5; level++) {
        EncoderOptions options;
        options.level = level;
        std::vector<uint8_t> packed;
        ASSERT_EQ(EncodeBuffer(options, data.data(), data.size(), packed), ENCODE_OK);
        sizes[level] = packed.size();
    }
    EXPECT_LT(sizes[3], sizes[1]);
    EXPECT_LE(sizes[5], sizes[3]);
}

// Random bytes continued with a period of `distance`: the continuation can only be coded as
// matches at exactly that distance (or its multiples, out of reach here), so a small packed size proves the match was taken, and the
// round trip proves its length adjustment for that distance is right.
TEST(Encoder50, DistancesAtLengthBonusBoundaries)
{
    for (uint32_t distance : {256u, 257u, 8192u, 8193u, 262144u, 262145u}) {
        for (unsigned level : {1u, 3u, 5u}) {
            std::vector<uint8_t> data = RandomBytes(distance, distance);
            for (size_t i = 0; i < 3000; i++) data.push_back(data[data.size() - distance]);
            data.push_back(0x11);
            EncoderOptions options;
            options.level = level;
            options.dictionarySize = 0x100000;
            options.filter = ENCODER_FILTER_NONE;
            std::vector<uint8_t> packed;
            uint32_t recorded = 0;
            ASSERT_EQ(EncodeBuffer(options, data.data(), data.size(), packed, &recorded), ENCODE_OK);
            EXPECT_LT(packed.size(), distance + 300) << distance << " level " << level;
            EXPECT_TRUE(DecodeEntry(packed, recorded, data.size()) == data) << distance << " level " << level;
        }
    }
}

TEST(Encoder50, ForcedFiltersRoundTrip)
{
    struct FilterCase {
        EncoderFilter filter;
        unsigned channels;
        std::vector<uint8_t> bytes;
    };
    const FilterCase cases[] = {
        {ENCODER_FILTER_E8, 0, X86Bytes(150000, 21)},
        {ENCODER_FILTER_E8E9, 0, X86Bytes(150000, 22)},
        {ENCODER_FILTER_ARM, 0, ArmBytes(150000, 23)},
        {ENCODER_FILTER_DELTA, 1, TableBytes(100000, 1, 24)},
        {ENCODER_FILTER_DELTA, 3, TableBytes(200001, 3, 25)},
        {ENCODER_FILTER_DELTA, 32, TableBytes(100000, 32, 26)},
        {ENCODER_FILTER_E8E9, 0, TextBytes(5, 27)},  // too short for any address
        {ENCODER_FILTER_ARM, 0, RandomBytes(70001, 28)},
    };
    for (uint32_t dictionary : {0x20000u, 0x400000u}) {
        for (const FilterCase& c : cases) {
            EncoderOptions options;
            options.level = 2;
            options.dictionarySize = dictionary;
            options.filter = c.filter;
            options.deltaChannels = c.channels ? c.channels : 4;
            std::vector<uint8_t> packed, plain;
            uint32_t recorded = 0;
            ASSERT_EQ(EncodeBuffer(options, c.bytes.data(), c.bytes.size(), packed, &recorded), ENCODE_OK);
            std::vector<uint8_t> out = DecodeEntry(packed, recorded, c.bytes.size());
            EXPECT_TRUE(out == c.bytes) << "filter " << c.filter << " channels " << c.channels << " dictionary "
                                        << dictionary << ": " << FirstDifference(out, c.bytes);
            // Filters exist to shrink their kind of data; a forced one on its own kind must help.
            if (c.bytes.size() >= 100000 && c.filter != ENCODER_FILTER_ARM) {
                options.filter = ENCODER_FILTER_NONE;
                ASSERT_EQ(EncodeBuffer(options, c.bytes.data(), c.bytes.size(), plain), ENCODE_OK);
                EXPECT_LT(packed.size(), plain.size()) << "filter " << c.filter << " channels " << c.channels;
            }
        }
    }
}

TEST(Encoder50, AutomaticFilterHelpsCodeAndTables)
{
    const std::vector<uint8_t> x86 = X86Bytes(200000, 31), table = TableBytes(150000, 4, 32);
    for (const std::vector<uint8_t>* data : {&x86, &table}) {
        EncoderOptions options;
        options.level = 3;
        std::vector<uint8_t> automatic, none;
        uint32_t recorded = 0;
        ASSERT_EQ(EncodeBuffer(options, data->data(), data->size(), automatic, &recorded), ENCODE_OK);
        options.filter = ENCODER_FILTER_NONE;
        ASSERT_EQ(EncodeBuffer(options, data->data(), data->size(), none), ENCODE_OK);
        EXPECT_LT(automatic.size() * 10, none.size() * 9);
        EXPECT_TRUE(DecodeEntry(automatic, recorded, data->size()) == *data);
    }
}

// Packs the entries one after another with one encoder and decodes each with one decoder, as
// an extractor goes through a run (solid or not); returns the packed entries.
std::vector<std::vector<uint8_t>> PackAndDecodeRun(const EncoderOptions& options,
                                                   const std::vector<std::vector<uint8_t>>& entries)
{
    std::vector<std::vector<uint8_t>> packed;
    Encoder50 encoder;
    EXPECT_EQ(encoder.Configure(options), ENCODE_OK);
    MemoryIo io({});
    Decoder decoder(io);
    for (size_t e = 0; e < entries.size(); e++) {
        MemorySink sink;
        EXPECT_EQ(encoder.BeginEntry(sink, entries[e].size()), ENCODE_OK);
        const bool continues = options.solid && e != 0;
        EXPECT_EQ(encoder.CompressionInfo() & 0x40, continues ? 0x40u : 0u);
        EXPECT_EQ(encoder.Write(entries[e].data(), entries[e].size()), ENCODE_OK);
        EXPECT_EQ(encoder.FinishEntry(), ENCODE_OK);
        io.Next(sink.bytes);
        decoder.SetWindowSize(encoder.EntryDictionarySize(), continues);
        decoder.expectedSize = static_cast<int64_t>(entries[e].size());
        decoder.Run(50, continues);
        EXPECT_TRUE(io.output == entries[e]) << "entry " << e << ": " << FirstDifference(io.output, entries[e]);
        packed.push_back(sink.bytes);
    }
    return packed;
}

// A solid run: one decoder, entries in order, each entry's packed bytes separate; later
// entries repeat earlier ones, so they must reach back into them.
TEST(Encoder50, SolidEntriesShareWindowAndTables)
{
    const std::vector<uint8_t> base = RandomBytes(60000, 41);
    std::vector<std::vector<uint8_t>> entries = {base, RandomBytes(1, 42), {}, base, X86Bytes(80000, 43), base};
    entries[3][100] ^= 1;
    for (unsigned level : {1u, 4u, 5u}) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        EncoderOptions options;
        options.level = level;
        options.solid = true;
        options.dictionarySize = 0x40000;
        const std::vector<std::vector<uint8_t>> packed = PackAndDecodeRun(options, entries);
        EXPECT_LT(packed[3].size(), 200u) << "a repeated entry should be a few matches";
    }
}

TEST(Encoder50, OutputIndependentOfWriteChunks)
{
    const std::vector<uint8_t> data = X86Bytes(200000, 51);
    EncoderOptions options;
    options.level = 3;
    options.dictionarySize = 0x20000;
    std::vector<uint8_t> whole;
    ASSERT_EQ(EncodeBuffer(options, data.data(), data.size(), whole), ENCODE_OK);
    for (size_t chunk : {1u, 7u, 65535u, 65536u, 65537u}) {
        Encoder50 encoder;
        ASSERT_EQ(encoder.Configure(options), ENCODE_OK);
        MemorySink sink;
        ASSERT_EQ(encoder.BeginEntry(sink, data.size()), ENCODE_OK);
        for (size_t at = 0; at < data.size(); at += chunk)
            ASSERT_EQ(encoder.Write(data.data() + at, std::min(chunk, data.size() - at)), ENCODE_OK);
        ASSERT_EQ(encoder.FinishEntry(), ENCODE_OK);
        EXPECT_TRUE(sink.bytes == whole) << "chunk " << chunk;
        EXPECT_EQ(encoder.PackedSize(), whole.size());
        EXPECT_EQ(encoder.UnpackedSize(), data.size());
    }
}

// Two threads: levels 2 and 3 parse neighbouring chunks at once, each chunk's rows filled
// from the bytes before it; the strongest level searches a segment beside the parse of the one
// before. The packed bytes of a solid run (an empty entry, filtered segments, a tiny entry, an
// entry ending on a chunk border, entries spanning several chunks and repeating each other
// across chunk borders, small entries alike) and of lone entries are those of one thread, and
// decode.
TEST(Encoder50, SameOutputForEveryThreadCount)
{
    const std::vector<uint8_t> text = TextBytes(700000, 62);
    // At 128 KiB of dictionary a chunk of levels 2 and 3 is 256 KiB.
    std::vector<uint8_t> repeated(text.begin(), text.begin() + 100000);
    for (int k = 0; k < 6; k++) {
        const std::vector<uint8_t> edit = X86Bytes(30000, 70 + k);
        repeated.insert(repeated.end(), edit.begin(), edit.end());
        repeated.insert(repeated.end(), text.begin() + 20000 * k, text.begin() + 20000 * k + 90000);
    }
    // An empty entry first: in a solid run the next one goes on from nothing. Small entries
    // alike at the end: the first block of each may re-use the tables the entry before ended with.
    const std::vector<std::vector<uint8_t>> entries = {{}, X86Bytes(300000, 61), {7}, text,
                                                       RandomBytes(0x80000, 63), repeated,
                                                       TextBytes(5000, 64), TextBytes(3000, 65),
                                                       TextBytes(4000, 66)};
    for (unsigned level : {2u, 3u, 5u}) {
        for (bool solid : {true, false}) {
            SCOPED_TRACE(testing::Message() << "level " << level << (solid ? " solid" : ""));
            std::vector<std::vector<uint8_t>> packed[2];
            for (unsigned threads : {1u, 2u}) {
                SCOPED_TRACE(testing::Message() << threads << " threads");
                EncoderOptions options;
                options.level = level;
                options.solid = solid;
                options.dictionarySize = level == 5 ? 0x40000 : 0x20000;
                options.threads = threads;
                packed[threads - 1] = PackAndDecodeRun(options, entries);
            }
            for (size_t e = 0; e < entries.size(); e++) EXPECT_TRUE(packed[0][e] == packed[1][e]) << "entry " << e;
        }
    }
}

// Walks the block headers of a stream: each header's check byte, the size field width, the
// last-block flag on the final block only, bodies small enough for the extractor's worker
// threads, and at least one block that re-uses the tables in force instead of sending its own.
// Level 1 grows blocks greedily, level 5 plans the borders over a window of tokens.
void CheckBlocks(unsigned level);

TEST(Encoder50, BlocksSplitAndReuseTables)
{
    for (unsigned level : {1u, 5u}) {
        SCOPED_TRACE(level);
        CheckBlocks(level);
    }
}

void CheckBlocks(unsigned level)
{
    const std::vector<uint8_t> data = RandomBytes(400000, 71);
    EncoderOptions options;
    options.level = level;
    std::vector<uint8_t> packed;
    uint32_t recorded = 0;
    ASSERT_EQ(EncodeBuffer(options, data.data(), data.size(), packed, &recorded), ENCODE_OK);
    size_t at = 0, blocks = 0, withoutTables = 0;
    bool sawLast = false;
    while (at < packed.size()) {
        ASSERT_FALSE(sawLast) << "data after the last block";
        ASSERT_LE(at + 3, packed.size());
        uint8_t flags = packed[at], check = packed[at + 1];
        unsigned sizeBytes = ((flags >> 3) & 3) + 1;
        ASSERT_LT(sizeBytes, 4u);
        uint32_t size = 0;
        for (unsigned k = 0; k < sizeBytes; k++) size |= uint32_t(packed[at + 2 + k]) << (8 * k);
        EXPECT_EQ(check, uint8_t(0x5A ^ flags ^ size ^ (size >> 8) ^ (size >> 16))) << "block " << blocks;
        EXPECT_LE(size, 0x20000u) << "block " << blocks;
        sawLast = (flags & 0x40) != 0;
        withoutTables += (flags & 0x80) == 0;
        at += 2 + sizeBytes + size;
        blocks++;
    }
    EXPECT_EQ(at, packed.size());
    EXPECT_TRUE(sawLast);
    EXPECT_GE(blocks, 3u);
    EXPECT_GE(withoutTables, 1u);
    EXPECT_TRUE(DecodeEntry(packed, recorded, data.size()) == data);
}

TEST(Encoder50, HeaderFields)
{
    struct InfoCase {
        uint32_t dictionary;
        unsigned level;
        uint64_t hint;
        uint32_t recorded;
    };
    const InfoCase cases[] = {
        {0x400000, 3, ENCODER_UNKNOWN_SIZE, 0x400000},
        {0x400000, 5, 1000, 0x20000},      // small entries need no large window
        {0x400000, 1, 0x30001, 0x40000},
        {0x300000, 2, ENCODER_UNKNOWN_SIZE, 0x400000},  // rounded up to a power of two
        {ENCODER_MAX_DICTIONARY, 4, 0, 0x20000},
    };
    for (const InfoCase& c : cases) {
        EncoderOptions options;
        options.level = c.level;
        options.dictionarySize = c.dictionary;
        Encoder50 encoder;
        ASSERT_EQ(encoder.Configure(options), ENCODE_OK) << c.dictionary;
        MemorySink sink;
        ASSERT_EQ(encoder.BeginEntry(sink, c.hint), ENCODE_OK) << c.dictionary;
        EXPECT_EQ(encoder.EntryDictionarySize(), c.recorded) << c.dictionary;
        uint32_t info = encoder.CompressionInfo();
        EXPECT_EQ(info & 0x3F, 0u);  // algorithm version 0
        EXPECT_EQ((info >> 7) & 7, c.level);
        EXPECT_EQ(0x20000u << ((info >> 10) & 15), c.recorded);
    }
}

TEST(Encoder50, RejectsBadOptionsAndCallOrder)
{
    struct OptionCase {
        unsigned level;
        uint32_t dictionary;
        EncoderFilter filter;
        unsigned channels;
    };
    const OptionCase bad[] = {
        {0, 0x400000, ENCODER_FILTER_AUTO, 4}, {6, 0x400000, ENCODER_FILTER_AUTO, 4},
        {3, 0x10000, ENCODER_FILTER_AUTO, 4},  {3, ENCODER_MAX_DICTIONARY + 1, ENCODER_FILTER_AUTO, 4},
        {3, 0x400000, ENCODER_FILTER_DELTA, 0}, {3, 0x400000, ENCODER_FILTER_DELTA, 33},
    };
    Encoder50 encoder;
    for (const OptionCase& c : bad) {
        EncoderOptions options;
        options.level = c.level;
        options.dictionarySize = c.dictionary;
        options.filter = c.filter;
        options.deltaChannels = c.channels;
        EXPECT_EQ(encoder.Configure(options), ENCODE_BAD_OPTIONS) << c.level << " " << c.dictionary;
    }
    MemorySink sink;
    EXPECT_EQ(encoder.BeginEntry(sink), ENCODE_BAD_STATE);  // never configured
    ASSERT_EQ(encoder.Configure(EncoderOptions()), ENCODE_OK);
    EXPECT_EQ(encoder.Write("x", 1), ENCODE_BAD_STATE);
    EXPECT_EQ(encoder.FinishEntry(), ENCODE_BAD_STATE);
    ASSERT_EQ(encoder.BeginEntry(sink), ENCODE_OK);
    EXPECT_EQ(encoder.BeginEntry(sink), ENCODE_BAD_STATE);
    EXPECT_EQ(encoder.Configure(EncoderOptions()), ENCODE_BAD_STATE);
}

// A sink that refuses bytes ends the entry with an error; the encoder then starts over
// cleanly, and in a solid run the next entry does not lean on the lost one.
TEST(Encoder50, RefusingSinkFailsTheEntryOnly)
{
    class LimitedSink : public PackedSink {
    public:
        bool PutPacked(const uint8_t*, size_t size) override { return (taken += size) <= 100; }
        size_t taken = 0;
    } refusing;
    // With two threads the refusal comes while both lanes still parse chunks.
    const std::vector<uint8_t> data = RandomBytes(1200000, 61);
    for (unsigned threads : {1u, 2u}) {
        SCOPED_TRACE(threads);
        refusing.taken = 0;
        EncoderOptions options;
        options.solid = true;
        options.dictionarySize = 0x40000;
        options.threads = threads;
        Encoder50 encoder;
        ASSERT_EQ(encoder.Configure(options), ENCODE_OK);
        ASSERT_EQ(encoder.BeginEntry(refusing), ENCODE_OK);
        EncodeStatus status = encoder.Write(data.data(), data.size());
        if (status == ENCODE_OK) status = encoder.FinishEntry();
        EXPECT_EQ(status, ENCODE_SINK_FAILED);

        MemorySink sink;
        ASSERT_EQ(encoder.BeginEntry(sink, data.size()), ENCODE_OK);
        EXPECT_EQ(encoder.CompressionInfo() & 0x40, 0u);
        ASSERT_EQ(encoder.Write(data.data(), data.size()), ENCODE_OK);
        ASSERT_EQ(encoder.FinishEntry(), ENCODE_OK);
        EXPECT_TRUE(DecodeEntry(sink.bytes, encoder.EntryDictionarySize(), data.size()) == data);
    }
}

}  // namespace
