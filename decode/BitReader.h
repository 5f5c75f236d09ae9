// Reads a byte buffer as a stream of bits, most significant bit first. Every decoder and the
// Huffman code read their input through it. The position is kept as a byte index plus the
// number of bits of that byte already used; hot loops copy it into one bit counter
// (BitPosition) and work on wide unaligned loads (PeekWide), storing it back when they leave.
//
// The reader never checks its own bounds: whoever owns the buffer guarantees that the bytes a
// peek touches exist. The decoders' own buffer carries INPUT_SLACK zero bytes past the input
// window for that purpose, and they stop reading once the position passes the valid input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// Packed input is read in windows of this many bytes; refills move the unread tail to the
// buffer start once the position passes half of it.
constexpr int32_t INPUT_WINDOW = 32768;
// Zero bytes kept after the input window. A decoder may run past its valid input by at most
// one group of code lengths (44 bytes, see ReadCodeLengths) plus one wide peek (8 bytes)
// before a refill notices, so 64 leaves room to spare. Change together with the refill rules
// in the decoders.
constexpr int32_t INPUT_SLACK = 64;

class BitReader {
public:
    BitReader() = default;
    ~BitReader() { Destroy(); }
    BitReader(const BitReader&) = delete;
    BitReader& operator=(const BitReader&) = delete;

    // With allocate, the reader owns a zero-filled buffer of INPUT_WINDOW + INPUT_SLACK bytes
    // (may throw std::bad_alloc); without it, it has none until AttachBuffer.
    void Create(bool allocate);
    void Destroy();
    // Reads from bytes from now on; the caller keeps ownership and guarantees the bytes any
    // peek can touch.
    void AttachBuffer(uint8_t* bytes);
    void Reset() { bytePosition = 0; bitPosition = 0; }

    uint32_t PeekBits16() const
    {
        const uint8_t* p = buffer + bytePosition;
        uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        return (v >> (8 - bitPosition)) & 0xFFFF;
    }
    uint32_t PeekBits32() const
    {
        const uint8_t* p = buffer + bytePosition;
        uint32_t v = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        // A shift by 32 is undefined, so bit position 0 takes no bits of the fifth byte.
        return bitPosition == 0 ? v : (v << bitPosition) | (p[4] >> (8 - bitPosition));
    }
    // A field of bits <= 16 bits, or of up to 32 bits, consumed.
    uint32_t ReadBits(uint32_t bits)
    {
        uint32_t v = bits == 0 ? 0 : PeekBits16() >> (16 - bits);
        SkipBits(bits);
        return v;
    }
    uint32_t ReadBits32(uint32_t bits)
    {
        uint32_t v = bits == 0 ? 0 : PeekBits32() >> (32 - bits);
        SkipBits(bits);
        return v;
    }
    void SkipBits(uint32_t n)
    {
        uint32_t t = uint32_t(bitPosition) + n;
        bytePosition += int32_t(t >> 3);
        bitPosition = int32_t(t & 7);
    }
    void AlignToByte() { SkipBits((8 - bitPosition) & 7); }

    // The position as one bit counter, for loops that keep it in a local.
    size_t BitPosition() const { return size_t(bytePosition) * 8 + size_t(bitPosition); }
    void SetBitPosition(size_t bits)
    {
        bytePosition = int32_t(bits >> 3);
        bitPosition = int32_t(bits & 7);
    }

    // At least 57 valid bits starting at bit position bits, left-aligned. Reads the 8 bytes
    // from (bits / 8) on.
    static uint64_t PeekWide(const uint8_t* bytes, size_t bits)
    {
        uint64_t v;
        std::memcpy(&v, bytes + (bits >> 3), sizeof v);
        v = LoadBigEndian(v);
        return v << (bits & 7);
    }

    int32_t bytePosition = 0;  // index of the byte holding the next unread bit
    int32_t bitPosition = 0;   // 0..7: bits of that byte already consumed, from its top
    bool bufferIsExternal = false;
    uint8_t* buffer = nullptr;

private:
    static uint64_t LoadBigEndian(uint64_t v)
    {
#if defined(__GNUC__)
        return __builtin_bswap64(v);  // both targets are little-endian
#else
        uint64_t r = 0;
        for (int i = 0; i < 8; i++) r = (r << 8) | ((v >> (8 * i)) & 0xFF);
        return r;
#endif
    }
};
