// The 2.9 symbol loop: block starts (LZ tables or a PPMd block), the LZ step with its recent,
// short and low-distance rules, and the PPMd step with its escape sequences. One careful loop:
// before every step it refills the input and writes the window out when the next step could
// reach the unwritten data.
//
// Input safety rests on the owner's buffer: bytes past inputEnd read as zero, a step reads at
// most a few bytes, and a refill fails once the position has passed inputEnd, so a stream that
// runs out ends at the next step instead of reading on.
#include "decode/Decoder29.h"
#include "decode/Decoder.h"
#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t INPUT_MOVE_POINT = 16384;
constexpr int32_t REFILL_MARGIN = 30;
// Unread bytes wanted before a block start; code-length reading refills on its own after that.
constexpr int32_t MIN_BYTES_TABLES = 25;
// PPMd input refills once its position passes this point.
constexpr int32_t PPM_REFILL_POINT = INPUT_WINDOW - REFILL_MARGIN;

const uint32_t TABLE_SIZES_29[TABLE_COUNT] = {MAIN_SYMBOLS_29, DISTANCE_SYMBOLS_29, LOW_DISTANCE_SYMBOLS_29,
                                              LENGTH_SYMBOLS_29, CODE_LENGTH_SYMBOLS};

}  // namespace

Slots29::Slots29()
{
    // Length slots: 8 of 0 extra bits, then 4 each of 1..5 bits.
    uint32_t base = 0;
    for (uint32_t i = 0; i < LENGTH_SYMBOLS_29; i++) {
        uint32_t bits = i < 8 ? 0 : i / 4 - 1;
        lengthBase[i] = uint8_t(base);
        lengthBits[i] = uint8_t(bits);
        base += 1u << bits;
    }
    // Distance slots: 4 of 0 bits, 2 each of 1..15 bits, 14 of 16 bits, 12 of 18 bits.
    uint32_t slot = 0;
    auto add = [&](uint32_t count, uint32_t bits) {
        for (uint32_t k = 0; k < count; k++, slot++) {
            distanceBits[slot] = uint8_t(bits);
            distanceBase[slot] = slot == 0 ? 0 : distanceBase[slot - 1] + (1u << distanceBits[slot - 1]);
        }
    };
    add(4, 0);
    for (uint32_t bits = 1; bits <= 15; bits++) add(2, bits);
    add(14, 16);
    add(12, 18);
    const uint8_t SHORT_BASE[8] = {0, 4, 8, 16, 32, 64, 128, 192};
    const uint8_t SHORT_BITS[8] = {2, 2, 3, 4, 5, 6, 6, 6};
    std::memcpy(shortBase, SHORT_BASE, 8);
    std::memcpy(shortBits, SHORT_BITS, 8);
}

const Slots29 SLOTS29;

Decoder29::Decoder29(Decoder& owner) : o(owner), tables(new HuffmanTable[TABLE_COUNT])
{
    codeReader.Create(true);
    ResetState(false);
}

Decoder29::~Decoder29() = default;

void Decoder29::ResetState(bool solid)
{
    if (!solid) {
        tablesReady = false;
        std::memset(previousLengths, 0, sizeof previousLengths);
        escapeChar = 2;
        blockKind = BLOCK_LZ;
        previousLowDistance = 0;
        lowDistanceRepeat = 0;
        static const uint8_t ZERO_LENGTHS[MAX_ALPHABET] = {};
        for (uint32_t t = 0; t < TABLE_COUNT; t++) BuildTable(ZERO_LENGTHS, TABLE_SIZES_29[t], tables[t]);
    }
    ResetFilters(solid);
}

bool Decoder29::Refill()
{
    BitReader& r = o.reader;
    int32_t remaining = o.inputEnd - r.bytePosition;
    if (remaining < 0) return false;
    if (r.bytePosition > INPUT_MOVE_POINT) {
        std::memmove(r.buffer, r.buffer + r.bytePosition, size_t(remaining));
        // Bytes past the input must stay zero.
        std::memset(r.buffer + remaining, 0, size_t(o.inputEnd - remaining));
        r.bytePosition = 0;
        o.inputEnd = remaining;
    }
    int32_t read = 0;
    while (o.inputEnd != INPUT_WINDOW) {
        read = o.stream.ReadPacked(r.buffer + o.inputEnd, INPUT_WINDOW - o.inputEnd);
        if (read <= 0) break;
        o.inputEnd += std::min(read, INPUT_WINDOW - o.inputEnd);
    }
    o.refillMark = o.inputEnd - REFILL_MARGIN;
    return read != -1;
}

bool Decoder29::RefillBelow(int32_t minBytes)
{
    return o.inputEnd - o.reader.bytePosition >= minBytes || Refill();
}

int Decoder29::GetByte()
{
    BitReader& r = o.reader;
    if (r.bytePosition > PPM_REFILL_POINT) {
        Refill();
        // Input exhausted: zeros, without moving past the buffer.
        if (r.bytePosition >= INPUT_WINDOW) return 0;
    }
    return r.buffer[r.bytePosition++];
}

void Decoder29::Run29(bool solid)
{
    o.InitData(solid);
    ResetState(solid);
    // The LZ copy and the filters address the window directly.
    if (o.window.fragmented || o.window.window == nullptr) return;
    if (!Refill()) return;
    if (!solid || !tablesReady) {
        if (!ReadBlockStart()) return;
    }
    const uint32_t mask = o.window.windowMask;
    for (;;) {
        o.unpackPos &= mask;
        if (o.reader.bytePosition > o.refillMark && !Refill()) break;
        if (WriteDue()) {
            WriteOut29();
            if (o.writtenSize > o.expectedSize) return;
        }
        bool go = blockKind == BLOCK_PPM ? PpmStep() : LzStep();
        if (!go) break;
    }
    WriteOut29();
}

// Due once the next step could reach the unwritten data. With room of exactly one step the
// step would end on flushedPos, where equality reads as "nothing pending", so the room must
// stay above the longest step.
bool Decoder29::WriteDue() const
{
    return ((o.flushedPos - o.unpackPos) & o.window.windowMask) <= MAX_STEP_OUTPUT_29 && o.flushedPos != o.unpackPos;
}

void Decoder29::StoreByte(uint8_t b)
{
    o.window.window[o.unpackPos] = b;
    o.unpackPos = (o.unpackPos + 1) & o.window.windowMask;
}

void Decoder29::CopyMatch(uint32_t length, uint32_t distance)
{
    o.unpackPos = o.window.CopyMatch(o.unpackPos, length, distance) & o.window.windowMask;
}

bool Decoder29::ReadBlockStart()
{
    BitReader& r = o.reader;
    if (!RefillBelow(MIN_BYTES_TABLES)) return false;
    r.AlignToByte();
    const uint32_t v = r.PeekBits16();
    if (v & 0x8000) {
        // The PPMd block start begins with this byte; its top bit is the marker.
        blockKind = BLOCK_PPM;
        return ppm.DecodeInit(*this, escapeChar);
    }
    blockKind = BLOCK_LZ;
    previousLowDistance = 0;
    lowDistanceRepeat = 0;
    // Without bit 14 the lengths are coded from zero, else as changes to the previous ones.
    if (!(v & 0x4000)) std::memset(previousLengths, 0, sizeof previousLengths);
    r.SkipBits(2);
    uint8_t lengths[TABLE_LENGTHS_29];
    if (!ReadCodeLengths(r, this, TABLE_LENGTHS_29, lengths, previousLengths, tables[TABLE_CODE_LENGTH]))
        return false;
    tablesReady = true;
    if (r.bytePosition > o.inputEnd) return false;
    const uint8_t* slice = lengths;
    for (uint32_t t = 0; t < TABLE_CODE_LENGTH; t++) {
        BuildTable(slice, TABLE_SIZES_29[t], tables[t]);
        slice += TABLE_SIZES_29[t];
    }
    std::memcpy(previousLengths, lengths, sizeof previousLengths);
    return true;
}

bool Decoder29::ReadEndOfBlock()
{
    BitReader& r = o.reader;
    const uint32_t v = r.PeekBits16();
    if (v & 0x8000) {
        r.SkipBits(1);
        tablesReady = false;
        return ReadBlockStart();
    }
    // The entry ends; bit 14 tells whether the next solid entry brings new tables.
    r.SkipBits(2);
    tablesReady = !(v & 0x4000);
    return false;
}

bool Decoder29::LzStep()
{
    BitReader& r = o.reader;
    const uint32_t s = DecodeSymbol(r, tables[TABLE_MAIN]);
    if (s < 256) {
        StoreByte(uint8_t(s));
        return true;
    }
    if (s >= SYMBOL29_FIRST_MATCH) {
        const uint32_t slot = s - SYMBOL29_FIRST_MATCH;
        uint32_t length = SLOTS29.lengthBase[slot] + 3 + r.ReadBits(SLOTS29.lengthBits[slot]);
        const uint32_t d = DecodeSymbol(r, tables[TABLE_DISTANCE]);
        uint32_t distance = SLOTS29.distanceBase[d] + 1;
        const uint32_t bits = SLOTS29.distanceBits[d];
        if (bits > 0) {
            if (d > 9) {
                if (bits > 4) distance += r.ReadBits(bits - 4) << 4;
                if (lowDistanceRepeat > 0) {
                    lowDistanceRepeat--;
                    distance += previousLowDistance;
                } else {
                    const uint32_t low = DecodeSymbol(r, tables[TABLE_LOW_DISTANCE]);
                    if (low == LOW_DISTANCE29_REPEAT) {
                        lowDistanceRepeat = LOW_DISTANCE29_REPEATS;
                        distance += previousLowDistance;
                    } else {
                        distance += low;
                        previousLowDistance = low;
                    }
                }
            } else {
                distance += r.ReadBits(bits);
            }
        }
        if (distance >= LENGTH29_BONUS_DISTANCE1) length++;
        if (distance >= LENGTH29_BONUS_DISTANCE2) length++;
        std::memmove(o.oldDistance + 1, o.oldDistance, 3 * sizeof o.oldDistance[0]);
        o.oldDistance[0] = distance;
        o.lastLength = length;
        CopyMatch(length, distance);
        return true;
    }
    if (s == SYMBOL29_END_OF_BLOCK) return ReadEndOfBlock();
    if (s == SYMBOL29_FILTER) return ReadFilterCodeLZ();
    if (s == SYMBOL29_REPEAT_LAST) {
        if (o.lastLength != 0) CopyMatch(o.lastLength, o.oldDistance[0]);
        return true;
    }
    if (s < SYMBOL29_SHORT_DISTANCE) {
        const uint32_t i = s - SYMBOL29_OLD_DISTANCE;
        const uint32_t distance = o.oldDistance[i];
        for (uint32_t k = i; k > 0; k--) o.oldDistance[k] = o.oldDistance[k - 1];
        o.oldDistance[0] = distance;
        const uint32_t slot = DecodeSymbol(r, tables[TABLE_LENGTH]);
        const uint32_t length = SLOTS29.lengthBase[slot] + 2 + r.ReadBits(SLOTS29.lengthBits[slot]);
        o.lastLength = length;
        CopyMatch(length, distance);
        return true;
    }
    const uint32_t i = s - SYMBOL29_SHORT_DISTANCE;
    const uint32_t distance = SLOTS29.shortBase[i] + 1 + r.ReadBits(SLOTS29.shortBits[i]);
    std::memmove(o.oldDistance + 1, o.oldDistance, 3 * sizeof o.oldDistance[0]);
    o.oldDistance[0] = distance;
    o.lastLength = 2;
    CopyMatch(2, distance);
    return true;
}

// A byte of an escape sequence; damage resets the model and returns to LZ blocks, so a
// following solid entry starts from a clean model.
int Decoder29::PpmByte()
{
    int c = ppm.DecodeChar();
    if (c < 0) {
        ppm.CleanUp();
        blockKind = BLOCK_LZ;
        return -1;
    }
    return c;
}

bool Decoder29::PpmStep()
{
    const int c = PpmByte();
    if (c < 0) return false;
    if (c != escapeChar) {
        StoreByte(uint8_t(c));
        return true;
    }
    const int n = PpmByte();
    switch (n) {
    case PPM29_NEW_BLOCK: return ReadBlockStart();
    case -1:
    case PPM29_END_OF_DATA: return false;
    case PPM29_FILTER: return ReadFilterCodePPM();
    case PPM29_MATCH: {
        uint32_t distance = 0;
        for (int k = 0; k < 3; k++) {
            int b = PpmByte();
            if (b < 0) return false;
            distance = (distance << 8) | uint32_t(b);
        }
        int length = PpmByte();
        if (length < 0) return false;
        CopyMatch(uint32_t(length) + 32, distance + 2);
        return true;
    }
    case PPM29_REPEAT_ONE: {
        int length = PpmByte();
        if (length < 0) return false;
        CopyMatch(uint32_t(length) + 4, 1);
        return true;
    }
    default: StoreByte(uint8_t(escapeChar)); return true;
    }
}
