// The length and distance slots of the 5.0 alphabet as tables, for the symbol loops.
//
// Length slots (0..43): slots below 8 are lengths 2..9; above, bits = slot / 4 - 1 extra bits
// over a base of ((slot & 3) | 4) << bits, plus 2. Slot 43 covers 3586..4097.
// Distance slots (0..63): slots below 4 are distances 1..4; above, dbits = slot / 2 - 1 extra
// bits over 1 + ((2 | (slot & 1)) << dbits).
#pragma once
#include <cstdint>

struct SlotTables50 {
    uint32_t lengthBase[44];
    uint8_t lengthBits[44];
    uint32_t distanceBase[64];
    uint8_t distanceBits[64];
    // Longer distances pay off only for longer matches, so their lengths start higher: +1 above
    // 0x100, +2 above 0x2000, +3 above 0x40000. Those limits are the last distances of slots 15,
    // 25 and 35, so the bonus is a property of the slot, taken from its smallest distance.
    uint8_t lengthBonus[64];
    SlotTables50()
    {
        for (uint32_t slot = 0; slot < 44; slot++) {
            uint32_t bits = slot < 8 ? 0 : slot / 4 - 1;
            lengthBits[slot] = uint8_t(bits);
            lengthBase[slot] = (slot < 8 ? slot : ((slot & 3) | 4) << bits) + 2;
        }
        for (uint32_t slot = 0; slot < 64; slot++) {
            uint32_t bits = slot < 4 ? 0 : slot / 2 - 1;
            distanceBits[slot] = uint8_t(bits);
            distanceBase[slot] = slot < 4 ? slot + 1 : 1 + ((2 | (slot & 1)) << bits);
            uint32_t d = distanceBase[slot];
            lengthBonus[slot] = uint8_t((d > 0x100) + (d > 0x2000) + (d > 0x40000));
        }
    }
};
