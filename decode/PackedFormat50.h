// Symbol layout of the 5.0 packed stream, read by the decoder and written by the compressor:
// the four alphabets, how match lengths and distances split into a coded slot plus raw bits,
// the length bonus of far matches, and the block header. Both directions take these from here
// so that they cannot drift apart.
#pragma once
#include "decode/DictionaryWindow.h"
#include "decode/StreamFilter.h"
#include <cstdint>

// Alphabet sizes, in the order their code lengths are sent in one run.
// Main alphabet: 0..255 literals, then the symbols below, 262..305 the length slots.
constexpr unsigned MAIN_SYMBOLS_50 = 306;
constexpr unsigned DISTANCE_SYMBOLS_50 = 64;
constexpr unsigned LOW_DISTANCE_SYMBOLS_50 = 16;
constexpr unsigned LENGTH_SYMBOLS_50 = 44;
constexpr unsigned TABLE_LENGTHS_50 =
    MAIN_SYMBOLS_50 + DISTANCE_SYMBOLS_50 + LOW_DISTANCE_SYMBOLS_50 + LENGTH_SYMBOLS_50;

constexpr unsigned SYMBOL50_FILTER = 256;
constexpr unsigned SYMBOL50_REPEAT_LAST = 257;
constexpr unsigned SYMBOL50_OLD_DISTANCE = 258;  // + index 0..3 of the recent distances
constexpr unsigned SYMBOL50_FIRST_MATCH = 262;   // + length slot 0..43, then a distance

constexpr unsigned MIN_CODED_LENGTH = 2;     // shortest length a length slot expresses
constexpr unsigned MAX_CODED_LENGTH = 4097;  // longest (slot 43 with all bits set)
// The longest step: a longest coded length plus the bonus of a farthest distance.
static_assert(MAX_CODED_LENGTH + 3 == MAX_MATCH_LENGTH, "the window's longest step");
// The extractor writes its window out when fewer than 4100 bytes remain before the write-out
// mark, and only if it has not reached the mark exactly. A match of 4100 bytes starting 4100
// bytes before the mark lands on it and the write-out is missed; matches stay one byte shorter.
constexpr unsigned MAX_ENCODED_MATCH = MAX_MATCH_LENGTH - 1;

// Block header: a flags byte, a check byte, then the body size in 1..3 bytes, low byte first.
// Flags: bits 0..2 the valid bits of the body's last byte minus 1, bits 3..4 the size bytes
// minus 1 (4 bytes is not a valid form), bit 6 the entry's last block, bit 7 tables follow.
constexpr uint32_t BLOCK_FLAG_LAST_IN_ENTRY = 0x40;
constexpr uint32_t BLOCK_FLAG_TABLES = 0x80;
constexpr uint32_t BLOCK_SIZE_BYTES_SHIFT = 3;
// The check byte: 0x5A XOR the flags XOR the three low bytes of the body size.
inline uint8_t BlockHeaderCheck(uint32_t flags, uint32_t size)
{
    return uint8_t(0x5A ^ flags ^ (size & 0xFF) ^ ((size >> 8) & 0xFF) ^ ((size >> 16) & 0xFF));
}

// Matches farther away cost one more byte of length each: 1 is added for distances above 256,
// 8192 and 262144 to the coded length of a new (not recent) match.
constexpr unsigned LengthBonus(uint32_t distance)
{
    return (distance > 0x100) + (distance > 0x2000) + (distance > 0x40000);
}

// Length slots 0..43: slots below 8 are lengths 2..9; above, slot / 4 - 1 raw bits over a
// base of ((slot & 3) | 4) << bits, plus 2. Slot 43 covers 3586..4097.
constexpr unsigned LengthSlotBits(unsigned slot) { return slot < 8 ? 0 : slot / 4 - 1; }
constexpr uint32_t LengthSlotBase(unsigned slot)
{
    return (slot < 8 ? slot : ((slot & 3) | 4) << LengthSlotBits(slot)) + MIN_CODED_LENGTH;
}
// Distance slots 0..63: slots below 4 are distances 1..4; above, slot / 2 - 1 raw bits over
// 1 + ((2 | (slot & 1)) << bits). Distances with 4 or more raw bits send their low four bits
// through the low-distance alphabet.
constexpr unsigned DistanceSlotBits(unsigned slot) { return slot < 4 ? 0 : slot / 2 - 1; }
constexpr uint32_t DistanceSlotBase(unsigned slot)
{
    return slot < 4 ? slot + 1 : 1 + ((2u | (slot & 1)) << DistanceSlotBits(slot));
}

inline unsigned HighestBit(uint32_t v)  // v > 0
{
    return 31u - static_cast<unsigned>(__builtin_clz(v));
}

// The inverse of the slot rules: slot 0..43 and raw bits of a coded length 2..4097.
struct SlotBits {
    unsigned slot;
    unsigned bitCount;
    uint32_t bits;
};
inline SlotBits LengthToSlot(unsigned length)
{
    unsigned v = length - MIN_CODED_LENGTH;
    if (v < 8) return {v, 0, 0};
    unsigned bitCount = HighestBit(v) - 2;
    return {4 * (bitCount + 1) + ((v >> bitCount) & 3), bitCount, v & ((1u << bitCount) - 1)};
}

// Slot 0..63 and raw bits of a distance >= 1. Distances with 4 or more raw bits send their low
// four bits through the low-distance alphabet instead; the caller splits them.
inline SlotBits DistanceToSlot(uint32_t distance)
{
    uint32_t v = distance - 1;
    if (v < 4) return {v, 0, 0};
    unsigned top = HighestBit(v);
    unsigned bitCount = top - 1;
    return {2 * top + ((v >> bitCount) & 1), bitCount, v & ((1u << bitCount) - 1)};
}
