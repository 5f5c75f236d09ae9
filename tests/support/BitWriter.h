// Writes bit fields most significant bit first, the order the decoders read them in. Tests use
// it to lay out hand-made and deliberately broken streams one field at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class BitWriter {
public:
    // Appends the low `bits` bits of value (bits <= 32), highest first.
    void Write(uint32_t value, uint32_t bits);
    // Pads with zero bits up to the next byte boundary.
    void AlignToByte();
    void WriteBytes(const std::vector<uint8_t>& bytes);

    size_t BitCount() const { return bitCount; }
    // Valid bits in the last byte, 1..8 (8 when the writer ends on a boundary or is empty).
    uint32_t BitsInLastByte() const { return bitCount % 8 == 0 ? 8 : uint32_t(bitCount % 8); }
    const std::vector<uint8_t>& Bytes() const { return bytes; }

private:
    std::vector<uint8_t> bytes;
    size_t bitCount = 0;
};
