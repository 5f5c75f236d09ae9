// Canonical Huffman decoding tables built from per-symbol code lengths (0..15), and the reading
// of a block's code lengths (a 20-symbol code-length code, then run-length coded lengths).
//
// The lengths come from the archive and are not validated: over- and under-subscribed sets are
// legal input and must decode exactly as the canonical rules below define, every value of the
// next 15 bits yielding some symbol below symbolCount. ResolveCode is that definition; the
// lookup table is a cache of it (one probe for codes up to quickBits bits, a second probe into
// a sub-table for longer ones, ResolveCode itself for values outside the assigned code space).
#pragma once
#include "decode/BitReader.h"
#include <cstdint>
#include <cstring>

constexpr uint32_t MAX_CODE_BITS = 15;
constexpr uint32_t MAX_ALPHABET = 306;       // the 5.0 main alphabet, the largest of all
constexpr uint32_t CODE_LENGTH_SYMBOLS = 20;
// Symbols of the code-length code above the lengths 0..15: repeat the previous length 3..10
// (3 raw bits) or 11..138 times (7 raw bits); write 3..10 or 11..138 zeros.
constexpr uint32_t CODE_LENGTH_REPEAT_SHORT = 16;
constexpr uint32_t CODE_LENGTH_REPEAT_LONG = 17;
constexpr uint32_t CODE_LENGTH_ZEROS_SHORT = 18;
constexpr uint32_t CODE_LENGTH_ZEROS_LONG = 19;
// Largest first-level lookup width (used for alphabets above 32 symbols; 8 bits otherwise).
constexpr uint32_t MAX_QUICK_BITS = 10;
// Sub-tables cover the value range of codes longer than quickBits. Those codes span at most
// count << (15 - quickBits) values, i.e. ceil(count / 2) first-level prefixes, each with a
// sub-table of at most 2^(15 - quickBits) entries: 153 * 32 for 306 symbols at 10 bits, less
// for every smaller alphabet at 8 bits. Raise this if an alphabet or a width grows.
constexpr uint32_t LOOKUP_CAPACITY = (1u << MAX_QUICK_BITS) + 153 * 32;

// A lookup entry keeps the code length in its low bits and the symbol above them, so a decode
// loop gets both from one load, and an entry of the main table below LITERAL_ENTRY_END is a
// literal resolved at the first level (the common case, tested with one compare). Entries at or
// above LOOKUP_SUBTABLE are not codes: a sub-table reference (width in the length bits, offset
// in the symbol bits) or, with LOOKUP_SLOW, a prefix reaching unassigned code space.
constexpr uint32_t LOOKUP_LENGTH_MASK = 0x1F;
constexpr uint32_t LOOKUP_SYMBOL_SHIFT = 8;
constexpr uint32_t LOOKUP_SUBTABLE = 1u << 24;
constexpr uint32_t LOOKUP_SLOW = 1u << 25;
constexpr uint32_t LITERAL_ENTRY_END = 256u << LOOKUP_SYMBOL_SHIFT;
static_assert(LOOKUP_CAPACITY <= (LOOKUP_SUBTABLE >> LOOKUP_SYMBOL_SHIFT), "sub-table offsets fit the symbol bits");

struct HuffmanTable {
    uint32_t symbolCount = 0;
    // lengthLimit[L]: first left-aligned 16-bit code value longer than L bits; [0] = 0.
    uint32_t lengthLimit[MAX_CODE_BITS + 1] = {};
    // firstIndex[L]: index in sortedSymbols of the first symbol of length L.
    uint32_t firstIndex[MAX_CODE_BITS + 1] = {};
    // Symbols with a non-zero length by (length, value); unused tail entries are 0.
    uint16_t sortedSymbols[MAX_ALPHABET] = {};
    // Width of the first lookup level: codes of up to this many bits take one probe.
    uint32_t quickBits = 8;
    // Lookup entries: length | symbol << LOOKUP_SYMBOL_SHIFT, or a sub-table reference, or
    // "resolve slowly" (see the LOOKUP_ constants).
    uint32_t lookup[LOOKUP_CAPACITY] = {};
};

// First-level width for an alphabet of n symbols; fixed per alphabet, so decode loops can
// use it as a constant.
constexpr uint32_t QuickBitsFor(uint32_t n)
{
    return n > 32 ? MAX_QUICK_BITS : 8;
}


// Fills n entries (a power of two) with v, 16 bytes a store once n reaches that: a block's
// tables write every first-level entry anew, most of them in groups of two or more.
template <class T>
inline void FillEntries(T* p, T v, uint32_t n)
{
    constexpr uint32_t PER_STORE = 16 / sizeof(T);
    if (n < PER_STORE) {
        for (uint32_t i = 0; i < n; i++) p[i] = v;
        return;
    }
    T block[PER_STORE];
    for (uint32_t i = 0; i < PER_STORE; i++) block[i] = v;
    T* const end = p + n;
    do {
        std::memcpy(p, block, sizeof block);
        p += PER_STORE;
    } while (p != end);
}

// Builds table for n symbols (n <= MAX_ALPHABET); only the low 4 bits of each length count.
void BuildTable(const uint8_t* lengths, uint32_t n, HuffmanTable& table);

// The defining decode rule for the left-aligned 16-bit value v (its lowest bit is ignored):
// the code length L is the smallest with v < lengthLimit[L], or 15 when there is none, and the
// symbol index is firstIndex[L] plus the offset of v among the codes of that length, taken as
// 0 when it falls outside the alphabet.
uint32_t ResolveCode(const HuffmanTable& table, uint32_t v, uint32_t& length);

// ResolveCode's result as a lookup entry (length and symbol packed).
uint32_t ResolveEntry(const HuffmanTable& table, uint32_t v);

// The second step for a first-level entry e at or above LOOKUP_SUBTABLE: codes longer than
// quickBits, and values outside the code space.
inline uint32_t LongCodeEntry(const HuffmanTable& table, uint32_t quickBits, uint32_t v, uint32_t e)
{
    if (e & LOOKUP_SLOW) return ResolveEntry(table, v);
    uint32_t subBits = e & LOOKUP_LENGTH_MASK;
    uint32_t rest = (v << quickBits) & 0xFFFF;  // the bits after the first level
    return table.lookup[((e & (LOOKUP_SUBTABLE - 1)) >> LOOKUP_SYMBOL_SHIFT) + (rest >> (16 - subBits))];
}

// The lookup entry of a code for the left-aligned 16-bit value v: length and symbol packed,
// never a reference. Hot loops pass quickBits from a local: byte stores into the window may
// alias the table, which would force a reload per symbol. Returning the entry (rather than
// the length through a reference) keeps the length in a register in those loops.
inline uint32_t LookupEntry(const HuffmanTable& table, uint32_t quickBits, uint32_t v)
{
    uint32_t e = table.lookup[v >> (16 - quickBits)];
    if (e >= LOOKUP_SUBTABLE) e = LongCodeEntry(table, quickBits, v, e);
    return e;
}

// The same result as symbol and length.
inline uint32_t LookupCode(const HuffmanTable& table, uint32_t quickBits, uint32_t v, uint32_t& length)
{
    uint32_t e = LookupEntry(table, quickBits, v);
    length = e & LOOKUP_LENGTH_MASK;
    return e >> LOOKUP_SYMBOL_SHIFT;
}
inline uint32_t LookupCode(const HuffmanTable& table, uint32_t v, uint32_t& length)
{
    return LookupCode(table, table.quickBits, v, length);
}

// Reads one symbol and consumes its code.
inline uint32_t DecodeSymbol(BitReader& reader, const HuffmanTable& table)
{
    uint32_t length;
    uint32_t symbol = LookupCode(table, reader.PeekBits16(), length);
    reader.SkipBits(length);
    return symbol;
}

// Lets ReadCodeLengths top up a decoder's input window between symbols.
class InputRefill {
public:
    virtual ~InputRefill() = default;
    // Refills when fewer than minBytes unread bytes remain; false when that refill failed.
    virtual bool RefillBelow(int32_t minBytes) = 0;
};

// Reads the code-length code and then total lengths into lengths. With previous (the older
// algorithm's delta coding), each decoded length is added to the previous one modulo 16.
// refill may be null for a reader on a borrowed buffer. False when a repeat comes first or a
// refill fails; running past the valid input is the caller's check.
bool ReadCodeLengths(BitReader& reader, InputRefill* refill, uint32_t total, uint8_t* lengths,
                     const uint8_t* previous, HuffmanTable& codeLengthTable);
