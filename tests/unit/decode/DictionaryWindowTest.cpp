#include "decode/DictionaryWindow.h"
#include <gtest/gtest.h>
#include <new>
#include <random>
#include <vector>

namespace {

constexpr uint32_t MiB = 1u << 20;

void Fill(DictionaryWindow& w, uint32_t seed)
{
    std::mt19937 rng(seed);
    for (uint32_t p = 0; p < w.windowSize; p += 1 + rng() % 64) w.ByteAt(p) = uint8_t(rng());
}

}  // namespace

TEST(DictionaryWindow, SizesRoundUpAndNeverShrink)
{
    DictionaryWindow w;
    w.Resize(64 * 1024, false, 0);
    EXPECT_EQ(w.windowSize, MIN_WINDOW_SIZE);
    EXPECT_EQ(w.windowMask, MIN_WINDOW_SIZE - 1);
    w.Resize(MiB, false, 0);
    EXPECT_EQ(w.windowSize, MiB);
    w.ByteAt(5) = 7;
    w.Resize(MIN_WINDOW_SIZE, false, 0);  // smaller: the window stays as it is
    EXPECT_EQ(w.windowSize, MiB);
    EXPECT_EQ(w.ByteAt(5), 7);
}

TEST(DictionaryWindow, GrowingKeepsDistancesBehindThePosition)
{
    DictionaryWindow w;
    w.Resize(MiB, false, 0);
    Fill(w, 1);
    w.NoteWritten(300000, MiB);  // went round the window: all of it is output
    std::vector<uint8_t> before(w.window, w.window + MiB);
    const uint32_t pos = 300000;
    w.Resize(4 * MiB, true, pos);
    EXPECT_EQ(w.GrowthCopiedBytes(), MiB);
    ASSERT_EQ(w.windowSize, 4 * MiB);
    for (uint32_t k = 1; k <= MiB; k++)
        ASSERT_EQ(w.window[(pos - k) & w.windowMask], before[(pos - k) & (MiB - 1)]) << k;
    // What lies further back than the old window is fresh zeros.
    EXPECT_EQ(w.window[(pos - MiB - 1) & w.windowMask], 0);
    EXPECT_EQ(w.window[pos + 5], 0);
}

TEST(DictionaryWindow, GrowingCopiesOnlyWhatWasWritten)
{
    // A long entry wrote [0, 600000), a later one restarted at 0 and stopped at 1000, and the
    // next solid entry grows the window: the bytes behind 1000 keep their distances, and only
    // the written bytes move.
    struct Case {
        const char* name;
        uint32_t firstWrite, secondWrite;  // bytes from offset 0, then from 0 again
        uint32_t growTo;
    };
    const Case cases[] = {
        {"position at the end of the output", 600000, 0, 4 * MiB},
        {"position inside older output", 600000, 1000, 4 * MiB},
        {"nothing written yet", 0, 0, 2 * MiB},
    };
    for (const Case& c : cases) {
        DictionaryWindow w;
        w.Resize(MiB, false, 0);
        std::mt19937 rng(7);
        for (uint32_t p = 0; p < c.firstWrite; p++) w.window[p] = uint8_t(1 + rng() % 255);
        w.NoteWritten(0, c.firstWrite);
        for (uint32_t p = 0; p < c.secondWrite; p++) w.window[p] = uint8_t(rng());
        w.NoteWritten(0, c.secondWrite);
        std::vector<uint8_t> before(w.window, w.window + MiB);
        uint32_t pos = c.secondWrite != 0 ? c.secondWrite : c.firstWrite;
        w.Resize(c.growTo, true, pos);
        EXPECT_EQ(w.GrowthCopiedBytes(), c.firstWrite) << c.name;
        for (uint32_t k = 1; k <= MiB; k++)
            ASSERT_EQ(w.window[(pos - k) & w.windowMask], before[(pos - k) & (MiB - 1)]) << c.name << " " << k;
        // Growing again moves at most what the old window held (the stretch above the
        // position is then counted from the position to the window end).
        w.Resize(2 * c.growTo, true, pos);
        EXPECT_LE(w.GrowthCopiedBytes(), uint64_t(c.firstWrite) + (c.firstWrite != 0 ? MiB : 0)) << c.name;
        for (uint32_t k = 1; k <= MiB; k++)
            ASSERT_EQ(w.window[(pos - k) & w.windowMask], before[(pos - k) & (MiB - 1)]) << c.name << " " << k;
    }
}

TEST(DictionaryWindow, FragmentsWhenContiguousMemoryIsShort)
{
    DictionaryWindow w;
    w.SetAllocationLimits(16 * MiB, 5 * MiB);
    w.Resize(32 * MiB, false, 0);
    ASSERT_TRUE(w.fragmented);
    EXPECT_EQ(w.window, nullptr);
    EXPECT_EQ(w.windowSize, 32 * MiB);
    uint32_t previous = 0;
    int pieces = 0;
    for (const auto& f : w.fragments) {
        if (f.memory == nullptr) break;
        uint32_t size = f.endOffset - previous;
        EXPECT_LE(size, 5 * MiB);
        // Only the remainder at the end may be smaller than the minimum piece.
        if (f.endOffset != 32 * MiB) {
            EXPECT_GE(size, MIN_FRAGMENT_SIZE);
        }
        previous = f.endOffset;
        pieces++;
    }
    EXPECT_EQ(previous, 32 * MiB);
    EXPECT_GT(pieces, 6);
    // Addressing across a piece boundary.
    uint32_t edge = w.fragments[0].endOffset;
    EXPECT_EQ(w.ContiguousLength(edge - 3, 100), 3u);
    EXPECT_EQ(w.ContiguousLength(edge, 100), 100u);
    w.ByteAt(edge - 1) = 0x11;
    w.ByteAt(edge) = 0x22;
    EXPECT_EQ(w.fragments[0].memory[edge - 1], 0x11);
    EXPECT_EQ(w.fragments[1].memory[0], 0x22);
    EXPECT_EQ(w.ByteAt(32 * MiB - 1), 0);
}

TEST(DictionaryWindow, AllocationFailures)
{
    struct Case {
        const char* name;
        uint32_t contiguousLimit, pieceLimit;
        uint32_t first;   // size of a first window (0: none)
        uint32_t size;
        bool solid;
        bool fails;
    };
    const Case cases[] = {
        {"pieces below 4 MiB", 16 * MiB, 3 * MiB, 0, 32 * MiB, false, true},
        {"small windows never fragment", MiB, 0, 0, 8 * MiB, false, true},
        {"growing in a solid run never fragments", 16 * MiB, 0, MiB, 32 * MiB, true, true},
        {"growing a fragmented window in a solid run", 16 * MiB, 8 * MiB, 32 * MiB, 64 * MiB, true, true},
        {"a fragmented window replaced between entries", 16 * MiB, 8 * MiB, 32 * MiB, 64 * MiB, false, false},
        {"pieces below a 32nd of the window", 16 * MiB, 4 * MiB, 0, 256 * MiB, false, true},
    };
    for (const Case& c : cases) {
        DictionaryWindow w;
        w.SetAllocationLimits(c.contiguousLimit, c.pieceLimit);
        if (c.first) w.Resize(c.first, false, 0);
        bool threw = false;
        try {
            w.Resize(c.size, c.solid, 0);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        EXPECT_EQ(threw, c.fails) << c.name;
        if (!c.fails) {
            EXPECT_EQ(w.windowSize, c.size) << c.name;
        }
    }
}

TEST(DictionaryWindow, MatchCopyEqualsTheByteRule)
{
    std::mt19937 rng(3);
    for (bool fragmented : {false, true}) {
        DictionaryWindow w;
        if (fragmented) w.SetAllocationLimits(1, 6 * MiB);
        w.Resize(16 * MiB, false, 0);
        ASSERT_EQ(w.fragmented, fragmented);
        std::vector<uint8_t> model(w.windowSize);
        for (uint32_t p = 0; p < w.windowSize; p += 4096) {
            for (uint32_t k = 0; k < 64; k++) model[p + k] = w.ByteAt(p + k) = uint8_t(rng());
        }
        const uint32_t mask = w.windowMask;
        for (int n = 0; n < 3000; n++) {
            // Positions near the window end and near piece edges, distances short and long.
            uint32_t pos = rng() % 4 == 0 ? mask - rng() % 5000 : rng() & mask;
            if (fragmented && rng() % 3 == 0) pos = w.fragments[0].endOffset - rng() % 5000;
            uint32_t distance = rng() % 2 ? 1 + rng() % 12 : rng() % 3 == 0 ? rng() : 1 + rng() % 100000;
            // Nearly a whole window back: the source lies just ahead of pos, overlapping the copy.
            if (rng() % 6 == 0) distance = w.windowSize - rng() % 64;
            uint32_t length = rng() % 4 == 0 ? 2 + rng() % 4099 : 2 + rng() % 40;
            uint32_t expectEnd = pos;
            for (uint32_t i = 0; i < length; i++) {
                model[expectEnd] = model[(expectEnd - distance) & mask];
                expectEnd = (expectEnd + 1) & mask;
            }
            uint32_t end = w.CopyMatch(pos, length, distance) & mask;
            ASSERT_EQ(end, expectEnd);
            for (uint32_t i = 0; i < length + 16; i++) {
                uint32_t p = (pos - 8 + i) & mask;  // the copy and its surroundings
                ASSERT_EQ(w.ByteAt(p), model[p]) << "case " << n << " byte " << i;
            }
        }
    }
}
