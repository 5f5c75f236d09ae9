// The PPM block start: order field, heap size, escape byte, continuation rules; and the model's
// reset after damage. Coding itself is covered by the encoder's round trips and by the
// comparison with an independent model in tests/unit/encode.
#include "decode/PpmModel.h"
#include <gtest/gtest.h>
#include <vector>

namespace {

class BytesInput : public PpmByteInput {
public:
    explicit BytesInput(std::vector<uint8_t> b) : bytes(std::move(b)) {}
    int GetByte() override { return position < bytes.size() ? bytes[position++] : (position++, 0); }
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

TEST(PpmBlockStart, OrderFieldAndHeapSize)
{
    struct Case {
        int field, order;
    };
    for (Case c : {Case{1, 2}, Case{7, 8}, Case{15, 16}, Case{16, 19}, Case{17, 22}, Case{31, 64}}) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(PpmOrderFromField(c.field), c.order);
        PpmModel model;
        BytesInput input({uint8_t(0xA0 | c.field), 2, 0, 0, 0, 0});
        int escape = 2;
        ASSERT_TRUE(model.DecodeInit(input, escape));
        EXPECT_EQ(model.core.maxOrder, c.order);
        EXPECT_EQ(model.core.memory.heapSize, 3u << 20);
        EXPECT_EQ(input.position, 6u);  // flags, heap, four coder bytes
        EXPECT_EQ(escape, 2);
    }
}

TEST(PpmBlockStart, OrderOneAndMissingModelFail)
{
    PpmModel model;
    int escape = 2;
    BytesInput cont({0x80, 0, 0, 0, 0});
    EXPECT_FALSE(model.DecodeInit(cont, escape));  // no model to continue

    BytesInput first({0xA7, 0, 0, 0, 0, 0});
    ASSERT_TRUE(model.DecodeInit(first, escape));
    BytesInput orderOne({0xA0, 0, 0, 0, 0, 0});
    EXPECT_FALSE(model.DecodeInit(orderOne, escape));
    EXPECT_FALSE(model.core.memory.HasHeap());
    BytesInput again({0x80, 0, 0, 0, 0});
    EXPECT_FALSE(model.DecodeInit(again, escape));

    // Empty input reads as zeros: a block start without reset, before any model.
    PpmModel fresh;
    BytesInput empty({});
    EXPECT_FALSE(fresh.DecodeInit(empty, escape));
}

TEST(PpmBlockStart, EscapeByteStaysUntilTheNextOneCarriesIt)
{
    PpmModel model;
    int escape = 2;
    BytesInput first({0xE1, 0, 0x99, 0, 0, 0, 0});
    ASSERT_TRUE(model.DecodeInit(first, escape));
    EXPECT_EQ(escape, 0x99);
    BytesInput second({0x80, 0, 0, 0, 0});
    ASSERT_TRUE(model.DecodeInit(second, escape));
    EXPECT_EQ(escape, 0x99);
    EXPECT_EQ(model.core.maxOrder, 2);  // the order bits of a continuing block are ignored
}

TEST(PpmBlockStart, LargestHeapAndCleanUp)
{
    // 256 MiB asked for by three bytes: allowed, and the model works in it.
    PpmModel model;
    int escape = 2;
    BytesInput input({0xA3, 0xFF, 0x12, 0x34, 0x56, 0x78});
    ASSERT_TRUE(model.DecodeInit(input, escape));
    EXPECT_EQ(model.core.memory.heapSize, 256u << 20);
    for (int i = 0; i < 100; i++) {
        int c = model.DecodeChar();
        if (c < 0) break;
        EXPECT_LT(c, 256);
    }
    model.CleanUp();
    EXPECT_EQ(model.core.memory.heapSize, 1u << 20);
    EXPECT_EQ(model.core.maxOrder, 2);
    PpmModel cleaned;
    cleaned.CleanUp();
    EXPECT_EQ(cleaned.DecodeChar(), -1);  // no block start has supplied input yet
    BytesInput cont({0x80, 0, 0, 0, 0});
    EXPECT_TRUE(model.DecodeInit(cont, escape));
}

}  // namespace
