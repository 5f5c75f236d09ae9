// The single-thread symbol loop of the 5.0 algorithm.
//
// Run50 is the careful loop: before every symbol it handles block ends, refills and due
// write-outs. DecodeRun is the fast loop beside it: it decodes symbols back to back for as long
// as none of those checks can fire (the input position is below refillMark, no write-out is due
// and no copy can wrap), so both loops perform exactly the same steps on the same state. The fast loop keeps the bit
// position and the window position in locals and stores them back when it leaves.
#include "decode/Decoder.h"
#include <algorithm>

namespace {

// One wide peek yields at least 57 bits. A main code (15), the length bits (9 at slot 43) and a
// distance code (15) come from the first; the distance bits (up to 26) and a low-distance code
// (15) from a second. Change the peek points if a field grows.
constexpr uint32_t WIDE_PEEK_BITS = 57;
static_assert(15 + 9 + 15 <= WIDE_PEEK_BITS, "first peek of a match step");
// A literal resolved at the first level may share its peek with the following step.
constexpr uint32_t FIRST_PEEK_AFTER_LITERAL = QuickBitsFor(MAIN_SYMBOLS_50) + 15 + 9 + 15;
static_assert(FIRST_PEEK_AFTER_LITERAL <= WIDE_PEEK_BITS, "a literal and a match step from one peek");
static_assert(26 + 15 <= WIDE_PEEK_BITS, "second peek of a match step");

// Takes the top n bits (n <= 32) of a left-aligned peek.
inline uint32_t TopBits(uint64_t w, uint32_t n)
{
    return uint32_t((w >> 1) >> (63 - n));  // two shifts: n = 0 must give 0, not w
}

// The slot rules of PackedFormat50.h as tables, one load per field in the symbol loop.
struct SlotTables {
    uint32_t lengthBase[LENGTH_SYMBOLS_50];
    uint8_t lengthBits[LENGTH_SYMBOLS_50];
    uint32_t distanceBase[DISTANCE_SYMBOLS_50];
    uint8_t distanceBits[DISTANCE_SYMBOLS_50];
    // The length bonus limits (0x100, 0x2000, 0x40000) are the last distances of slots 15, 25
    // and 35, so the bonus is a property of the slot, taken from its smallest distance.
    uint8_t lengthBonus[DISTANCE_SYMBOLS_50];
    SlotTables()
    {
        for (uint32_t slot = 0; slot < LENGTH_SYMBOLS_50; slot++) {
            lengthBits[slot] = uint8_t(LengthSlotBits(slot));
            lengthBase[slot] = LengthSlotBase(slot);
        }
        for (uint32_t slot = 0; slot < DISTANCE_SYMBOLS_50; slot++) {
            distanceBits[slot] = uint8_t(DistanceSlotBits(slot));
            distanceBase[slot] = DistanceSlotBase(slot);
            lengthBonus[slot] = uint8_t(LengthBonus(distanceBase[slot]));
        }
    }
};
const SlotTables SLOTS;

// Consumes the code of lookup entry e from the peek and returns its symbol.
inline uint32_t TakeSymbol(uint32_t e, uint64_t& w, size_t& bitPos)
{
    uint32_t n = e & LOOKUP_LENGTH_MASK;
    w <<= n;
    bitPos += n;
    return e >> LOOKUP_SYMBOL_SHIFT;
}

inline uint32_t SlotToLength(uint32_t slot, uint64_t& w, size_t& bitPos)
{
    uint32_t bits = SLOTS.lengthBits[slot];
    uint32_t extra = TopBits(w, bits);
    w <<= bits;
    bitPos += bits;
    return SLOTS.lengthBase[slot] + extra;
}

}  // namespace

void Decoder::Run50(bool solid)
{
    InitData(solid);
    if (!Refill()) return;
    if (!NextBlock()) return;
    // A solid entry may start with a block without tables and use the previous entry's; a
    // stream that never brought tables has nothing to decode with.
    if (!tablesReady) return;

    for (;;) {
        unpackPos &= window.windowMask;
        if (reader.bytePosition >= refillMark) {
            bool entryDone = false;
            while (PastBlockEnd()) {
                if (blockHeader.lastBlockInEntry) {
                    entryDone = true;
                    break;
                }
                // A damaged header or table set ends the entry without the final write-out.
                if (!NextBlock()) return;
            }
            if (entryDone) break;
            if (!Refill()) break;
        }
        if (FlushDue(unpackPos)) {
            WriteOut();
            // Output past the declared size means the stream is not this entry's.
            if (writtenSize > expectedSize) return;
        }
        // The fast loop (Decoder50Fast.cpp) decodes what it safely can and stops where one of
        // the checks above may be due; the loop below takes a symbol it leaves (a filter).
        if (DecodeFast()) continue;
        bool ok = window.fragmented ? DecodeRun<false>() : DecodeRun<true>();
        if (!ok) break;
    }
    WriteOut();
}

// Decodes one symbol, then more while the careful loop's checks would all pass. False when a
// filter record could not be read (the entry then ends with the final write-out).
//
// Everything the loop reads per symbol is copied into locals first: byte stores into the
// window may alias any member, so members would be reloaded after every literal.
template <bool CONTIGUOUS>
bool Decoder::DecodeRun()
{
    const uint8_t* const in = reader.buffer;
    size_t bitPos = reader.BitPosition();
    uint32_t pos = unpackPos;
    const uint32_t mask = window.windowMask;
    uint8_t* const win = window.window;
    const int32_t mark = refillMark;
    uint32_t d0 = oldDistance[0], d1 = oldDistance[1], d2 = oldDistance[2], d3 = oldDistance[3];
    uint32_t last = lastLength;
    const HuffmanTable& mainTable = tables[TABLE_MAIN];
    const HuffmanTable& distTable = tables[TABLE_DISTANCE];
    const HuffmanTable& lowTable = tables[TABLE_LOW_DISTANCE];
    const HuffmanTable& lengthTable = tables[TABLE_LENGTH];
    constexpr uint32_t mainBits = QuickBitsFor(MAIN_SYMBOLS_50), distBits = QuickBitsFor(DISTANCE_SYMBOLS_50);
    constexpr uint32_t lowBits = QuickBitsFor(LOW_DISTANCE_SYMBOLS_50), lengthBits = QuickBitsFor(LENGTH_SYMBOLS_50);
    // Instead of masking pos and testing for a due write-out after every symbol, the loop
    // counts the bytes it may produce before either could matter: until the room before
    // flushMark is down to a longest match, and until a longest match from the window end
    // (only a step from there can wrap). Both checks run again in the careful loop, so
    // leaving early never changes the result. No budget when a write-out is already due (one
    // that stopped at an incomplete filter block leaves it so) or near the window end: one
    // symbol, then the careful loop.
    const uint32_t start = pos;
    const uint32_t size = window.windowSize;
    const uint32_t room = (flushMark - pos) & mask;
    uint32_t budget = 0;
    if (room == 0 || room > MAX_MATCH_LENGTH) {
        uint32_t toFlush = (room == 0 ? size : room) - MAX_MATCH_LENGTH;
        uint32_t toEnd = pos < size - MAX_MATCH_LENGTH ? size - MAX_MATCH_LENGTH - pos : 0;
        budget = std::min(toFlush, toEnd);
        // The fast loop takes over from FAST_LOOP_MIN_POS on.
        if (pos < FAST_LOOP_MIN_POS) budget = std::min(budget, FAST_LOOP_MIN_POS - pos);
    }
    // Copies wholly inside this span need no wrapping; positions below it are the common case.
    const uint32_t directLimit = size - MAX_MATCH_LENGTH;
    auto copyMatch = [&](uint32_t length, uint32_t distance) {
        // A distance beyond the position wraps to a source ahead of it: the window's own copy
        // takes that case, the word copy only ever reads behind the destination.
        if (CONTIGUOUS && distance <= pos && pos < directLimit) {
            const uint32_t from = pos - distance;
            CopyForward(win + pos, win + from, length, distance);
            pos += length;
        } else {
            pos = window.CopyMatch(pos, length, distance);
        }
    };
    // bitPos >= markBits is the careful loop's bytePosition >= refillMark. Without a budget the
    // loop takes one symbol, which may wrap pos: a mark of 0 ends it after that symbol. With a
    // budget pos stays below the window end minus a longest match, so it only grows and
    // pos >= posLimit tells that the budget is spent.
    const size_t markBits = mark > 0 && budget > 0 ? size_t(mark) * 8 : 0;
    const uint32_t posLimit = start + budget;
    const uint32_t* const mainLookup = mainTable.lookup;
    auto storeLiteral = [&](uint32_t byte) {
        if (CONTIGUOUS) win[pos] = uint8_t(byte);
        else window.ByteAt(pos) = uint8_t(byte);
        pos++;
    };
    bool ok = true;

    for (;;) {
        uint64_t w = BitReader::PeekWide(in, bitPos);
        uint32_t e = mainLookup[w >> (64 - mainBits)];
        if (e < LITERAL_ENTRY_END) {
            // Literals are the most frequent symbols. Two come from one peek: a first-level code
            // takes at most mainBits of its bits, and the longest step after it still finds
            // the bits it needs (FIRST_PEEK_AFTER_LITERAL). Each symbol is followed by the
            // careful loop's checks, exactly as when it came alone.
            uint32_t n = e & LOOKUP_LENGTH_MASK;
            w <<= n;
            bitPos += n;
            storeLiteral(e >> LOOKUP_SYMBOL_SHIFT);
            if (bitPos >= markBits || pos >= posLimit) break;
            e = mainLookup[w >> (64 - mainBits)];
            if (e < LITERAL_ENTRY_END) {
                n = e & LOOKUP_LENGTH_MASK;
                bitPos += n;
                storeLiteral(e >> LOOKUP_SYMBOL_SHIFT);
                if (bitPos >= markBits || pos >= posLimit) break;
                continue;
            }
        }
        if (e >= LOOKUP_SUBTABLE) e = LongCodeEntry(mainTable, mainBits, uint32_t(w >> 48), e);
        const uint32_t s = TakeSymbol(e, w, bitPos);

        if (s < 256) {
            storeLiteral(s);
        } else if (s >= SYMBOL50_FIRST_MATCH) {
            uint32_t length = SlotToLength(s - SYMBOL50_FIRST_MATCH, w, bitPos);
            uint32_t d = TakeSymbol(LookupEntry(distTable, distBits, uint32_t(w >> 48)), w, bitPos);
            uint32_t distance = SLOTS.distanceBase[d];
            if (d >= 4) {
                uint32_t dbits = SLOTS.distanceBits[d];
                w = BitReader::PeekWide(in, bitPos);
                if (dbits < 4) {
                    distance += TopBits(w, dbits);
                    bitPos += dbits;
                } else {
                    uint32_t high = dbits - 4;
                    distance += TopBits(w, high) << 4;
                    w <<= high;
                    bitPos += high;
                    distance += TakeSymbol(LookupEntry(lowTable, lowBits, uint32_t(w >> 48)), w, bitPos);
                }
            }
            length += SLOTS.lengthBonus[d];
            d3 = d2;
            d2 = d1;
            d1 = d0;
            d0 = distance;
            last = length;
            copyMatch(length, distance);
        } else if (s == SYMBOL50_FILTER) {
            reader.SetBitPosition(bitPos);
            unpackPos = pos;
            StreamFilter f;
            if (!ReadFilter(f)) {
                ok = false;
                break;
            }
            AddFilter(f);  // may write out, which moves flushMark: recompute in the careful loop
            bitPos = reader.BitPosition();  // a refill may have moved the input
            break;
        } else if (s == SYMBOL50_REPEAT_LAST) {
            if (last != 0) copyMatch(last, d0);
        } else {
            uint32_t distance = d0;
            switch (s - SYMBOL50_OLD_DISTANCE) {
            case 1: distance = d1; d1 = d0; break;
            case 2: distance = d2; d2 = d1; d1 = d0; break;
            case 3: distance = d3; d3 = d2; d2 = d1; d1 = d0; break;
            default: break;
            }
            d0 = distance;
            uint32_t slot = TakeSymbol(LookupEntry(lengthTable, lengthBits, uint32_t(w >> 48)), w, bitPos);
            uint32_t length = SlotToLength(slot, w, bitPos);
            last = length;
            copyMatch(length, distance);
        }

        if (bitPos >= markBits || pos >= posLimit) break;
    }
    pos &= mask;
    if (ok) reader.SetBitPosition(bitPos);
    unpackPos = pos;
    oldDistance[0] = d0;
    oldDistance[1] = d1;
    oldDistance[2] = d2;
    oldDistance[3] = d3;
    lastLength = last;
    return ok;
}
