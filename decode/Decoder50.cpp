// The single-thread symbol loop of the 5.0 algorithm.
//
// Run50 is the careful loop: before every symbol it handles block ends, refills and due
// write-outs. DecodeRun is the fast loop beside it: it decodes symbols back to back for as long
// as none of those checks can fire (the position is below refillMark and no write-out is due),
// so both loops perform exactly the same steps on the same state. The fast loop keeps the bit
// position and the window position in locals and stores them back when it leaves.
#include "decode/Decoder.h"

namespace {

// Symbols of the main alphabet above the literals.
constexpr uint32_t SYMBOL_FILTER = 256;
constexpr uint32_t SYMBOL_REPEAT_LAST = 257;
constexpr uint32_t SYMBOL_OLD_DISTANCE = 258;  // 258..261: one of the four recent distances
constexpr uint32_t SYMBOL_FIRST_MATCH = 262;    // 262..305: a length slot, then a distance

// One wide peek yields at least 57 bits. A main code (15), the length bits (9 at slot 43) and a
// distance code (15) come from the first; the distance bits (up to 26) and a low-distance code
// (15) from a second. Change the peek points if a field grows.
constexpr uint32_t WIDE_PEEK_BITS = 57;
static_assert(15 + 9 + 15 <= WIDE_PEEK_BITS, "first peek of a match step");
static_assert(26 + 15 <= WIDE_PEEK_BITS, "second peek of a match step");

// Takes the top n bits (n <= 32) of a left-aligned peek.
inline uint32_t TopBits(uint64_t w, uint32_t n)
{
    return n == 0 ? 0 : uint32_t(w >> (64 - n));
}

// Length slot (0..43) to match length; slot 43 covers 3586..4097.
inline uint32_t SlotToLength(uint32_t slot, uint64_t& w, size_t& bitPos)
{
    if (slot < 8) return slot + 2;
    uint32_t bits = slot / 4 - 1;
    uint32_t base = ((slot & 3) | 4) << bits;
    uint32_t extra = TopBits(w, bits);
    w <<= bits;
    bitPos += bits;
    return base + 2 + extra;
}

}  // namespace

void Decoder::Run50(bool solid)
{
    InitData(solid);
    if (!Refill()) return;
    if (!ReadBlockHeader()) return;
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
                if (!ReadBlockHeader()) return;
            }
            if (entryDone) break;
            if (!Refill()) break;
        }
        if (FlushDue(unpackPos)) {
            WriteOut();
            // Output past the declared size means the stream is not this entry's.
            if (writtenSize > expectedSize) return;
        }
        bool ok = window.fragmented ? DecodeRun<false>() : DecodeRun<true>();
        if (!ok) break;
    }
    WriteOut();
}

// Decodes one symbol, then more while the careful loop's checks would all pass. False when a
// filter record could not be read (the entry then ends with the final write-out).
template <bool CONTIGUOUS>
bool Decoder::DecodeRun()
{
    const uint8_t* in = reader.buffer;
    size_t bitPos = reader.BitPosition();
    uint32_t pos = unpackPos;
    const uint32_t mask = window.windowMask;
    uint8_t* const win = window.window;
    const HuffmanTable& mainTable = tables[TABLE_MAIN];
    const HuffmanTable& distTable = tables[TABLE_DISTANCE];
    const HuffmanTable& lowTable = tables[TABLE_LOW_DISTANCE];
    const HuffmanTable& lengthTable = tables[TABLE_LENGTH];

    for (;;) {
        uint64_t w = BitReader::PeekWide(in, bitPos);
        uint32_t codeBits;
        uint32_t s = LookupCode(mainTable, uint32_t(w >> 48), codeBits);
        w <<= codeBits;
        bitPos += codeBits;

        if (s < 256) {
            if (CONTIGUOUS) win[pos] = uint8_t(s);
            else window.ByteAt(pos) = uint8_t(s);
            pos++;
        } else if (s >= SYMBOL_FIRST_MATCH) {
            uint32_t length = SlotToLength(s - SYMBOL_FIRST_MATCH, w, bitPos);
            uint32_t d = LookupCode(distTable, uint32_t(w >> 48), codeBits);
            bitPos += codeBits;
            uint32_t distance;
            if (d < 4) {
                distance = d + 1;
            } else {
                uint32_t dbits = d / 2 - 1;
                distance = 1 + ((2 | (d & 1)) << dbits);
                w = BitReader::PeekWide(in, bitPos);
                if (dbits < 4) {
                    distance += TopBits(w, dbits);
                    bitPos += dbits;
                } else {
                    uint32_t high = dbits - 4;
                    distance += TopBits(w, high) << 4;
                    w <<= high;
                    bitPos += high;
                    distance += LookupCode(lowTable, uint32_t(w >> 48), codeBits);
                    bitPos += codeBits;
                }
            }
            // Longer distances pay off only for longer matches, so their lengths start higher.
            if (distance > 0x100) length++;
            if (distance > 0x2000) length++;
            if (distance > 0x40000) length++;
            oldDistance[3] = oldDistance[2];
            oldDistance[2] = oldDistance[1];
            oldDistance[1] = oldDistance[0];
            oldDistance[0] = distance;
            lastLength = length;
            pos = window.CopyMatch(pos, length, distance);
        } else if (s == SYMBOL_FILTER) {
            reader.SetBitPosition(bitPos);
            unpackPos = pos;
            StreamFilter f;
            if (!ReadFilter(f)) return false;
            AddFilter(f);
            bitPos = reader.BitPosition();  // a refill may have moved the input
        } else if (s == SYMBOL_REPEAT_LAST) {
            if (lastLength != 0) pos = window.CopyMatch(pos, lastLength, oldDistance[0]);
        } else {
            uint32_t i = s - SYMBOL_OLD_DISTANCE;
            uint32_t distance = oldDistance[i];
            for (; i > 0; i--) oldDistance[i] = oldDistance[i - 1];
            oldDistance[0] = distance;
            uint32_t slot = LookupCode(lengthTable, uint32_t(w >> 48), codeBits);
            w <<= codeBits;
            bitPos += codeBits;
            uint32_t length = SlotToLength(slot, w, bitPos);
            lastLength = length;
            pos = window.CopyMatch(pos, length, distance);
        }

        pos &= mask;
        if (int32_t(bitPos >> 3) >= refillMark || FlushDue(pos)) break;
    }
    reader.SetBitPosition(bitPos);
    unpackPos = pos;
    return true;
}
