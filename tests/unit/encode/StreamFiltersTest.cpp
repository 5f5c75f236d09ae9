// Each forward filter must be undone exactly by the extractor's filter of the same code, at
// any position of the entry; and the content test must recognise the kinds of data it is for.
#include "EncodeTestData.h"
#include "decode/StreamFilter.h"
#include "decode/PackedFormat50.h"
#include "encode/StreamFilters.h"
#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> Joined(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const std::vector<uint8_t>& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<uint8_t> Undo(uint8_t type, unsigned channels, std::vector<uint8_t> data, uint32_t offset)
{
    StreamFilter f;
    f.type = type;
    f.channels = static_cast<uint8_t>(channels);
    f.blockLength = static_cast<uint32_t>(data.size());
    std::vector<uint8_t> delta(data.size());
    const uint8_t* out = ApplyFilter(f, data.data(), f.blockLength, offset, delta.data());
    return std::vector<uint8_t>(out, out + data.size());
}

// Call targets around every edge of the mapping: the offset itself, the 2^24 span, negative
// targets just inside and outside the mapped range, and values far outside.
TEST(StreamFilters, X86TransformsUndoAtRangeEdges)
{
    const uint32_t offsets[] = {0, 1, 128543, 0xFFFFF0, 0x1000000 - 3, 0xFFFFFFF0u};
    for (uint32_t offset : offsets) {
        for (bool jumps : {false, true}) {
            std::vector<uint8_t> data;
            const int64_t o = (offset + 1) % 0x1000000;  // offset of the first address below
            const int64_t targets[] = {0, 1, -1, -o, -o - 1, 0xFFFFFF, 0x1000000, 0x1000000 - o, 0x1000000 - o - 1,
                                       0x7FFFFFFF, -0x7FFFFFFF, 0x00FFFFFD, 12345};
            for (int64_t t : targets) {
                data.push_back(jumps ? 0xE9 : 0xE8);
                uint32_t v = static_cast<uint32_t>(t);
                for (int b = 0; b < 4; b++) data.push_back(static_cast<uint8_t>(v >> (8 * b)));
            }
            data.push_back(0xE8);  // an opcode in the last four bytes is never examined
            data.insert(data.end(), {0x01, 0x02, 0x03});
            std::vector<uint8_t> forward = data;
            ForwardE8(forward.data(), forward.size(), offset, jumps);
            EXPECT_NE(forward, data) << offset;
            EXPECT_EQ(Undo(jumps ? SF_E8E9 : SF_E8, 0, forward, offset), data) << "offset " << offset << " jumps " << jumps;
            EXPECT_TRUE(std::equal(data.end() - 4, data.end(), forward.end() - 4));
        }
    }
    // Opcodes dense enough to meet every position of the word scan, at each length near the
    // word sizes: the last four bytes are never examined, whatever the length.
    std::vector<uint8_t> dense = RandomBytes(100, 11);
    for (size_t k = 0; k < dense.size(); k += 3) dense[k] = k % 2 ? 0xE8 : 0xE9;
    for (size_t size = 1; size <= dense.size(); size++) {
        std::vector<uint8_t> part(dense.begin(), dense.begin() + size), forward = part;
        ForwardE8(forward.data(), size, 77, true);
        EXPECT_EQ(Undo(SF_E8E9, 0, forward, 77), part) << size;
        if (size >= 4) {
            EXPECT_TRUE(std::equal(part.end() - 4, part.end(), forward.end() - 4)) << size;
        }
    }
    // Real-looking code at odd positions of an entry.
    const std::vector<uint8_t> code = X86Bytes(50000, 5);
    for (uint32_t offset : {0u, 0x400000u, 0xFFFFFFu, 0x7FFFFFFFu}) {
        std::vector<uint8_t> forward = code;
        ForwardE8(forward.data(), forward.size(), offset, true);
        EXPECT_EQ(Undo(SF_E8E9, 0, forward, offset), code) << offset;
    }
}

TEST(StreamFilters, ArmAndDeltaUndo)
{
    const std::vector<uint8_t> arm = ArmBytes(40002, 6);
    for (uint32_t offset : {0u, 4u, 0x100000u, 0xFFFFFFFCu}) {
        std::vector<uint8_t> forward = arm;
        ForwardArm(forward.data(), forward.size(), offset);
        EXPECT_NE(forward, arm);
        EXPECT_EQ(Undo(SF_ARM, 0, forward, offset), arm) << offset;
    }
    const std::vector<uint8_t> table = TableBytes(9999, 5, 7);
    for (unsigned channels : {1u, 2u, 5u, 7u, 32u}) {
        std::vector<uint8_t> forward(table.size());
        ForwardDelta(table.data(), table.size(), channels, forward.data());
        EXPECT_EQ(Undo(SF_DELTA, channels, forward, 0), table) << channels;
    }
}

TEST(StreamFilters, PicksFilterByContent)
{
    struct PickCase {
        const char* name;
        std::vector<uint8_t> bytes;
        bool use;
        uint8_t code;
        unsigned channels;
    };
    const PickCase cases[] = {
        {"x86 calls and jumps", X86Bytes(200000, 1), true, SF_E8E9, 0},
        {"arm", ArmBytes(200000, 2), true, SF_ARM, 0},
        {"4-byte records", TableBytes(200000, 4, 3), true, SF_DELTA, 4},
        {"3-byte records", TableBytes(200000, 3, 4), true, SF_DELTA, 3},
        {"text", TextBytes(200000, 5), false, 0, 0},
        {"random", RandomBytes(200000, 6), false, 0, 0},
        {"too short to judge", X86Bytes(1000, 7), false, 0, 0},
        // The record test's sample falls on the table; the text around it, far larger, loses its
        // repeats under differences.
        {"table amid text", Joined({TextBytes(200000, 8), TableBytes(65536, 8, 9), TextBytes(200000, 10)}), false, 0,
         0},
    };
    for (const PickCase& c : cases) {
        FilterPick pick = PickFilter(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(pick.use, c.use) << c.name;
        if (pick.use && c.use) {
            EXPECT_EQ(pick.code, c.code) << c.name;
            EXPECT_EQ(pick.channels, c.channels) << c.name;
        }
    }
}

// The counts behind the choice, exactly at their thresholds, with the deciding opcode or
// branch word in the segment's last bytes (where the scans leave their words for single bytes).
TEST(StreamFilters, PickCountsReachTheSegmentEnd)
{
    struct EdgeCase {
        const char* name;
        size_t size;
        bool arm;          // else near calls
        size_t lastAt;     // where the deciding one is put
        bool use;
    };
    const size_t callSize = 8192 + 9, armSize = 16384 + 7;
    const EdgeCase cases[] = {
        {"16th near call in the last examined byte", callSize, false, callSize - 5, true},
        {"16th near call where no opcode is examined", callSize, false, callSize - 4, false},
        {"163rd branch in the last whole word", armSize, true, armSize - 4, true},
        {"163rd branch off the words' top bytes", armSize, true, armSize - 2, false},
    };
    for (const EdgeCase& c : cases) {
        std::vector<uint8_t> bytes(c.size, 0);
        if (c.arm) {
            // words / 25 = 163 branch words are needed; 162 spread, 0xEB also in other lanes.
            for (size_t k = 0; k < 162; k++) {
                bytes[k * 96 + 3] = 0xEB;
                bytes[k * 96 + 41] = 0xEB;
            }
        } else {
            // size / 512 = 16 near calls (top address byte 0x00) are needed; 15 spread.
            for (size_t k = 0; k < 15; k++) bytes[k * 500 + 7] = 0xE8;
        }
        bytes[c.lastAt] = c.arm ? 0xEB : 0xE8;
        FilterPick pick = PickFilter(bytes.data(), bytes.size());
        EXPECT_EQ(pick.use, c.use) << c.name;
        if (pick.use) {
            EXPECT_EQ(pick.code, c.arm ? SF_ARM : SF_E8) << c.name;
        }
    }
}

}  // namespace
