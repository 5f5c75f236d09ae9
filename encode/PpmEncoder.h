// The PPM side of the 2.9 compressor: writes a PPM block start, then codes bytes with the
// shared PPMd model and the carry-less range encoder. Bytes of the data pass through the 2.9
// escape rule: the escape byte is followed by a code (0 new block start, 2 end of the data,
// 3 filter code, 4 long match, 5 run of the previous byte, anything else the escape byte itself).
#pragma once
#include <cstdint>
#include <vector>

#include "decode/PackedFormat29.h"
#include "decode/PpmModel.h"

// Carry-less range encoder, the exact counterpart of PpmRangeDecoder.
class PpmRangeEncoder {
public:
    void Start(std::vector<uint8_t>& destination)
    {
        out = &destination;
        low = 0;
        range = 0xFFFFFFFF;
    }
    void Encode(uint32_t lowCount, uint32_t highCount, uint32_t scale)
    {
        range /= scale;
        low += lowCount * range;
        range *= highCount - lowCount;
        Normalize();
    }
    void EncodeBinary(uint32_t lowCount, uint32_t highCount)
    {
        range >>= 14;
        low += lowCount * range;
        range *= highCount - lowCount;
        Normalize();
    }
    // Writes the four bytes the decoder reads ahead; the block's bytes end here.
    void Flush();

private:
    void Normalize();
    std::vector<uint8_t>* out = nullptr;
    uint32_t low = 0;
    uint32_t range = 0;
};

// Order a block start can express that is nearest below order (2..64).
int PpmRepresentableOrder(int order);

class PpmEncoder {
public:
    // Appends a PPM block start to out and starts coding after it. With reset, a fresh model
    // of the given order (2..16, 19, 22, ..., 64) in a heap of heapMiB (1..256) MiB; without it
    // the current model goes on (there must be one). The escape byte is written when it
    // differs from the current one or with reset. false = arguments the format cannot carry.
    bool StartBlock(std::vector<uint8_t>& out, int order, int heapMiB, int escapeByte, bool reset);

    // A data byte, escaped when it equals the escape byte.
    bool EncodeLiteral(uint8_t byte);
    // Copy of length bytes from distance bytes back: 32..287 bytes at distance 2..2^24+1.
    bool EncodeMatch(uint32_t distance, uint32_t length);
    // length copies of the previous byte: 4..259.
    bool EncodeRun(uint32_t length);
    // Raw model symbol (filter code after PPM29_FILTER is sent this way).
    bool EncodeSymbol(uint8_t symbol);
    // Ends the data (escape, 2) and flushes the coder.
    bool EncodeEndOfData();
    // Announces a new block start (escape, 0) and flushes the coder; the caller appends the next
    // block start (StartBlock for PPM, or LZ tables) to the same output.
    bool EncodeNewBlock();

    int EscapeByte() const { return escapeChar; }
    PpmCore core;

private:
    bool Escape(int code);
    PpmRangeEncoder coder;
    int escapeChar = 2;  // the decoder's escape byte before any block start sets one
    bool started = false;
};
