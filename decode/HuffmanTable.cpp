// Building the canonical decode tables and reading the run-length coded code lengths.
// The lookup table is filled by walking the code values in increasing order with one running
// length, so building stays linear in the alphabet size plus the table size.
#include "decode/HuffmanTable.h"
#include <algorithm>
#include <cassert>
#include <cstring>

namespace {

// The symbol of value v for code length L (1..15), by the canonical rule.
uint32_t SymbolAt(const HuffmanTable& t, uint32_t v, uint32_t L)
{
    uint32_t i = t.firstIndex[L] + ((v - t.lengthLimit[L - 1]) >> (16 - L));
    if (i >= t.symbolCount) i = 0;
    return t.sortedSymbols[i];
}

uint32_t MakeEntry(uint32_t symbol, uint32_t length)
{
    return length | (symbol << LOOKUP_SYMBOL_SHIFT);
}

// Moves cur (1..16) up to the smallest length whose limit is above v; 16 means v lies beyond
// every assigned code.
void AdvanceLength(const HuffmanTable& t, uint32_t v, uint32_t& cur)
{
    while (cur <= MAX_CODE_BITS && v >= t.lengthLimit[cur]) cur++;
}

}  // namespace

uint32_t ResolveCode(const HuffmanTable& t, uint32_t v, uint32_t& length)
{
    v &= 0xFFFE;
    uint32_t L = 1;
    AdvanceLength(t, v, L);
    if (L > MAX_CODE_BITS) L = MAX_CODE_BITS;
    length = L;
    return SymbolAt(t, v, L);
}

uint32_t ResolveEntry(const HuffmanTable& t, uint32_t v)
{
    uint32_t length;
    uint32_t symbol = ResolveCode(t, v, length);
    return MakeEntry(symbol, length);
}

void BuildTable(const uint8_t* lengths, uint32_t n, HuffmanTable& t)
{
    assert(n <= MAX_ALPHABET);
    t.symbolCount = n;
    uint32_t count[MAX_CODE_BITS + 1] = {};
    for (uint32_t s = 0; s < n; s++) count[lengths[s] & 15]++;
    count[0] = 0;

    uint32_t code = 0;
    t.lengthLimit[0] = 0;
    for (uint32_t L = 1; L <= MAX_CODE_BITS; L++) {
        code += count[L];
        t.lengthLimit[L] = code << (16 - L);
        code *= 2;
    }
    t.firstIndex[0] = 0;
    for (uint32_t L = 1; L <= MAX_CODE_BITS; L++) t.firstIndex[L] = t.firstIndex[L - 1] + count[L - 1];

    uint32_t next[MAX_CODE_BITS + 1];
    std::memcpy(next, t.firstIndex, sizeof next);
    std::memset(t.sortedSymbols, 0, sizeof t.sortedSymbols);
    for (uint32_t s = 0; s < n; s++) {
        uint32_t L = lengths[s] & 15;
        if (L != 0) t.sortedSymbols[next[L]++] = uint16_t(s);
    }

    const uint32_t P = QuickBitsFor(n);
    t.quickBits = P;
    const uint32_t prefixSpan = 1u << (16 - P);  // 16-bit values per first-level entry
    uint32_t subNext = 1u << P;                   // next free sub-table slot

    // Codes of up to P bits fill the first level in canonical order: the codes of length L
    // occupy [lengthLimit[L-1], lengthLimit[L]) in sortedSymbols order, which is exactly what
    // the defining rule resolves there (over-subscribed sets simply run past the table end).
    uint32_t p = 0;
    for (uint32_t L = 1; L <= P && p < (1u << P); L++) {
        const uint32_t span = 1u << (P - L);
        for (uint32_t k = 0; k < count[L] && p < (1u << P); k++) {
            const uint32_t entry = MakeEntry(t.sortedSymbols[t.firstIndex[L] + k], L);
            FillEntries(t.lookup + p, entry, span);
            p += span;
        }
    }
    // The rest holds longer codes or values outside the code space: resolved per prefix.
    uint32_t cur = 1;
    for (; p < (1u << P); p++) {
        uint32_t v = p << (16 - P);
        AdvanceLength(t, v, cur);
        if (cur <= P) {
            // Every value of this prefix has the same length and symbol: the limits up to P
            // bits are multiples of prefixSpan.
            t.lookup[p] = MakeEntry(SymbolAt(t, v, cur), cur);
            continue;
        }
        uint32_t maxLength = cur;
        AdvanceLength(t, v + prefixSpan - 1, maxLength);
        uint32_t subBits = maxLength - P;
        if (maxLength > MAX_CODE_BITS || subNext + (1u << subBits) > LOOKUP_CAPACITY) {
            // Values past the assigned code space decode by the defining rule; the capacity
            // bound makes the second condition unreachable, but a missed bound must not
            // overrun the table.
            t.lookup[p] = LOOKUP_SLOW;
            continue;
        }
        t.lookup[p] = LOOKUP_SUBTABLE | subBits | (subNext << LOOKUP_SYMBOL_SHIFT);
        // Within a prefix no length exceeds maxLength, so values that agree in their top
        // maxLength bits share length and symbol.
        uint32_t L = cur;
        for (uint32_t q = 0; q < (1u << subBits); q++) {
            uint32_t vq = v + (q << (16 - maxLength));
            AdvanceLength(t, vq, L);
            t.lookup[subNext + q] = MakeEntry(SymbolAt(t, vq, L), L);
        }
        subNext += 1u << subBits;
        cur = L;
    }
}

bool ReadCodeLengths(BitReader& reader, InputRefill* refill, uint32_t total, uint8_t* lengths,
                     const uint8_t* previous, HuffmanTable& codeLengthTable)
{
    uint8_t clen[CODE_LENGTH_SYMBOLS];
    for (uint32_t i = 0; i < CODE_LENGTH_SYMBOLS;) {
        uint32_t len = reader.ReadBits(4);
        if (len != 15) {
            clen[i++] = uint8_t(len);
            continue;
        }
        uint32_t zeros = reader.ReadBits(4);
        if (zeros == 0) {
            clen[i++] = 15;
            continue;
        }
        // A run of zeros stops at the end of the code-length code.
        for (uint32_t k = 0; k < zeros + 2 && i < CODE_LENGTH_SYMBOLS; k++) clen[i++] = 0;
    }
    BuildTable(clen, CODE_LENGTH_SYMBOLS, codeLengthTable);

    // Lengths are read a group at a time from a local bit counter, with one refill check per
    // group: a length takes at most a 15-bit code and 7 raw bits, so a group stays within
    // GROUP_BYTES of input (and a wide peek within 8 more, inside the buffer's zero slack).
    constexpr uint32_t GROUP = 16;
    constexpr int32_t GROUP_BYTES = int32_t((GROUP * (MAX_CODE_BITS + 7) + 7) / 8);
    static_assert(GROUP_BYTES + 8 <= INPUT_SLACK, "a group read past the input stays in the slack");
    const uint32_t quickBits = codeLengthTable.quickBits;
    size_t bitPos = reader.BitPosition();
    for (uint32_t i = 0; i < total;) {
        if (refill) {
            // A refill moves the unread bytes to the buffer start.
            reader.SetBitPosition(bitPos);
            if (!refill->RefillBelow(GROUP_BYTES)) return false;
            bitPos = reader.BitPosition();
        }
        const uint8_t* const bytes = reader.buffer;
        for (uint32_t g = 0; g < GROUP && i < total; g++) {
            uint64_t w = BitReader::PeekWide(bytes, bitPos);
            const uint32_t e = LookupEntry(codeLengthTable, quickBits, uint32_t(w >> 48));
            const uint32_t n = e & LOOKUP_LENGTH_MASK;
            const uint32_t s = e >> LOOKUP_SYMBOL_SHIFT;
            w <<= n;
            bitPos += n;
            if (s < CODE_LENGTH_REPEAT_SHORT) {
                lengths[i] = uint8_t(previous ? (s + previous[i]) & 15 : s);
                i++;
                continue;
            }
            // The short forms (16, 18) take 3 raw bits for 3..10, the long ones (17, 19) 7
            // bits for 11..138.
            const bool isLong = s == CODE_LENGTH_REPEAT_LONG || s == CODE_LENGTH_ZEROS_LONG;
            const uint32_t rawBits = isLong ? 7 : 3;
            uint32_t count = (isLong ? 11 : 3) + uint32_t(w >> (64 - rawBits));
            bitPos += rawBits;
            uint8_t value = 0;
            if (s < CODE_LENGTH_ZEROS_SHORT) {
                if (i == 0) return false;  // nothing to repeat
                value = lengths[i - 1];
            }
            count = std::min(count, total - i);
            std::memset(lengths + i, value, count);
            i += count;
        }
    }
    reader.SetBitPosition(bitPos);
    return true;
}
