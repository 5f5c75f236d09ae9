// The PPMd model never crashes, never reads or writes outside its heap and returns from every
// call, whatever the stream; and what the encoder writes, the decoder reads back.
//
// [0] picks the mode. Even: the rest is a PPM stream read the way the 2.9 decoder reads it
// (escape 0 starts a new block, -1 resets the model with CleanUp and the reading goes on with
// the next block start, as a following solid entry would). The heap byte of a block start is
// cut to 15 MiB and below, so inputs stay quick; larger heaps only change the allocation.
// Odd: [1] order field, [2] heap MiB (1..4), and the rest is data that is encoded, decoded and
// compared.
#include "decode/PpmModel.h"
#include "encode/PpmEncoder.h"
#include <cstdlib>
#include <vector>

namespace {

class FuzzInput : public PpmByteInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data(data), size(size) {}
    int GetByte() override
    {
        int b = position < size ? data[position] : 0;
        position++;
        if (blockStartByte == 0)
            resetBlock = (b & 0x20) != 0;
        else if (blockStartByte == 1 && resetBlock)
            b &= 0x0F;
        if (blockStartByte >= 0) blockStartByte++;
        return b;
    }
    const uint8_t* data;
    size_t size;
    size_t position = 0;
    int blockStartByte = -1;  // index of the next byte within a block start; -1 while coding
    bool resetBlock = false;
};

void ReadStream(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    PpmModel model;
    int escape = 2;
    bool inBlock = false;
    int blocks = 0;
    // Past the end the input reads zeros; a little of that is worth decoding, not more.
    for (int n = 0; n < (1 << 14) && input.position <= size + 64; n++) {
        if (!inBlock) {
            if (blocks++ == 8) return;
            input.blockStartByte = 0;
            bool started = model.DecodeInit(input, escape);
            input.blockStartByte = -1;
            if (!started) return;
            inBlock = true;
        }
        int c = model.DecodeChar();
        if (c > 255) std::abort();
        if (c == escape) {
            c = model.DecodeChar();
            if (c == 0) inBlock = false;
            if (c == 2) return;
        }
        if (c < 0) {
            model.CleanUp();
            inBlock = false;
        }
    }
}

void RoundTrip(const uint8_t* data, size_t size)
{
    if (size < 3) return;
    int order = PpmRepresentableOrder(PpmOrderFromField(data[1] & 0x1F));
    int heap = 1 + data[2] % 4;
    std::vector<uint8_t> stream;
    PpmEncoder encoder;
    if (!encoder.StartBlock(stream, order, heap, data[0] >> 1, true)) std::abort();
    for (size_t i = 3; i < size; i++)
        if (!encoder.EncodeLiteral(data[i])) std::abort();
    if (!encoder.EncodeEndOfData()) std::abort();

    FuzzInput input(stream.data(), stream.size());
    PpmModel model;
    int escape = 2;
    if (!model.DecodeInit(input, escape) || escape != data[0] >> 1) std::abort();
    for (size_t i = 3;; i++) {
        int c = model.DecodeChar();
        if (c < 0) std::abort();
        if (c == escape) {
            int code = model.DecodeChar();
            if (code == 2) {
                if (i != size || input.position != stream.size()) std::abort();
                return;
            }
            if (code != 1) std::abort();
        }
        if (i >= size || c != data[i]) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 16) return 0;
    if (data[0] & 1)
        RoundTrip(data, size);
    else
        ReadStream(data + 1, size - 1);
    return 0;
}
