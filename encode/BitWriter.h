// Bit output for the packed stream: most significant bit first, the order the extractor's bit
// reader consumes. Counts bits exactly so a block can state how many bits its last byte holds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class BitWriter {
public:
    // Appends the low `count` bits of `value` (count <= 32), highest of them first.
    void Put(uint32_t value, unsigned count)
    {
        if (count == 0) return;
        value &= count == 32 ? 0xFFFFFFFFu : ((1u << count) - 1);
        pending = (pending << count) | value;
        pendingBits += count;
        if (pendingBits >= 32) {
            // Whole words go out at once; fewer than 32 bits stay, so the shift above stays in range.
            pendingBits -= 32;
            const uint32_t word = static_cast<uint32_t>(pending >> pendingBits);
            // Four appends stay inline while the vector has room; a range insert is a call.
            bytes.push_back(static_cast<uint8_t>(word >> 24));
            bytes.push_back(static_cast<uint8_t>(word >> 16));
            bytes.push_back(static_cast<uint8_t>(word >> 8));
            bytes.push_back(static_cast<uint8_t>(word));
            pending &= (1ull << pendingBits) - 1;
        }
    }
    uint64_t BitCount() const { return uint64_t(bytes.size()) * 8 + pendingBits; }
    // Pads the last partial byte with zero bits and hands over the bytes.
    std::vector<uint8_t>& Finish()
    {
        while (pendingBits >= 8) {
            pendingBits -= 8;
            bytes.push_back(static_cast<uint8_t>(pending >> pendingBits));
        }
        if (pendingBits != 0) bytes.push_back(static_cast<uint8_t>(pending << (8 - pendingBits)));
        pendingBits = 0;
        pending = 0;
        return bytes;
    }
    // The whole bytes written so far; a caller streaming them out may take and clear them
    // (the bits of a partial byte stay behind).
    std::vector<uint8_t>& WholeBytes() { return bytes; }
    void Clear()
    {
        bytes.clear();
        pending = 0;
        pendingBits = 0;
    }

private:
    std::vector<uint8_t> bytes;
    uint64_t pending = 0;      // bits not yet forming a whole byte, right-aligned
    unsigned pendingBits = 0;  // 0..31 between calls
};
