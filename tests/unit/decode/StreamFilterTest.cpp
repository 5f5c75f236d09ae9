#include "decode/StreamFilter.h"
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

// Runs the filter both ways the decoder does: in place (or into the delta buffer), and from a
// read-only source into a separate buffer. Both must give the same bytes.
std::vector<uint8_t> Apply(uint8_t type, std::vector<uint8_t> data, uint32_t fileOffset, uint8_t channels = 0)
{
    StreamFilter f;
    f.type = type;
    f.channels = channels;
    const std::vector<uint8_t> source = data;
    std::vector<uint8_t> copy(data.size() + 1, 0xA5);  // one guard byte past the block
    bool copied = ApplyFilterCopy(f, source.data(), uint32_t(source.size()), fileOffset, copy.data());
    EXPECT_EQ(copy.back(), 0xA5) << "wrote past the block";
    copy.pop_back();
    std::vector<uint8_t> delta(data.size());
    const uint8_t* out = ApplyFilter(f, data.data(), uint32_t(data.size()), fileOffset, delta.data());
    // An empty vector's data() may be null, so only a non-empty block tells by the pointer.
    if (!data.empty()) {
        EXPECT_EQ(copied, out != nullptr);
    }
    if (!copied) return {};
    std::vector<uint8_t> result(out, out + data.size());
    EXPECT_EQ(copy, result) << "copying and in-place forms differ";
    return result;
}

struct FilterCase {
    const char* name;
    uint8_t type;
    uint32_t fileOffset;
    std::vector<uint8_t> input;
    std::vector<uint8_t> expected;
    uint8_t channels = 0;
};

}  // namespace

TEST(StreamFilter, Transforms)
{
    const FilterCase cases[] = {
        // Delta: each output byte is the running difference; channels are stored one after another.
        {"delta one channel", SF_DELTA, 0, {0xFF, 0xFF, 0x01}, {0x01, 0x02, 0x01}, 1},
        {"delta three channels", SF_DELTA, 0, {0xFF, 0xFE, 0xFE, 0xFF, 0x00, 0x01},
         {0x01, 0x02, 0x00, 0x03, 0x03, 0xFF}, 3},
        // E8: absolute 0x00000105 at offset 1 (file offset 0) becomes relative 0x104.
        {"e8 absolute to relative", SF_E8, 0, {0xE8, 0x05, 0x01, 0x00, 0x00, 0x90},
         {0xE8, 0x04, 0x01, 0x00, 0x00, 0x90}},
        // The file offset adds in: offset = 0x1000 + 1.
        {"e8 uses the file offset", SF_E8, 0x1000, {0xE8, 0x05, 0x20, 0x00, 0x00, 0x90},
         {0xE8, 0x04, 0x10, 0x00, 0x00, 0x90}},
        // Negative a with a + offset >= 0: a + 2^24. a = -1, offset 1.
        {"e8 negative in range", SF_E8, 0, {0xE8, 0xFF, 0xFF, 0xFF, 0xFF, 0x90},
         {0xE8, 0xFF, 0xFF, 0xFF, 0x00, 0x90}},
        // a >= 2^24 is left alone, and its bytes are not taken for opcodes.
        {"e8 out of range untouched", SF_E8, 0, {0xE8, 0xE8, 0x00, 0x00, 0x01, 0xE8, 0x00, 0x00, 0x00, 0x00, 0x90},
         {0xE8, 0xE8, 0x00, 0x00, 0x01, 0xE8, 0xFA, 0xFF, 0xFF, 0xFF, 0x90}},
        {"e8 ignores e9", SF_E8, 0, {0xE9, 0x05, 0x01, 0x00, 0x00, 0x90}, {0xE9, 0x05, 0x01, 0x00, 0x00, 0x90}},
        {"e8e9 converts e9", SF_E8E9, 0, {0xE9, 0x05, 0x01, 0x00, 0x00, 0x90}, {0xE9, 0x04, 0x01, 0x00, 0x00, 0x90}},
        {"e8 block of four bytes", SF_E8, 0, {0xE8, 0x05, 0x01, 0x00}, {0xE8, 0x05, 0x01, 0x00}},
        // An E8 among the last four bytes has no room for its address and is not examined.
        {"e8 in the last four", SF_E8, 0, {0x90, 0x90, 0xE8, 0x05, 0x01, 0x00}, {0x90, 0x90, 0xE8, 0x05, 0x01, 0x00}},
        // Offsets wrap at 2^24: file offset 0xFFFFFF + 1 is offset 0, so the value stays.
        {"e8 offset wraps", SF_E8, 0xFFFFFF, {0xE8, 0x05, 0x01, 0x00, 0x00, 0x90}, {0xE8, 0x05, 0x01, 0x00, 0x00, 0x90}},
        // ARM: words ending in 0xEB at multiples of 4 lose (file offset + i) / 4.
        {"arm", SF_ARM, 0x100, {0x50, 0x00, 0x00, 0xEB, 0x50, 0x00, 0x00, 0xEB, 0x50, 0x00, 0x00, 0xEA},
         {0x10, 0x00, 0x00, 0xEB, 0x0F, 0x00, 0x00, 0xEB, 0x50, 0x00, 0x00, 0xEA}},
        {"arm borrows across bytes", SF_ARM, 8, {0x00, 0x00, 0x01, 0xEB}, {0xFE, 0xFF, 0x00, 0xEB}},
        {"arm misaligned eb ignored", SF_ARM, 0, {0x00, 0x05, 0x00, 0x00, 0xEB, 0x00, 0x00}, {0x00, 0x05, 0x00, 0x00, 0xEB, 0x00, 0x00}},
    };
    for (const FilterCase& c : cases) {
        EXPECT_EQ(Apply(c.type, c.input, c.fileOffset, c.channels), c.expected) << c.name;
    }
}

TEST(StreamFilter, TypesWithoutTransformGiveNoOutput)
{
    for (uint8_t type : {4, 5, 6, 7}) EXPECT_TRUE(Apply(type, {1, 2, 3}, 0).empty()) << int(type);
}

namespace {

// The x86 rule one byte at a time, as the format defines it.
void ReferenceE8(std::vector<uint8_t>& d, uint32_t fileOffset, bool jumps)
{
    const size_t n = d.size();
    for (size_t i = 0; i + 4 < n;) {
        uint8_t b = d[i++];
        if (b != 0xE8 && !(jumps && b == 0xE9)) continue;
        int64_t offset = (fileOffset + i) % 0x1000000;
        int32_t a = int32_t(d[i] | d[i + 1] << 8 | d[i + 2] << 16 | uint32_t(d[i + 3]) << 24);
        int64_t v = a;
        if (a < 0 && a + offset >= 0) v = int64_t(a) + 0x1000000;
        else if (a >= 0 && a < 0x1000000) v = a - offset;
        for (int k = 0; k < 4; k++) d[i + k] = uint8_t(uint64_t(v) >> (8 * k));
        i += 4;
    }
}

}  // namespace

TEST(StreamFilter, CallFiltersMatchTheByteRuleOnLongBlocks)
{
    // Blocks up to a few stretches of the vector scan long, so calls whose address crosses
    // a stretch border are met; every scan form the processor has must agree with the rule.
    std::mt19937 rng(5);
    bool formRan[3] = {};
    for (int round = 0; round < 400; round++) {
        size_t n = rng() % 3 == 0 ? rng() % 16 : rng() % 4 == 0 ? rng() % 13000 : rng() % 300;
        std::vector<uint8_t> data(n);
        uint32_t density = 1 + rng() % 60;  // from opcode-dense to sparse
        for (auto& b : data) b = rng() % density == 0 ? uint8_t(0xE8 + rng() % 2) : uint8_t(rng() % 3 == 0 ? rng() % 4 : rng());
        uint32_t fileOffset = rng() % 2 ? rng() : rng() % 100;
        for (uint8_t type : {uint8_t(SF_E8), uint8_t(SF_E8E9)}) {
            std::vector<uint8_t> expected = data;
            ReferenceE8(expected, fileOffset, type == SF_E8E9);
            ASSERT_EQ(Apply(type, data, fileOffset), expected) << "round " << round << " size " << n;
            for (uint32_t form = 0; form < 3; form++) {
                std::vector<uint8_t> out(n + 1, 0xA5);
                if (!ApplyCallFilterForm(form, type == SF_E8E9, data.data(), uint32_t(n), fileOffset, out.data())) continue;
                formRan[form] = true;
                ASSERT_EQ(out.back(), 0xA5) << "form " << form << " wrote past the block";
                out.pop_back();
                ASSERT_EQ(out, expected) << "form " << form << " round " << round << " size " << n;
            }
        }
    }
    EXPECT_TRUE(formRan[0]) << "the byte form exists everywhere";
    for (uint32_t form = 1; form < 3; form++)
        if (!formRan[form]) std::printf("note: call filter form %u is not available here and was not compared\n", form);
}
