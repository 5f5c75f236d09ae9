// The threaded 5.0 decoder gives the single-thread decoder's result for every stream: the same
// output bytes, the same written size and status, and the same state for the next solid entry,
// on well-formed streams of every kind the writer makes and on damaged ones.
#include "decode/Decoder.h"
#include "encode/Encoder50.h"
#include "tests/support/MemoryPackedIo.h"
#include "tests/unit/decode/StreamBuilder50.h"
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

constexpr uint32_t KiB = 1024;

// Text-like words with runs of noise and x86-like call records: compressible enough for long
// matches and old distances, random enough for many blocks and table changes.
std::vector<uint8_t> Content(size_t n, uint32_t seed)
{
    static const char* const WORDS[] = {"block ", "table ", "window ", "the ", "of ", "match ", "\n", "distance "};
    std::mt19937 rng(seed);
    std::vector<uint8_t> v;
    v.reserve(n + 16);
    while (v.size() < n) {
        uint32_t r = rng() % 100;
        if (r < 60) {
            for (const char* w = WORDS[rng() % 8]; *w; w++) v.push_back(uint8_t(*w));
        } else if (r < 85) {
            for (uint32_t k = rng() % 40; k > 0; k--) v.push_back(uint8_t(rng()));
        } else {
            v.push_back(0xE8);
            uint32_t target = rng() % 0x10000;
            for (int k = 0; k < 4; k++) v.push_back(uint8_t(target >> (8 * k)));
        }
    }
    v.resize(n);
    return v;
}

struct Entry {
    std::vector<uint8_t> packed;
    size_t size;
};

std::vector<Entry> Encode(const std::vector<std::vector<uint8_t>>& files, const EncoderOptions& options)
{
    Encoder50 encoder;
    EXPECT_EQ(encoder.Configure(options), ENCODE_OK);
    std::vector<Entry> entries;
    for (const auto& f : files) {
        MemorySink sink;
        EXPECT_EQ(encoder.BeginEntry(sink, f.size()), ENCODE_OK);
        EXPECT_EQ(encoder.Write(f.data(), f.size()), ENCODE_OK);
        EXPECT_EQ(encoder.FinishEntry(), ENCODE_OK);
        entries.push_back(Entry{sink.bytes, f.size()});
    }
    return entries;
}

struct Outcome {
    std::vector<uint8_t> output;
    std::vector<int64_t> written;
    std::vector<EngineStatus> status;
    uint64_t blocksAhead = 0;
};

// Decodes the entries in order with one decoder (the later ones solid when `solid`).
Outcome Decode(const std::vector<Entry>& entries, uint32_t dictionary, bool solid, uint32_t threads,
               size_t chunk = SIZE_MAX, int64_t sizeCut = 0)
{
    MemoryPackedIo io;
    io.maxChunk = chunk;
    Decoder decoder(io);
    decoder.SetThreadCount(threads);
    Outcome out;
    for (size_t i = 0; i < entries.size(); i++) {
        io.NextInput(entries[i].packed);
        decoder.SetWindowSize(dictionary, solid && i > 0);
        decoder.expectedSize = int64_t(entries[i].size) - sizeCut;
        out.status.push_back(decoder.Run(50, solid && i > 0));
        out.written.push_back(decoder.WrittenSize());
    }
    out.output = io.output;
    out.blocksAhead = decoder.BlocksDecodedAhead();
    return out;
}

void ExpectSame(const Outcome& single, const Outcome& threaded, const std::string& what)
{
    EXPECT_EQ(single.status, threaded.status) << what;
    EXPECT_EQ(single.written, threaded.written) << what;
    ASSERT_EQ(single.output.size(), threaded.output.size()) << what;
    EXPECT_TRUE(single.output == threaded.output) << what;
    EXPECT_EQ(single.blocksAhead, 0u) << what;
}

std::vector<uint8_t> Concat(const std::vector<std::vector<uint8_t>>& files)
{
    std::vector<uint8_t> all;
    for (const auto& f : files) all.insert(all.end(), f.begin(), f.end());
    return all;
}

// Every level, solid and not, small and large windows, each filter: the threaded output is the
// input, equal to the single-thread output, and most blocks came from the workers.
TEST(ThreadedDecoder, WriterOutputsMatchTheSingleThreadForm)
{
    struct Case {
        unsigned level;
        bool solid;
        uint32_t dictionary;
        EncoderFilter filter;
    };
    const Case cases[] = {
        {1, false, 4u << 20, ENCODER_FILTER_AUTO},  {2, true, 4u << 20, ENCODER_FILTER_AUTO},
        {3, false, 128 * KiB, ENCODER_FILTER_AUTO}, {3, true, 256 * KiB, ENCODER_FILTER_E8},
        {4, false, 1u << 20, ENCODER_FILTER_DELTA}, {5, true, 4u << 20, ENCODER_FILTER_E8E9},
        {3, false, 4u << 20, ENCODER_FILTER_ARM},   {3, true, 4u << 20, ENCODER_FILTER_NONE},
    };
    for (const Case& c : cases) {
        const std::string what = "level " + std::to_string(c.level) + (c.solid ? " solid" : "") + " dictionary " +
                                 std::to_string(c.dictionary) + " filter " + std::to_string(int(c.filter));
        // Small entries (one block, left to the driving thread) beside multi-block ones.
        std::vector<std::vector<uint8_t>> files = {Content(500 * KiB, c.level), Content(300, 7),
                                                   Content(600 * KiB, c.level + 10), Content(40 * KiB, 3)};
        EncoderOptions options;
        options.level = c.level;
        options.solid = c.solid;
        options.dictionarySize = c.dictionary;
        options.filter = c.filter;
        std::vector<Entry> entries = Encode(files, options);
        Outcome single = Decode(entries, c.dictionary, c.solid, 1);
        ASSERT_TRUE(single.output == Concat(files)) << what;
        for (uint32_t threads : {2u, 3u}) {
            Outcome threaded = Decode(entries, c.dictionary, c.solid, threads);
            ExpectSame(single, threaded, what + " threads " + std::to_string(threads));
            EXPECT_GE(threaded.blocksAhead, 4u) << what;
        }
    }
}

// More packed data than the read-ahead holds: a block runs over the end of the data read so far
// and the loop finishes it; small reads from the source change nothing.
TEST(ThreadedDecoder, EntryLargerThanTheReadAhead)
{
    std::vector<uint8_t> noise(5u << 20);
    std::mt19937 rng(5);
    for (auto& b : noise) b = uint8_t(rng());
    for (size_t i = 0; i < noise.size(); i += 4096) noise[i] = 'x';
    std::vector<std::vector<uint8_t>> files = {noise};
    EncoderOptions options;
    options.level = 1;
    std::vector<Entry> entries = Encode(files, options);
    ASSERT_GT(entries[0].packed.size(), size_t(4u << 20));
    Outcome single = Decode(entries, 4u << 20, false, 1);
    ASSERT_TRUE(single.output == noise);
    Outcome threaded = Decode(entries, 4u << 20, false, 2, 1000);
    ExpectSame(single, threaded, "5 MiB of noise");
    EXPECT_GE(threaded.blocksAhead, 30u);
}

// Damaged streams: truncated anywhere, single bits flipped in headers, tables and symbols, and
// a declared size below the real one. Each gives the single-thread output and status, also in
// the solid entry that follows it.
TEST(ThreadedDecoder, DamagedStreamsEndAsInTheSingleThreadForm)
{
    std::vector<std::vector<uint8_t>> files = {Content(600 * KiB, 21), Content(200 * KiB, 22)};
    EncoderOptions options;
    options.level = 3;
    options.solid = true;
    options.dictionarySize = 256 * KiB;
    const std::vector<Entry> clean = Encode(files, options);
    const size_t packed = clean[0].packed.size();

    std::mt19937 rng(99);
    for (int variant = 0; variant < 48; variant++) {
        std::vector<Entry> entries = clean;
        std::vector<uint8_t>& p = entries[0].packed;
        std::string what;
        int64_t sizeCut = 0;
        if (variant < 12) {
            size_t keep = variant == 0 ? 3 : rng() % packed;
            p.resize(keep);
            what = "truncated to " + std::to_string(keep);
        } else if (variant < 44) {
            // Half of the flips land near the front, where the first headers and tables are.
            size_t at = variant < 24 ? rng() % 600 : rng() % packed;
            uint32_t bit = rng() % 8;
            p[at] ^= uint8_t(1u << bit);
            what = "bit " + std::to_string(bit) + " of byte " + std::to_string(at) + " flipped";
        } else {
            sizeCut = int64_t(rng() % (400 * KiB)) + 1;
            what = "declared size short by " + std::to_string(sizeCut);
        }
        Outcome single = Decode(entries, options.dictionarySize, true, 1, SIZE_MAX, sizeCut);
        Outcome threaded = Decode(entries, options.dictionarySize, true, 2, SIZE_MAX, sizeCut);
        ExpectSame(single, threaded, what);
    }
}

// A block without tables decodes with the tables of the block before it in the stream, whichever
// thread decodes it: here the first entry leaves other tables in the worker slots than the
// second entry's blocks carry, and every block's literals come out as written.
TEST(ThreadedDecoder, BlocksWithoutTablesUseThePreviousBlocksTables)
{
    // Two table sets whose canonical codes differ for almost every literal.
    std::vector<uint8_t> lengthsA = DefaultLengths50();
    std::vector<uint8_t> lengthsB = DefaultLengths50();
    for (uint32_t s = 0; s < 256; s += 3) lengthsB[s] = 10;
    lengthsB[0x41] = 8;

    auto block = [](const std::vector<uint8_t>& lengths, bool tables, uint32_t seed, std::vector<uint8_t>& expect) {
        Block50 b(lengths);
        if (tables) b.Tables();
        std::mt19937 rng(seed);
        for (int i = 0; i < 3000; i++) {
            uint8_t byte = uint8_t(rng());
            b.Literal(byte);
            expect.push_back(byte);
        }
        return b;
    };
    std::vector<uint8_t> expected;
    Stream50 first, second;
    first.Add(block(lengthsA, true, 1, expected), false, true);
    first.Add(block(lengthsB, true, 2, expected), false, true);
    first.Add(block(lengthsB, false, 3, expected), false, false);
    first.Add(block(lengthsB, false, 4, expected), true, false);
    // Solid: starts without tables (the first entry's last ones), then switches. Runs of blocks
    // without tables also open batches of blocks handed to the workers, so the tables from
    // before a batch reach its first worker block as well as those from inside the batch.
    second.Add(block(lengthsB, false, 5, expected), false, false);
    second.Add(block(lengthsB, false, 6, expected), false, false);
    second.Add(block(lengthsA, true, 7, expected), false, true);
    second.Add(block(lengthsA, false, 8, expected), false, false);
    second.Add(block(lengthsA, false, 9, expected), false, false);
    second.Add(block(lengthsA, false, 10, expected), true, false);
    std::vector<Entry> entries = {Entry{first.bytes, 4 * 3000}, Entry{second.bytes, 6 * 3000}};

    Outcome single = Decode(entries, 256 * KiB, true, 1);
    ASSERT_TRUE(single.output == expected);
    for (uint32_t threads : {2u, 4u}) {
        Outcome threaded = Decode(entries, 256 * KiB, true, threads);
        ExpectSame(single, threaded, "threads " + std::to_string(threads));
        EXPECT_GE(threaded.blocksAhead, 6u);
    }
}

// A source that fails part-way ends the entry in both forms with the data before the failure
// decoded correctly; where exactly it stops depends on how far each form had read.
TEST(ThreadedDecoder, ReadFailureEndsTheEntryWithCorrectData)
{
    std::vector<std::vector<uint8_t>> files = {Content(800 * KiB, 31)};
    EncoderOptions options;
    // A small window writes out often, so the part before the failure has left the window.
    options.dictionarySize = 128 * KiB;
    std::vector<Entry> entries = Encode(files, options);
    for (uint32_t threads : {1u, 2u}) {
        MemoryPackedIo io(entries[0].packed);
        io.failAt = (long long)(entries[0].packed.size() / 2);
        Decoder decoder(io);
        decoder.SetThreadCount(threads);
        decoder.SetWindowSize(options.dictionarySize, false);
        decoder.expectedSize = int64_t(files[0].size());
        EXPECT_EQ(decoder.Run(50, false), EngineStatus::OK);
        EXPECT_LT(io.output.size(), files[0].size());
        EXPECT_GT(io.output.size(), 0u);
        EXPECT_TRUE(std::equal(io.output.begin(), io.output.end(), files[0].begin())) << threads;
    }
}

}  // namespace
