// The PPM encoder against the model's decoder: round trips over orders, heap sizes and data
// kinds (a small heap fills up and restarts the model), the 2.9 escape framing, damaged and
// cut streams, and the carry-less range coder on its own at the interval extremes.
#include "PpmTestData.h"
#include "encode/PpmEncoder.h"
#include <gtest/gtest.h>

namespace {

struct Encoded {
    std::vector<uint8_t> bytes;
    int restarts = 0;  // model restarts the encoder went through
};

Encoded EncodeAll(const std::vector<uint8_t>& data, int order, int heapMiB)
{
    Encoded e;
    PpmEncoder encoder;
    EXPECT_TRUE(encoder.StartBlock(e.bytes, order, heapMiB, 2, true));
    uint32_t lastText = 0;
    for (uint8_t b : data) {
        EXPECT_TRUE(encoder.EncodeLiteral(b));
        // A restart lays the heap out afresh: the text area starts over from the bottom.
        uint32_t text = encoder.core.memory.textPos;
        if (text + 1 < lastText) e.restarts++;
        lastText = text;
    }
    EXPECT_TRUE(encoder.EncodeEndOfData());
    return e;
}

TEST(PpmRoundTrip, OrdersHeapsAndDataKinds)
{
    struct Kind {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Kind kinds[] = {
        {"prose", PpmProse(120000, 1, 3000)},
        {"records", PpmRecords(80000, 2)},
        {"runs", PpmRuns(60000, 3)},
        {"random", RandomBytes(30000, 4)},
        {"one byte", {0x41}},
        {"escape bytes only", std::vector<uint8_t>(5000, 2)},
    };
    for (const Kind& kind : kinds) {
        for (int order : {2, 8, 16, 64}) {
            for (int heap : {1, 4}) {
                SCOPED_TRACE(std::string(kind.name) + " order " + std::to_string(order) + " heap " +
                             std::to_string(heap));
                Encoded e = EncodeAll(kind.bytes, order, heap);
                PpmModel model;
                auto decoded = ReadPpmStream(e.bytes, model);
                ASSERT_TRUE(decoded.has_value());
                EXPECT_TRUE(*decoded == kind.bytes);
                if (std::string(kind.name) == "prose" && order == 8) {
                    EXPECT_LT(e.bytes.size(), kind.bytes.size() * 45 / 100);
                }
            }
        }
    }
}

TEST(PpmRoundTrip, FullHeapRestartsTheModelInBothDirections)
{
    // Random bytes at order 64 use up 1 MiB of contexts within about 50 KB; prose after them
    // fills it again.
    std::vector<uint8_t> data = RandomBytes(60000, 5);
    std::vector<uint8_t> prose = PpmProse(100000, 5, 60000);
    data.insert(data.end(), prose.begin(), prose.end());
    Encoded e = EncodeAll(data, 64, 1);
    EXPECT_GE(e.restarts, 2);
    PpmModel model;
    auto decoded = ReadPpmStream(e.bytes, model);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(*decoded == data);
}

TEST(PpmFraming, EscapesMatchesRunsAndBlockStarts)
{
    std::vector<uint8_t> out, expected;
    PpmEncoder encoder;
    EXPECT_FALSE(encoder.StartBlock(out, 8, 1, 2, false));  // nothing to continue yet
    EXPECT_FALSE(encoder.StartBlock(out, 17, 1, 2, true));  // the flags cannot carry order 17
    EXPECT_FALSE(encoder.StartBlock(out, 8, 0, 2, true));
    EXPECT_FALSE(encoder.StartBlock(out, 8, 257, 2, true));
    EXPECT_FALSE(encoder.StartBlock(out, 1, 1, 2, true));
    EXPECT_TRUE(out.empty());

    ASSERT_TRUE(encoder.StartBlock(out, 64, 2, 0x7E, true));
    EXPECT_EQ(out, (std::vector<uint8_t>{0xFF, 0x01, 0x7E}));  // PPM, reset, escape, order field 31
    std::vector<uint8_t> text = PpmProse(3000, 6, 100);
    auto literals = [&](const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes) ASSERT_TRUE(encoder.EncodeLiteral(b));
        expected.insert(expected.end(), bytes.begin(), bytes.end());
    };
    literals(text);
    literals({0x7E, 0x7E, 'x', 0x7E});
    ASSERT_TRUE(encoder.EncodeMatch(1000, 287));
    for (int k = 0; k < 287; k++) expected.push_back(expected[expected.size() - 1000]);
    ASSERT_TRUE(encoder.EncodeMatch(2, 32));
    for (int k = 0; k < 32; k++) expected.push_back(expected[expected.size() - 2]);
    ASSERT_TRUE(encoder.EncodeRun(259));
    expected.insert(expected.end(), 259, expected.back());
    EXPECT_FALSE(encoder.EncodeMatch(1, 40));
    EXPECT_FALSE(encoder.EncodeMatch(100, 31));
    EXPECT_FALSE(encoder.EncodeMatch(100, 288));
    EXPECT_FALSE(encoder.EncodeRun(3));
    EXPECT_FALSE(encoder.EncodeRun(260));

    // The model goes on with a new coder and the same escape byte: the block start is one byte.
    ASSERT_TRUE(encoder.EncodeNewBlock());
    size_t start = out.size();
    ASSERT_TRUE(encoder.StartBlock(out, 0, 0, 0x7E, false));
    EXPECT_EQ(out.size(), start + 1);
    EXPECT_EQ(out[start], 0x80);
    literals(text);
    // A new escape byte alone; the old one is a plain literal from here on.
    ASSERT_TRUE(encoder.EncodeNewBlock());
    start = out.size();
    ASSERT_TRUE(encoder.StartBlock(out, 0, 0, 'e', false));
    EXPECT_EQ(out[start], 0xC0);
    EXPECT_EQ(out[start + 1], 'e');
    literals({0x7E, 'e', 'e', 0x02});
    literals(text);
    // A fresh model of another order and heap.
    ASSERT_TRUE(encoder.EncodeNewBlock());
    ASSERT_TRUE(encoder.StartBlock(out, 19, 1, 'e', true));
    literals(text);
    ASSERT_TRUE(encoder.EncodeEndOfData());

    PpmModel model;
    auto decoded = ReadPpmStream(out, model);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(*decoded == expected);
    EXPECT_EQ(model.core.maxOrder, 19);
}

// Damaged streams: every DecodeChar returns, most damage is caught, and after CleanUp the model
// is a fresh order-2 model in 1 MiB, which a block start without reset continues.
TEST(PpmDamage, FlippedAndCutStreamsStayBounded)
{
    std::vector<uint8_t> data = PpmProse(40000, 7, 500);
    Encoded e = EncodeAll(data, 8, 1);
    TestRandom r(8);
    int caught = 0;
    const int trials = 150;
    for (int t = 0; t < trials; t++) {
        std::vector<uint8_t> bytes = e.bytes;
        if (t % 3 == 0) {
            bytes.resize(3 + r.Next() % (bytes.size() - 3));
        } else {
            for (int k = 0; k <= t % 3; k++) bytes[3 + r.Next() % (bytes.size() - 3)] ^= uint8_t(1 + r.Next() % 255);
        }
        PpmModel model;
        auto decoded = ReadPpmStream(bytes, model, data.size() * 2);
        if (!decoded.has_value() || *decoded != data) caught++;
    }
    // A flip near the end may only touch the flushed tail; nearly all others change the output.
    EXPECT_GT(caught, trials * 9 / 10);

    PpmModel model;
    model.CleanUp();
    EXPECT_EQ(model.core.memory.heapSize, 1u << 20);
    EXPECT_EQ(model.core.maxOrder, 2);
    Encoded fresh = EncodeAll(data, 2, 1);
    // Its block start (flags, heap, escape) becomes one flags byte without reset.
    std::vector<uint8_t> continued(fresh.bytes.begin() + 2, fresh.bytes.end());
    continued[0] = 0x80;
    auto decoded = ReadPpmStream(continued, model);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(*decoded == data);
}

// The coder pair alone, with intervals chosen to hit its corners: the narrowest interval at the
// largest scale (the range falls below 2^15 while low is close to a 2^24 boundary, where the
// carry-less coder cuts the range), the widest intervals, and binary steps.
TEST(PpmRangeCoder, ExtremeIntervalsRoundTrip)
{
    struct Step {
        uint32_t low, high, scale;
        bool binary;
    };
    TestRandom r(9);
    std::vector<Step> steps;
    for (int i = 0; i < 20000; i++) {
        uint32_t kind = r.Next() % 6;
        uint32_t scale = kind == 0 ? 1u << 15 : kind == 1 ? 1 : 2 + r.Next() % 32767;
        uint32_t low = kind == 0 ? r.Next() % scale : r.Next() % scale;
        uint32_t high = kind == 0 ? low + 1 : low + 1 + r.Next() % (scale - low);
        if (kind == 5) {
            uint32_t p = 1 + r.Next() % ((1u << 14) - 1);
            steps.push_back(r.Next() % 2 ? Step{0, p, 0, true} : Step{p, 1u << 14, 0, true});
        } else {
            steps.push_back({low, high, scale, false});
        }
    }
    std::vector<uint8_t> out;
    PpmRangeEncoder encoder;
    encoder.Start(out);
    for (const Step& s : steps) {
        if (s.binary)
            encoder.EncodeBinary(s.low, s.high);
        else
            encoder.Encode(s.low, s.high, s.scale);
    }
    encoder.Flush();

    PpmVectorInput input(out);
    PpmRangeDecoder decoder;
    decoder.Init(input);
    for (size_t i = 0; i < steps.size(); i++) {
        const Step& s = steps[i];
        uint32_t count;
        if (s.binary) {
            count = decoder.GetCurrentShiftCount(14);
        } else {
            decoder.scale = s.scale;
            count = decoder.GetCurrentCount();
        }
        ASSERT_TRUE(count >= s.low && count < s.high) << "step " << i;
        decoder.lowCount = s.low;
        decoder.highCount = s.high;
        decoder.Decode();
        decoder.Normalize();
    }
    EXPECT_EQ(input.position, out.size());
}

}  // namespace
