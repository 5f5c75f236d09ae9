// Symbol layout of the 5.0 packed stream as the extractor reads it: the four alphabets, how
// match lengths and distances split into a coded slot plus raw bits, and the limits that keep
// a stream inside what the extractor's window handling copes with.
#pragma once
#include <cstdint>

constexpr unsigned MAIN_SYMBOLS = 306;      // 256 literals, 256 filter, 257 repeat last,
                                            // 258..261 recent distances, 262..305 length slots
constexpr unsigned DISTANCE_SYMBOLS = 64;
constexpr unsigned LOW_DISTANCE_SYMBOLS = 16;
constexpr unsigned LENGTH_SYMBOLS = 44;
constexpr unsigned ALL_CODE_LENGTHS = MAIN_SYMBOLS + DISTANCE_SYMBOLS + LOW_DISTANCE_SYMBOLS + LENGTH_SYMBOLS;
constexpr unsigned LENGTH_CODE_SYMBOLS = 20;

constexpr unsigned SYMBOL_FILTER = 256;
constexpr unsigned SYMBOL_REPEAT_LAST = 257;
constexpr unsigned SYMBOL_RECENT_DISTANCE = 258;  // + index 0..3
constexpr unsigned SYMBOL_FIRST_LENGTH = 262;

constexpr unsigned MIN_CODED_LENGTH = 2;     // shortest length a length slot expresses
constexpr unsigned MAX_CODED_LENGTH = 4097;  // longest (slot 43 with all bits set)
// The extractor writes its window out when fewer than 4100 bytes remain before the write-out
// mark, and only if it has not reached the mark exactly. A match of 4100 bytes starting 4100
// bytes before the mark lands on it and the write-out is missed; matches stay one byte shorter.
constexpr unsigned MAX_ENCODED_MATCH = 4099;

// Filter blocks longer than this are read back as length 0 and never applied.
constexpr uint32_t MAX_FILTERED_BLOCK = 0x400000;
constexpr unsigned MAX_DELTA_CHANNELS = 32;
enum FilterCode { FILTER_CODE_DELTA = 0, FILTER_CODE_E8 = 1, FILTER_CODE_E8E9 = 2, FILTER_CODE_ARM = 3 };

// Matches farther away cost one more byte of length each: the extractor adds 1 for distances
// above 256, 8192 and 262144 to the coded length of a new (not recent) match.
inline unsigned LengthBonus(uint32_t distance)
{
    return (distance > 256) + (distance > 8192) + (distance > 262144);
}

inline unsigned HighestBit(uint32_t v)  // v > 0
{
    unsigned bit = 0;
    while (v >>= 1) bit++;
    return bit;
}

// Slot 0..43 and raw bits of a coded length 2..4097.
struct SlotBits {
    unsigned slot;
    unsigned bitCount;
    uint32_t bits;
};
inline SlotBits LengthSlot(unsigned length)
{
    unsigned v = length - MIN_CODED_LENGTH;
    if (v < 8) return {v, 0, 0};
    unsigned bitCount = HighestBit(v) - 2;
    return {4 * (bitCount + 1) + ((v >> bitCount) & 3), bitCount, v & ((1u << bitCount) - 1)};
}

// Slot 0..63 and raw bits of a distance >= 1. Distances with 4 or more raw bits send their low
// four bits through the low-distance alphabet instead; the caller splits them.
inline SlotBits DistanceSlot(uint32_t distance)
{
    uint32_t v = distance - 1;
    if (v < 4) return {v, 0, 0};
    unsigned top = HighestBit(v);
    unsigned bitCount = top - 1;
    return {2 * top + ((v >> bitCount) & 1), bitCount, v & ((1u << bitCount) - 1)};
}
