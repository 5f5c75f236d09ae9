// MSB-first bit packing for test streams.
#include "tests/support/BitWriter.h"

// Bit i-1 of value lands at position bitCount % 8 from the top: writing 0b101 with 3 bits into an
// empty writer gives 0xA0.
void BitWriter::Write(uint32_t value, uint32_t bits)
{
    for (uint32_t i = bits; i > 0; i--) {
        // A zero byte is appended whenever the count is on a boundary, so every set bit has a byte
        // to go into.
        if (bitCount % 8 == 0) bytes.push_back(0);
        if ((value >> (i - 1)) & 1) bytes.back() |= uint8_t(0x80 >> (bitCount % 8));
        bitCount++;
    }
}

void BitWriter::AlignToByte()
{
    while (bitCount % 8 != 0) Write(0, 1);
}

void BitWriter::WriteBytes(const std::vector<uint8_t>& data)
{
    for (uint8_t b : data) Write(b, 8);
}
