// Symbol layout of the 2.9 packed stream, read by the decoder and written by the compressor:
// the alphabets and the meaning of the main symbols, the length and distance slots, the length
// bonus of far matches, the codes after a PPMd escape byte, and the framing of a filter record.
#pragma once
#include <cstdint>

// Symbol counts of the 2.9 alphabets, read as one run of code lengths in this order.
constexpr uint32_t MAIN_SYMBOLS_29 = 299;
constexpr uint32_t DISTANCE_SYMBOLS_29 = 60;
constexpr uint32_t LOW_DISTANCE_SYMBOLS_29 = 17;
constexpr uint32_t LENGTH_SYMBOLS_29 = 28;
constexpr uint32_t TABLE_LENGTHS_29 = 404;

constexpr uint32_t SYMBOL29_END_OF_BLOCK = 256;
constexpr uint32_t SYMBOL29_FILTER = 257;
constexpr uint32_t SYMBOL29_REPEAT_LAST = 258;
constexpr uint32_t SYMBOL29_OLD_DISTANCE = 259;    // 259..262: one of the four recent distances
constexpr uint32_t SYMBOL29_SHORT_DISTANCE = 263;  // 263..270: a 2-byte match at a near distance
constexpr uint32_t SYMBOL29_FIRST_MATCH = 271;     // 271..298: a length slot, then a distance
// Low-distance symbol 16: reuse the last low part for this and the next 15 distances.
constexpr uint32_t LOW_DISTANCE29_REPEAT = 16;
constexpr uint32_t LOW_DISTANCE29_REPEATS = 15;
// Distances at and above these get one more byte of length each.
constexpr uint32_t LENGTH29_BONUS_DISTANCE1 = 0x2000;
constexpr uint32_t LENGTH29_BONUS_DISTANCE2 = 0x40000;

// Bases and raw bit counts of the length, distance and short-distance slots.
struct Slots29 {
    uint8_t lengthBase[LENGTH_SYMBOLS_29];
    uint8_t lengthBits[LENGTH_SYMBOLS_29];
    uint32_t distanceBase[DISTANCE_SYMBOLS_29];
    uint8_t distanceBits[DISTANCE_SYMBOLS_29];
    uint8_t shortBase[8];
    uint8_t shortBits[8];
    Slots29();
};
extern const Slots29 SLOTS29;

// PPMd escape codes: the byte after the escape byte. Any code not listed stands for the
// escape byte itself; the writer uses PPM29_LITERAL.
enum PpmEscape29 {
    PPM29_NEW_BLOCK = 0,
    PPM29_LITERAL = 1,
    PPM29_END_OF_DATA = 2,
    PPM29_FILTER = 3,
    PPM29_MATCH = 4,       // 3 distance bytes (distance - 2, most significant first), length - 32
    PPM29_REPEAT_ONE = 5,  // length - 4: a run of the previous byte
};

// A filter record starts with a flags byte. Its low three bits give the record size: values
// 0..5 a size of 1..6 bytes; FILTER29_SIZE_IN_BYTE: one byte follows, size = byte + 7;
// FILTER29_SIZE_IN_WORD: 16 bits follow.
constexpr uint32_t FILTER29_SIZE_MASK = 7;
constexpr uint32_t FILTER29_SIZE_IN_BYTE = 6;
constexpr uint32_t FILTER29_SIZE_IN_WORD = 7;
constexpr uint32_t FILTER29_BYTE_SIZE_BASE = 7;
// Flags: a program number follows (else the last one); the start offset is 258 further on; a
// block length follows (else the program's last); a register mask and values follow.
constexpr uint32_t FILTER29_FLAG_PROGRAM = 0x80;
constexpr uint32_t FILTER29_FLAG_START_258 = 0x40;
constexpr uint32_t FILTER29_FLAG_LENGTH = 0x20;
constexpr uint32_t FILTER29_FLAG_REGISTERS = 0x10;
constexpr uint32_t FILTER29_START_258 = 258;
