// The fast loop of the 5.0 algorithm. It runs only where none of the careful loop's per-symbol
// checks can fire: the input position well below refillMark (so no refill and no block end),
// the window position far from flushMark and from the window end (so no write-out and no
// wrapping), a contiguous window. Near any of those it returns and the careful loop in
// Decoder50.cpp, the reference for every result, takes over; it also hands over filter records.
//
// What makes it fast: a 64-bit bit buffer refilled with one unaligned word load per step,
// a main table whose entries carry a literal, a match length or a recent-distance number, so
// the common symbols take one lookup, and distance and length tables whose entries carry the
// slot's base, bit counts and length bonus, so a code and its extra bits are taken together
// (the entry's base has the code's own bits taken off, so code and extra bits are read as
// one number and added);
// up to four literals per refill; match copies by 16-byte words, where the bytes past the match end
// are saved before and put back after, so the window always holds exactly what the byte-wise
// copy gives (a later match with a distance of nearly the window size may read them). The loop is compiled twice, once for processors
// with BMI2 (variable shifts and bit-field extraction without extra moves), chosen at run time.
#include "crypto/CpuFeatures.h"
#include "decode/Decoder.h"
#include "decode/Decoder50Threaded.h"
#include <algorithm>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#define ZOF_FAST_BMI2 1
#endif

namespace {

constexpr uint32_t SYMBOL_FILTER = 256;
constexpr uint32_t SYMBOL_REPEAT_LAST = 257;
constexpr uint32_t SYMBOL_OLD_DISTANCE = 258;
constexpr uint32_t SYMBOL_FIRST_MATCH = 262;

constexpr uint32_t MAIN_BITS = QuickBitsFor(MAIN_SYMBOLS_50);
constexpr uint32_t DISTANCE_BITS = QuickBitsFor(DISTANCE_SYMBOLS_50);
constexpr uint32_t LOW_BITS = QuickBitsFor(LOW_DISTANCE_SYMBOLS_50);
constexpr uint32_t LENGTH_BITS = QuickBitsFor(LENGTH_SYMBOLS_50);

// Fast main-table and length-table entries. The low byte is always the number of bits the
// entry consumes (at most 24, so bits 5..7 are zero): the loop shifts the bit buffer by the
// entry itself and adds the entry to a bit count of which only the low byte is used.
//   literal:  FAST_LITERAL | byte << 8 | code length
//   length:   (length base - (code << extra bits) + LENGTH_BIAS) << 8 | (code length + extra
//             bits): the top bits the entry consumes, read as one number, are the code followed
//             by the extra bits, so adding them gives base + extra bits (plus the bias)
//   recent:   FAST_SPECIAL | FAST_OLD | distance number << 8 | code length (main table)
//   special:  FAST_SPECIAL (long codes, the filter, the repeat-last symbol): resolved from the
//             Huffman table itself.
constexpr uint32_t FAST_LITERAL = 0x80000000u;
constexpr uint32_t FAST_SPECIAL = 0x40000000u;
constexpr uint32_t FAST_OLD = 0x20000000u;
// Keeps the length field of an entry positive: first-level codes have at most 10 bits, so a
// code shifted past its extra bits (9 at most) stays below 2^19, and the field (bits 8..28)
// holds the base plus the bias. Longer codes are special entries.
constexpr uint32_t LENGTH_BIAS = 1u << 20;
static_assert(((1u << 10) << 9) <= LENGTH_BIAS && LENGTH_BIAS + 0x2000 < (FAST_OLD >> 8), "length field");
static_assert(QuickBitsFor(MAIN_SYMBOLS_50) <= 10 && QuickBitsFor(LENGTH_SYMBOLS_50) <= 10, "first levels");

// Bytes a match copy may touch past its end (saved and restored) and bytes one step may
// produce before the first budget check applies again (literals ahead of a match).
constexpr uint32_t COPY_SLACK = 16;
constexpr uint32_t LITERALS_BEFORE_MATCH = 3;
// Input: refills read 8 bytes at the input cursor, which runs at most 7 bytes behind the bit
// position, and one step consumes at most 14 bytes (see the bit budget below). Steps start
// only this far before refillMark, so every symbol they decode starts before it.
constexpr int32_t INPUT_MARGIN = 24;
// Runs of steps (see FastCore): k steps move the bit position at most k * INPUT_PER_STEP bytes
// on, and the cursor is at most 8 bytes behind the bit position, so when the cursor is
// k * INPUT_PER_STEP bytes below the limit, each of the k steps starts below it too.
constexpr size_t INPUT_PER_STEP = 14;
static_assert(INPUT_PER_STEP > 8, "the cursor's lag fits in a step");
// Item form: a step adds at most two items and five literal bytes (four, and one from a long
// code).
constexpr size_t ITEMS_PER_STEP = 2;
constexpr size_t LITERALS_PER_ITEM_STEP = 5;
// Bit budget: a refill leaves at least 57 bits. A step takes up to four literals (10 bits
// each at the first level), or up to three and then a match head: main code 15, length bits 9;
// a second refill precedes the distance code (15), its direct bits (26) and the low-distance
// code (15), unless the bits left already cover the code, its direct bits and 15 more. The
// direct bits of a slot and the low code never both reach their maximum (slots with 26 direct
// bits have a low code, 15 bits; slots without one have at most 3 direct bits). A repeat
// match (main code 15, length code 15, length bits 9) refills first when fewer bits are left.
constexpr uint32_t REPEAT_STEP_BITS = 15 + 15 + 9;
static_assert(3 * MAIN_BITS + 15 + 9 <= 56, "three literals and a match head from one refill");
static_assert(4 * MAIN_BITS <= 56, "four literals from one refill");
static_assert(15 + 26 + 15 <= 56, "distance from one refill");
static_assert(REPEAT_STEP_BITS <= 56, "repeat match from one refill");
static_assert(FAST_LOOP_MIN_POS >= 16, "the word copy's source test");

struct FastSlots {
    uint32_t lengthBase[LENGTH_SYMBOLS_50];
    uint8_t lengthBits[LENGTH_SYMBOLS_50];
    // Per distance slot, the fast distance entry without its code (see below), and the bits
    // the code is shifted past (direct bits and low-distance bits).
    uint64_t distance[DISTANCE_SYMBOLS_50];
    uint8_t distanceBits[DISTANCE_SYMBOLS_50];
    FastSlots()
    {
        for (uint32_t slot = 0; slot < LENGTH_SYMBOLS_50; slot++) {
            uint32_t bits = slot < 8 ? 0 : slot / 4 - 1;
            lengthBits[slot] = uint8_t(bits);
            lengthBase[slot] = (slot < 8 ? slot : ((slot & 3) | 4) << bits) + 2;
        }
        for (uint32_t slot = 0; slot < DISTANCE_SYMBOLS_50; slot++) {
            uint32_t bits = slot < 4 ? 0 : slot / 2 - 1;
            uint64_t base = slot < 4 ? slot + 1 : 1 + ((2 | (slot & 1)) << bits);
            uint64_t direct = bits >= 4 ? bits - 4 : bits;
            // Longer distances pay off only for longer matches, so their lengths start higher:
            // +1 above 0x100, +2 above 0x2000, +3 above 0x40000, a property of the slot.
            uint64_t bonus = (base > 0x100) + (base > 0x2000) + (base > 0x40000);
            uint64_t shift = bits >= 4 ? 4 : 0;
            distance[slot] = base << 32 | bonus << 24 | (bits >= 4 ? DIST_LOW_CODE : 0) | shift << 8 | direct;
            distanceBits[slot] = uint8_t(bits);
        }
    }
    // The fast entry of distance slot `slot` reached by code `code` of n bits: the base has
    // the code's share of the number read taken off (modulo 2^32, as distances are counted).
    uint64_t DistanceEntry(uint32_t slot, uint64_t code, uint32_t n) const
    {
        return distance[slot] + n - (uint64_t(uint32_t(code << distanceBits[slot])) << 32);
    }
    // Fast distance entries (64 bits):
    //   bits 0..7   code length + direct bits: consumed together, and read as one number
    //   bits 8..13  shift of that number: 4 where a low-distance symbol supplies the low four
    //               bits, else 0
    //   bit 16      DIST_LOW_CODE: a low-distance symbol follows
    //   bit 17      DIST_SPECIAL: a long code, resolved from the Huffman table (bits 0..7
    //               then count 64)
    //   bits 24..31 length bonus
    //   bits 32..63 base distance of the slot less the code's share (modulo 2^32)
    static constexpr uint64_t DIST_LOW_CODE = 1u << 16;
    static constexpr uint64_t DIST_SPECIAL = 1u << 17;
};
const FastSlots FAST_SLOTS;
constexpr uint64_t DIST_LOW_CODE = FastSlots::DIST_LOW_CODE;
constexpr uint64_t DIST_SPECIAL = FastSlots::DIST_SPECIAL;
// The bit count of a long distance code's fast entry: more than a refilled word holds, so the
// loop always refills before resolving it.
constexpr uint64_t DIST_SPECIAL_BITS = 64;

// The loop's state, copied into locals inside the loop (window stores may alias anything in
// memory, registers they cannot).
struct FastState {
    const uint8_t* in;       // the byte the bit buffer was last loaded from
    const uint8_t* inLimit;  // steps start only below it
    uint64_t bitBuffer;      // left-aligned: the unused bits of the word loaded at `in`
    uint32_t used;           // low byte: bits of that word already used
    uint8_t* window;
    uint8_t* out;
    uint8_t* outLimit;       // steps start only below it
    DictionaryWindow* dictionary;
    const FastTables50* fast;
    const HuffmanTable* tables;  // indexed by DecoderTable
    uint32_t d[4];
    uint32_t last;
    // Item form (a worker of the threaded form): `out` receives the literal bytes, matches
    // become items; no window, no recent distances.
    DecodedItem* item;
    DecodedItem* itemLimit;  // steps start only below it
};

inline uint64_t LoadBigEndian64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_bswap64(v);
}

// The low byte of v. Written as a byte move: the compiler's own form of (v & 0xFF) >> 3 is a
// copy, a shift and a mask, one instruction more in every refill.
inline uint32_t LowByte(uint32_t v)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    uint32_t low;
    __asm__("movzbl %b1, %0" : "=r"(low) : "q"(v));
    return low;
#else
    return v & 0xFF;
#endif
}

// The top n bits (1..63) of the buffer, right-aligned: shift counts are taken modulo 64.
inline uint64_t TopOf(uint64_t w, uint32_t n) { return w >> ((0u - n) & 63); }

// The top n bits (0..32) of the buffer.
inline uint32_t TopBits(uint64_t w, uint32_t n)
{
    uint64_t r = (w << (n & 63)) | (w >> ((64 - n) & 63));
    return uint32_t(r) & uint32_t((uint64_t(1) << n) - 1);
}

// The fast distance entry of a long distance code (the first level refers on).
__attribute__((noinline)) uint64_t LongDistanceEntry(const HuffmanTable& table, uint64_t bitBuffer)
{
    const uint32_t e = LookupEntry(table, DISTANCE_BITS, uint32_t(bitBuffer >> 48));
    const uint32_t n = e & LOOKUP_LENGTH_MASK;
    return FAST_SLOTS.DistanceEntry(e >> LOOKUP_SYMBOL_SHIFT, TopOf(bitBuffer, n), n);
}

// The entry of a long low-distance code, or of a value outside the code space.
__attribute__((noinline)) uint32_t LongLowDistanceEntry(const HuffmanTable& table, uint64_t bitBuffer, uint32_t e)
{
    return LongCodeEntry(table, LOW_BITS, uint32_t(bitBuffer >> 48), e);
}

// Every match copy the word loops do not take: distances below 8 (the copy overlaps itself
// within a word), and sources across the window end (the exact, wrapping copy; the budget
// keeps the destination clear of the end, so the position comes back unwrapped).
__attribute__((noinline)) uint8_t* CopyOther(DictionaryWindow& dictionary, uint8_t* out, uint32_t length,
                                             uint32_t distance)
{
    uint8_t* const window = dictionary.window;
    const uint32_t pos = uint32_t(out - window);
    if (distance > pos) return window + dictionary.CopyMatch(pos, length, distance);
    const uint8_t* src = out - distance;
    uint8_t saved[COPY_SLACK], word[8];
    if (distance >= length && length <= 16) {
        uint8_t w16[16];
        std::memcpy(w16, src, 16);
        std::memcpy(saved, out + length, COPY_SLACK);
        std::memcpy(out, w16, 16);
        std::memcpy(out + length, saved, COPY_SLACK);
    } else if (distance >= 8) {
        std::memcpy(saved, out + length, COPY_SLACK);
        for (uint32_t i = 0; i < length; i += 8) {
            std::memcpy(word, src + i, 8);
            std::memcpy(out + i, word, 8);
        }
        std::memcpy(out + length, saved, COPY_SLACK);
    } else if (distance == 1) {
        std::memset(out, src[0], length);
    } else {
        for (uint32_t i = 0; i < length; i++) out[i] = src[i];
    }
    return out + length;
}

// A match copy by W-byte words from a source at least a word behind, so each word reads bytes
// written before it; the bytes the last word writes past the match end are put back.
template <size_t W>
__attribute__((always_inline)) inline uint8_t* CopyWords(uint8_t* out, uint32_t length, uint32_t distance)
{
    static_assert(W <= COPY_SLACK, "the slack covers the last word");
    const uint8_t* src = out - distance;
    uint8_t saved[COPY_SLACK], word[W];
    uint8_t* const end = out + length;
    std::memcpy(saved, end, COPY_SLACK);
    std::memcpy(word, src, W);
    std::memcpy(out, word, W);
    if (length > W) {
        uint8_t* to = out + W;
        src += W;
        do {
            std::memcpy(word, src, W);
            std::memcpy(to, word, W);
            src += W;
            to += W;
        } while (to < end);
    }
    std::memcpy(end, saved, COPY_SLACK);
    return end;
}

// ITEMS: the threaded form's item lists instead of the window (see FastState).
template <bool ITEMS>
__attribute__((always_inline)) inline bool FastCore(FastState& st)
{
    const uint8_t* in = st.in;
    const uint8_t* const inLimit = st.inLimit;
    uint64_t bitBuffer = st.bitBuffer;
    uint32_t used = st.used;
    const uint8_t* const windowFloor = ITEMS ? nullptr : st.window + FAST_LOOP_MIN_POS;
    // The rare paths (long codes, copies that wrap or overlap within a word) reach the tables
    // and the dictionary through this pointer, kept in memory rather than a register: the
    // register is worth more to the window floor, which every match's copy test reads.
    FastState* volatile const rare = &st;
    uint8_t* out = st.out;
    uint8_t* const outLimit = st.outLimit;
    const FastTables50* const fast = st.fast;
    // The main, length and distance tables share their first-level width (the low-distance
    // table is widened to it), so one shift finds the entry in each. Held in a register (the
    // compiler would not keep a constant there), it makes each lookup one variable shift
    // (BMI2) instead of a move and a shift.
    static_assert(MAIN_BITS == LENGTH_BITS && MAIN_BITS == DISTANCE_BITS && MAIN_BITS == MAX_QUICK_BITS,
                  "one first-level shift");
    uint32_t firstLevelShift = 64 - MAIN_BITS;
#if defined(__GNUC__)
    __asm__("" : "+r"(firstLevelShift));
#endif
    // The recent distances as a ring, newest at ring[newest]: a new match is one store.
    uint32_t ring[4] = {st.d[0], st.d[1], st.d[2], st.d[3]};
    size_t newest = 0;
    uint32_t last = st.last;
    bool filterSeen = false;
    DecodedItem* item = st.item;
    DecodedItem* const itemLimit = st.itemLimit;
    uint8_t* runStart = out;  // item form: the literals not yet in an item start here
    // Item form: the literals since the last item become one (a step adds at most two items).
    auto closeRun = [&]() {
        if (out != runStart) *item++ = DecodedItem{0, uint16_t(out - runStart), ITEM_LITERALS, 0};
        runStart = out;
    };

    // Moves `in` to the byte holding the next unused bit and reloads the word there;
    // afterwards 57..64 bits are unused. Only the low byte of `used` counts (the entries
    // added to it carry other fields above their length byte).
    auto refill = [&]() {
        const uint32_t n = LowByte(used);
        in += n >> 3;
        used &= 7;
        bitBuffer = LoadBigEndian64(in) << used;
    };
    auto consume = [&](uint32_t n) {
        bitBuffer <<= (n & 63);
        used += n;
    };
    auto copy = [&](uint32_t length, uint32_t distance) {
        // distance in [16, out - window], in one comparison as out - window >= 16.
        if (size_t(distance) - 16 <= size_t(out - windowFloor)) {
            out = CopyWords<16>(out, length, distance);
        } else if (size_t(distance) - 8 < 8) {
            // 8..15 bytes back (always inside the window here, which starts 16 bytes behind).
            out = CopyWords<8>(out, length, distance);
        } else {
            out = CopyOther(*rare->dictionary, out, length, distance);
        }
    };

    // Recent distance number i: it moves to the front, the ones before it move back. The
    // oldest one only needs the front moved back onto it.
    auto takeRecent = [&](uint32_t i) {
        const uint32_t distance = ring[(newest + i) & 3];
        if (i == 3) {
            newest = (newest - 1) & 3;
        } else if (i != 0) {
            if (i == 2) ring[(newest + 2) & 3] = ring[(newest + 1) & 3];
            ring[(newest + 1) & 3] = ring[newest];
            ring[newest] = distance;
        }
        return distance;
    };

    // The limits are checked once per run of steps: as many steps as fit in the input, output
    // and item room at the most a step can take each, so every step of the run starts inside
    // the limits as if checked on its own. Near a limit, where not even one such step fits,
    // the run is one step after the exact checks.
    constexpr size_t OUT_PER_STEP = ITEMS ? LITERALS_PER_ITEM_STEP : MAX_MATCH_LENGTH + LITERALS_BEFORE_MATCH;
    for (;;) {
        if (in >= inLimit || out >= outLimit || (ITEMS && item >= itemLimit)) break;
        size_t steps = std::min(size_t(inLimit - in) / INPUT_PER_STEP, size_t(outLimit - out) / OUT_PER_STEP);
        if constexpr (ITEMS) steps = std::min(steps, size_t(itemLimit - item) / ITEMS_PER_STEP);
        steps = std::max<size_t>(steps, 1);
        do {
            refill();
            uint32_t e = fast->main[bitBuffer >> firstLevelShift];
            if (int32_t(e) < 0) {
                consume(e);
                *out++ = uint8_t(e >> 8);
                e = fast->main[bitBuffer >> firstLevelShift];
                if (int32_t(e) < 0) {
                    consume(e);
                    *out++ = uint8_t(e >> 8);
                    e = fast->main[bitBuffer >> firstLevelShift];
                    if (int32_t(e) < 0) {
                        consume(e);
                        *out++ = uint8_t(e >> 8);
                        e = fast->main[bitBuffer >> firstLevelShift];
                        if (int32_t(e) < 0) {
                            consume(e);
                            *out++ = uint8_t(e >> 8);
                            continue;
                        }
                    }
                }
            }
            uint32_t length;
            if ((e & FAST_SPECIAL) == 0) {
                length = (e >> 8) + uint32_t(TopOf(bitBuffer, e)) - LENGTH_BIAS;
                consume(e);
            } else if (e & FAST_OLD) {
                // A recent distance: its code, then a length code and its extra bits (24 bits at
                // most), which up to three literals and the main code may have left too few for.
                consume(e);
                if ((used & 0xFF) > 64 - 24) refill();
                uint32_t le = fast->length[bitBuffer >> firstLevelShift];
                if ((le & FAST_SPECIAL) == 0) {
                    length = (le >> 8) + uint32_t(TopOf(bitBuffer, le)) - LENGTH_BIAS;
                    consume(le);
                } else {
                    le = LookupEntry(rare->tables[TABLE_LENGTH], LENGTH_BITS, uint32_t(bitBuffer >> 48));
                    consume(le & LOOKUP_LENGTH_MASK);
                    const uint32_t slot = le >> LOOKUP_SYMBOL_SHIFT;
                    const uint32_t bits = FAST_SLOTS.lengthBits[slot];
                    length = FAST_SLOTS.lengthBase[slot] + TopBits(bitBuffer, bits);
                    consume(bits);
                }
                const uint32_t i = (e >> 8) & 3;
                if constexpr (ITEMS) {
                    closeRun();
                    *item++ = DecodedItem{0, uint16_t(length), uint8_t(ITEM_OLD_DISTANCE + i), 0};
                } else {
                    const uint32_t distance = takeRecent(i);
                    last = length;
                    copy(length, distance);
                }
                continue;
            } else {
                // Up to three literals may have gone before: a repeat match needs more bits than
                // are left then.
                if ((used & 0xFF) > 64 - REPEAT_STEP_BITS) refill();
                const HuffmanTable& mainTable = rare->tables[TABLE_MAIN];
                const uint32_t e0 = LookupEntry(mainTable, MAIN_BITS, uint32_t(bitBuffer >> 48));
                const uint32_t s = e0 >> LOOKUP_SYMBOL_SHIFT;
                if (s == SYMBOL_FILTER) {
                    filterSeen = true;  // left unread for the careful loop
                    goto done;
                }
                consume(e0 & LOOKUP_LENGTH_MASK);
                if (s < 256) {
                    *out++ = uint8_t(s);
                    continue;
                }
                if (s < SYMBOL_FIRST_MATCH) {
                    if (s == SYMBOL_REPEAT_LAST) {
                        if constexpr (ITEMS) {
                            closeRun();
                            *item++ = DecodedItem{0, 0, ITEM_REPEAT_LAST, 0};
                        } else if (last != 0) {
                            copy(last, ring[newest]);
                        }
                        continue;
                    }
                    const uint32_t i = s - SYMBOL_OLD_DISTANCE;
                    uint32_t distance = 0;
                    if constexpr (!ITEMS) distance = takeRecent(i);
                    const uint32_t le = LookupEntry(rare->tables[TABLE_LENGTH], LENGTH_BITS, uint32_t(bitBuffer >> 48));
                    consume(le & LOOKUP_LENGTH_MASK);
                    const uint32_t slot = le >> LOOKUP_SYMBOL_SHIFT;
                    const uint32_t bits = FAST_SLOTS.lengthBits[slot];
                    length = FAST_SLOTS.lengthBase[slot] + TopBits(bitBuffer, bits);
                    consume(bits);
                    if constexpr (ITEMS) {
                        closeRun();
                        *item++ = DecodedItem{0, uint16_t(length), uint8_t(ITEM_OLD_DISTANCE + i), 0};
                    } else {
                        last = length;
                        copy(length, distance);
                    }
                    continue;
                }
                const uint32_t slot = s - SYMBOL_FIRST_MATCH;
                const uint32_t bits = FAST_SLOTS.lengthBits[slot];
                length = FAST_SLOTS.lengthBase[slot] + TopBits(bitBuffer, bits);
                consume(bits);
            }
            // The distance of a new match: its code and direct bits, then the low-distance
            // code. Mostly the bits left after the length hold all of them: the entry's own
            // count plus the longest low-distance code tell (a long code's entry counts more
            // than any word holds). An entry looked up with fewer bits than its code has is
            // wrong, but then it counts more bits than there are too.
            uint64_t de = fast->distance[bitBuffer >> firstLevelShift];
            if (uint8_t(used + uint32_t(de)) > 64 - MAX_CODE_BITS) {
                refill();
                de = fast->distance[bitBuffer >> firstLevelShift];
                if (de & DIST_SPECIAL) de = LongDistanceEntry(rare->tables[TABLE_DISTANCE], bitBuffer);
            }
            uint32_t distance = uint32_t(de >> 32) + uint32_t(TopOf(bitBuffer, uint32_t(de)) << ((uint32_t(de) >> 8) & 63));
            consume(uint32_t(de));
            if (de & DIST_LOW_CODE) {
                // A lookup entry's symbol starts at bit 8: its low byte is the code length.
                uint32_t le = fast->lowDistance[bitBuffer >> firstLevelShift];
                if (le >= LOOKUP_SUBTABLE) le = LongLowDistanceEntry(rare->tables[TABLE_LOW_DISTANCE], bitBuffer, le);
                consume(le);
                distance += le >> LOOKUP_SYMBOL_SHIFT;
            }
            length += uint32_t(de >> 24) & 0xFF;
            if constexpr (ITEMS) {
                closeRun();
                *item++ = DecodedItem{distance, uint16_t(length), ITEM_MATCH, 0};
            } else {
                newest = (newest - 1) & 3;
                ring[newest] = distance;
                last = length;
                copy(length, distance);
            }
        } while (--steps != 0);
    }
done:
    if constexpr (ITEMS) closeRun();
    st.item = item;

    st.in = in;
    st.bitBuffer = bitBuffer;
    st.used = used & 0xFF;
    st.out = out;
    for (uint32_t k = 0; k < 4; k++) st.d[k] = ring[(newest + k) & 3];
    st.last = last;
    return filterSeen;
}

bool FastPlain(FastState& st) { return FastCore<false>(st); }
bool FastItemsPlain(FastState& st) { return FastCore<true>(st); }

#ifdef ZOF_FAST_BMI2
__attribute__((target("bmi2"))) bool FastBmi2(FastState& st) { return FastCore<false>(st); }
__attribute__((target("bmi2"))) bool FastItemsBmi2(FastState& st) { return FastCore<true>(st); }
#endif

}  // namespace

void Decoder::BuildFastTables()
{
    if (!fastTables) fastTables.reset(new FastTables50);
    BuildFastTables50(tables.get(), *fastTables);
    fastTables->serial = tablesSerial;
}

namespace {

// The length entry of a first-level code of n bits with value `code` for length slot `slot`.
uint32_t LengthEntry(uint32_t slot, uint32_t code, uint32_t n)
{
    const uint32_t bits = FAST_SLOTS.lengthBits[slot];
    return (FAST_SLOTS.lengthBase[slot] - (code << bits) + LENGTH_BIAS) << 8 | (n + bits);
}

}  // namespace

void BuildFastTables50(const HuffmanTable* tables, FastTables50& fastTables)
{
    // The codes of up to the first level's width, in canonical order: the codes of n bits
    // take aligned groups of 2^(bits - n) indices in the order of sortedSymbols, as BuildTable
    // lays them out (and stops where over-subscribed lengths run past the table end). One
    // conversion per group, the code being the index shifted down to n bits. The rest of the
    // table (longer codes, unassigned code space) is resolved from the Huffman table.
    const auto build = [](const HuffmanTable& t, uint32_t bits, auto* fast, auto convert, auto special) {
        const uint32_t size = 1u << bits;
        uint32_t p = 0;
        for (uint32_t n = 1; n <= bits; n++) {
            const uint32_t span = 1u << (bits - n);
            for (uint32_t i = t.firstIndex[n]; i < t.firstIndex[n + 1] && p < size; i++, p += span)
                FillEntries(fast + p, convert(t.sortedSymbols[i], p >> (bits - n), n), span);
        }
        for (; p < size; p++) fast[p] = special;
    };
    build(tables[TABLE_MAIN], MAIN_BITS, fastTables.main, [](uint32_t s, uint32_t code, uint32_t n) {
        if (s < 256) return FAST_LITERAL | s << 8 | n;
        if (s >= SYMBOL_FIRST_MATCH) return LengthEntry(s - SYMBOL_FIRST_MATCH, code, n);
        if (s >= SYMBOL_OLD_DISTANCE) return FAST_SPECIAL | FAST_OLD | (s - SYMBOL_OLD_DISTANCE) << 8 | n;
        return FAST_SPECIAL;
    }, FAST_SPECIAL);
    build(tables[TABLE_LENGTH], LENGTH_BITS, fastTables.length, LengthEntry, FAST_SPECIAL);
    build(tables[TABLE_DISTANCE], DISTANCE_BITS, fastTables.distance,
          [](uint32_t s, uint32_t code, uint32_t n) { return FAST_SLOTS.DistanceEntry(s, code, n); },
          DIST_SPECIAL | DIST_SPECIAL_BITS);
    constexpr uint32_t LOW_REPEAT = 1u << (MAX_QUICK_BITS - LOW_BITS);
    for (uint32_t p = 0; p < (1u << LOW_BITS); p++)
        FillEntries(fastTables.lowDistance + p * LOW_REPEAT, tables[TABLE_LOW_DISTANCE].lookup[p], LOW_REPEAT);
}

size_t DecodeItemsFast(const FastTables50& fast, const HuffmanTable* tables, const uint8_t* buffer, size_t bitPos,
                       const uint8_t* inLimit, DecodedItem*& item, DecodedItem* itemEnd, uint8_t*& literal,
                       uint8_t* literalEnd)
{
    // A step adds up to two items and up to four literals (plus one from a long code).
    if (itemEnd - item < 3 || literalEnd - literal < 6) return bitPos;
    FastState st{};
    st.in = buffer + (bitPos >> 3);
    st.inLimit = inLimit;
    st.used = uint32_t(bitPos & 7);
    st.bitBuffer = LoadBigEndian64(st.in) << st.used;
    st.out = literal;
    // A literal item counts at most 0xFFFF bytes, and a run is never longer than one call.
    st.outLimit = literal + std::min<ptrdiff_t>(literalEnd - literal - 5, 0xFFF0);
    st.fast = &fast;
    st.tables = tables;
    st.item = item;
    st.itemLimit = itemEnd - 2;
#ifdef ZOF_FAST_BMI2
    if (HasBmi2()) FastItemsBmi2(st);
    else FastItemsPlain(st);
#else
    FastItemsPlain(st);
#endif
    item = st.item;
    literal = st.out;
    return size_t(st.in - buffer) * 8 + st.used;
}

bool Decoder::DecodeFast()
{
    if (fastLoop == FAST_OFF || window.fragmented) return false;
    // Input: every step starts far enough below refillMark (see INPUT_MARGIN).
    const int32_t mark = refillMark;
    if (mark <= INPUT_MARGIN || reader.bytePosition >= mark - INPUT_MARGIN) return false;
    // Output: every symbol starts where the careful loop would not write out first (more than
    // a longest match before flushMark, or flushMark is the position itself with nothing
    // pending) and a longest match plus the copy slack stays inside the window.
    const uint32_t size = window.windowSize, mask = window.windowMask;
    const uint32_t pos = unpackPos & mask;
    if (pos < FAST_LOOP_MIN_POS) return false;
    const uint32_t room = (flushMark - pos) & mask;
    if (room != 0 && room <= MAX_MATCH_LENGTH + LITERALS_BEFORE_MATCH) return false;
    const uint32_t toFlush = (room == 0 ? size : room) - MAX_MATCH_LENGTH - LITERALS_BEFORE_MATCH;
    const uint32_t endReserve = MAX_MATCH_LENGTH + LITERALS_BEFORE_MATCH + COPY_SLACK;
    if (pos >= size - endReserve) return false;
    const uint32_t budget = std::min(toFlush, size - endReserve - pos);

    if (!fastTables || fastTables->serial != tablesSerial) BuildFastTables();
    FastState st{};
    const size_t bitPos = reader.BitPosition();
    const uint8_t* const buffer = reader.buffer;
    st.in = buffer + (bitPos >> 3);
    st.inLimit = buffer + (mark - INPUT_MARGIN);
    st.used = uint32_t(bitPos & 7);
    st.bitBuffer = LoadBigEndian64(st.in) << st.used;
    st.window = window.window;
    st.out = window.window + pos;
    st.outLimit = st.out + budget;
    st.dictionary = &window;
    st.fast = fastTables.get();
    st.tables = tables.get();
    std::copy(std::begin(oldDistance), std::end(oldDistance), st.d);
    st.last = lastLength;

#ifdef ZOF_FAST_BMI2
    const bool bmi2 = fastLoop == FAST_AUTO || fastLoop == FAST_BMI2 ? HasBmi2() : false;
    if (bmi2) FastBmi2(st);
    else FastPlain(st);
#else
    FastPlain(st);
#endif

    const size_t newBitPos = size_t(st.in - buffer) * 8 + st.used;
    const uint32_t newPos = uint32_t(st.out - window.window);
    if (newBitPos == bitPos && newPos == pos) return false;
    reader.SetBitPosition(newBitPos);
    fastBytes += newPos - pos;
    unpackPos = newPos;
    std::copy(st.d, st.d + 4, oldDistance);
    lastLength = st.last;
    return true;
}
