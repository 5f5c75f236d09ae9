// The standard 2.9 filters on filter memory: each writer transform is undone exactly, at any
// block offset; the boundary rules for short blocks; and parameters out of range leave the
// block as it is. Program bodies made by the writer are recognised; broken ones are not.
#include "decode/Filters29.h"
#include <gtest/gtest.h>
#include <random>

namespace {

struct Memory {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(FILTER_MEMORY_ALLOC_29, 0);
    uint32_t registers[FILTER_REGISTERS_29] = {};
};

// Runs kind on data (at offset in the entry) and returns the bytes where the output lands.
std::vector<uint8_t> RunFilter(FilterKind29 kind, const std::vector<uint8_t>& data, uint32_t offset, uint32_t r0 = 0,
                               uint32_t r1 = 0, bool* ok = nullptr)
{
    Memory m;
    std::copy(data.begin(), data.end(), m.bytes.begin());
    m.registers[0] = r0;
    m.registers[1] = r1;
    m.registers[REGISTER_LENGTH_29] = uint32_t(data.size());
    m.registers[REGISTER_OFFSET_29] = offset;
    bool succeeded = RunStandardFilter29(kind, m.bytes.data(), m.registers);
    if (ok) *ok = succeeded;
    uint32_t size = FilterOutputSize29(m.registers);
    uint32_t at = FilterOutputOffset29(kind, succeeded, size);
    return std::vector<uint8_t>(m.bytes.begin() + at, m.bytes.begin() + at + size);
}

std::vector<uint8_t> Random(size_t n, uint32_t seed, bool withCalls)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    if (withCalls)
        for (size_t i = 0; i + 5 < n; i += 7) v[i] = 0xE8 | (rng() & 1);
    return v;
}

}  // namespace

TEST(Filters29, WriterTransformsAreUndone)
{
    const uint32_t OFFSETS[] = {0, 5, 0x12345, 0xFFFFF0, 0x7FFFFFF0u, 0xFFFFFFF0u};
    for (uint32_t offset : OFFSETS) {
        SCOPED_TRACE(offset);
        std::vector<uint8_t> data = Random(70000, offset, true), f(data.size());
        ASSERT_TRUE(ForwardX86Filter29(data.data(), uint32_t(data.size()), offset, false, f.data()));
        EXPECT_EQ(RunFilter(FK29_E8, f, offset), data);
        ASSERT_TRUE(ForwardX86Filter29(data.data(), uint32_t(data.size()), offset, true, f.data()));
        EXPECT_NE(f, data);
        EXPECT_EQ(RunFilter(FK29_E8E9, f, offset), data);
        ASSERT_TRUE(ForwardItaniumFilter29(data.data(), uint32_t(data.size()), offset, f.data()));
        EXPECT_NE(f, data);
        EXPECT_EQ(RunFilter(FK29_ITANIUM, f, offset), data);
    }
    std::vector<uint8_t> data = Random(MAX_SPLIT_BLOCK_29, 1, false), f(data.size());
    for (uint32_t channels : {1u, 3u, 1024u}) {
        ForwardDeltaFilter29(data.data(), uint32_t(data.size()), channels, f.data());
        EXPECT_EQ(RunFilter(FK29_DELTA, f, 0, channels), data) << channels;
    }
    for (uint32_t channels : {1u, 2u, 128u}) {
        ForwardAudioFilter29(data.data(), uint32_t(data.size()), channels, f.data());
        EXPECT_EQ(RunFilter(FK29_AUDIO, f, 0, channels), data) << channels;
    }
    for (uint32_t first : {0u, 1u, 2u}) {
        for (uint32_t stride : {3u, 300u, 3000u}) {
            ForwardRgbFilter29(data.data(), uint32_t(data.size()), stride, first, f.data());
            EXPECT_EQ(RunFilter(FK29_RGB, f, 0, stride + 3, first), data) << first << " " << stride;
        }
    }
}

TEST(Filters29, ShortBlocksAndBundleCounts)
{
    // x86: the last four positions are never examined, a block of 4 bytes is unchanged.
    std::vector<uint8_t> calls = {0xE8, 0x10, 0, 0, 0};
    EXPECT_EQ(RunFilter(FK29_E8, std::vector<uint8_t>(calls.begin(), calls.begin() + 4), 100),
              std::vector<uint8_t>(calls.begin(), calls.begin() + 4));
    EXPECT_EQ(RunFilter(FK29_E8, calls, 100), (std::vector<uint8_t>{0xE8, uint8_t(0x10 - 101), 0xFF, 0xFF, 0xFF}));

    // Itanium: 37 bytes hold one bundle that is processed, 38 bytes two. A bundle of template
    // 0x10 with slot 2 marked as a branch (opcode field 5) at file offset 0x100 (f = 0x10).
    std::vector<uint8_t> bundle(16, 0);
    bundle[0] = 0x10;
    auto setBits = [](std::vector<uint8_t>& b, size_t base, uint32_t pos, uint32_t width, uint32_t v) {
        for (uint32_t k = 0; k < width; k++) {
            uint32_t bit = pos + k;
            b[base + bit / 8] = uint8_t((b[base + bit / 8] & ~(1u << (bit % 8))) | (((v >> k) & 1) << (bit % 8)));
        }
    };
    std::vector<uint8_t> data(38, 0);
    for (size_t base : {size_t(0), size_t(16)}) {
        std::copy(bundle.begin(), bundle.end(), data.begin() + long(base));
        setBits(data, base, 41 * 2 + 18 + 24, 4, 5);
        setBits(data, base, 41 * 2 + 18, 20, 0x100);
    }
    for (size_t n : {size_t(37), size_t(38)}) {
        std::vector<uint8_t> block(data.begin(), data.begin() + long(n));
        std::vector<uint8_t> out = RunFilter(FK29_ITANIUM, block, 0x100);
        size_t changedBundles = (out[12] != block[12] || out[13] != block[13]) + (out[28] != block[28] || out[29] != block[29]);
        EXPECT_EQ(changedBundles, n == 37 ? 1u : 2u) << n;
    }

    // RGB with first colour 1: the green byte is added to its neighbours (positions 1 and 3 get
    // position 2's value).
    std::vector<uint8_t> pixels(9, 0), coded(9);
    pixels = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    ForwardRgbFilter29(pixels.data(), 9, 3, 1, coded.data());
    EXPECT_EQ(RunFilter(FK29_RGB, coded, 0, 6, 1), pixels);
}

TEST(Filters29, BadParametersPassTheBlockThrough)
{
    struct Case {
        const char* name;
        FilterKind29 kind;
        size_t size;
        uint32_t r0, r1;
    } const CASES[] = {
        {"x86 under 4 bytes", FK29_E8, 3, 0, 0},
        {"itanium under 21 bytes", FK29_ITANIUM, 20, 0, 0},
        {"delta without channels", FK29_DELTA, 100, 0, 0},
        {"delta over 1024 channels", FK29_DELTA, 100, 1025, 0},
        {"delta over half the memory", FK29_DELTA, MAX_SPLIT_BLOCK_29 + 1, 1, 0},
        {"rgb width past the block", FK29_RGB, 30, 40, 0},
        {"rgb width register under 3", FK29_RGB, 30, 2, 0},
        {"rgb first colour 3", FK29_RGB, 30, 6, 3},
        {"audio over 128 channels", FK29_AUDIO, 100, 129, 0},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data = Random(c.size, 3, true);
        bool ok = true;
        EXPECT_EQ(RunFilter(c.kind, data, 0, c.r0, c.r1, &ok), data);
        EXPECT_FALSE(ok);
    }
}

TEST(Filters29, ProgramRecognition)
{
    for (const StandardProgram29& p : STANDARD_PROGRAMS_29) {
        std::vector<uint8_t> code = MakeFilterProgram29(p.kind);
        ASSERT_EQ(code.size(), p.length);
        EXPECT_EQ(RecogniseProgram29(code.data(), code.size()), p.kind);
        std::vector<uint8_t> badXor = code;
        badXor[0] ^= 0x40;
        EXPECT_EQ(RecogniseProgram29(badXor.data(), badXor.size()), FK29_NONE);
        std::vector<uint8_t> longer = code;
        longer.push_back(0);  // XOR unchanged, length and CRC no longer match
        EXPECT_EQ(RecogniseProgram29(longer.data(), longer.size()), FK29_NONE);
    }
    EXPECT_TRUE(MakeFilterProgram29(FK29_NONE).empty());
}
