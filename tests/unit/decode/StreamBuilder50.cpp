// Hand-made 5.0 streams: field layout as the decoder reads it, written with BitWriter.
#include "tests/unit/decode/StreamBuilder50.h"
#include <cassert>
#include <random>

namespace {

// Alphabet sizes of the four tables in the order the builder uses them: 0 for literals and match
// symbols, 1 for distance slots, 2 for low distance bits, 3 for length slots. OFFSET holds their
// running sums, which end at 430 lengths in all.
const uint32_t ALPHABET[4] = {306, 64, 16, 44};
const uint32_t OFFSET[4] = {0, 306, 370, 386};

// Length slot and extra bits for an encoded length (2..4097).
void LengthSlot(uint32_t length, uint32_t& slot, uint32_t& bits, uint32_t& extra)
{
    assert(length >= 2 && length <= 4097);
    if (length < 10) {
        slot = length - 2;
        bits = 0;
        extra = 0;
        return;
    }
    for (slot = 8; slot < 44; slot++) {
        bits = slot / 4 - 1;
        uint32_t base = ((slot & 3) | 4) << bits;
        if (length - 2 >= base && length - 2 < base + (1u << bits)) {
            extra = length - 2 - base;
            return;
        }
    }
    assert(false);
}

// Adds 1 past each of 256, 8192 and 262144; a match this far away is coded with its length reduced
// by this amount.
uint32_t LengthBonus(uint32_t distance)
{
    return (distance > 0x100) + (distance > 0x2000) + (distance > 0x40000);
}

}  // namespace

// Assigns codes in order of length and, within a length, in order of symbol, doubling after each
// length. Zero-length symbols keep an empty entry. For lengths {2, 1, 3, 3} this gives symbol 1 =
// 0, symbol 0 = 10, symbol 2 = 110 and symbol 3 = 111.
std::vector<CanonicalCode> CanonicalCodes(const std::vector<uint8_t>& lengths)
{
    std::vector<CanonicalCode> codes(lengths.size());
    uint32_t code = 0;
    for (uint32_t L = 1; L <= 15; L++) {
        for (size_t s = 0; s < lengths.size(); s++) {
            if (lengths[s] == L) codes[s] = {code++, L};
        }
        code <<= 1;
    }
    return codes;
}

std::vector<uint8_t> DefaultLengths50()
{
    std::vector<uint8_t> lengths;
    lengths.insert(lengths.end(), 306, 9);
    lengths.insert(lengths.end(), 64, 6);
    lengths.insert(lengths.end(), 16, 4);
    lengths.insert(lengths.end(), 44, 6);
    return lengths;
}

// sizeBytes 0 picks the fewest bytes (1 to 3) that hold bodySize. The flags pack finalByteBits - 1
// (1..8 becomes 0..7), sizeBytes - 1 shifted by 3, 0x40 for the last block and 0x80 when tables
// follow. The check XORs 0x5A, the flags and all three low bytes of bodySize, even when fewer size
// bytes are written.
void WriteBlockHeader(BitWriter& out, uint32_t bodySize, uint32_t finalByteBits, bool last, bool tables,
                      uint32_t sizeBytes)
{
    if (sizeBytes == 0) sizeBytes = bodySize < 0x100 ? 1 : bodySize < 0x10000 ? 2 : 3;
    uint32_t flags = (finalByteBits - 1) | ((sizeBytes - 1) << 3) | (last ? 0x40 : 0) | (tables ? 0x80 : 0);
    uint32_t check = 0x5A ^ flags ^ (bodySize & 0xFF) ^ ((bodySize >> 8) & 0xFF) ^ ((bodySize >> 16) & 0xFF);
    out.AlignToByte();
    out.Write(flags, 8);
    out.Write(check & 0xFF, 8);
    for (uint32_t i = 0; i < sizeBytes; i++) out.Write((bodySize >> (8 * i)) & 0xFF, 8);
}

Block50::Block50(std::vector<uint8_t> tableLengths) : lengths(std::move(tableLengths))
{
    // The lengths are split per table at OFFSET, and each slice gets its own canonical codes.
    assert(lengths.size() == 430);
    for (int t = 0; t < 4; t++) {
        std::vector<uint8_t> slice(lengths.begin() + OFFSET[t], lengths.begin() + OFFSET[t] + ALPHABET[t]);
        codes[t] = CanonicalCodes(slice);
    }
}

void Block50::Tables()
{
    // With all 20 code-length symbols at length 5, symbol s has the canonical code s. Each length
    // is then written as its own symbol, with no run symbols.
    for (int i = 0; i < 20; i++) body.Write(5, 4);  // code-length code: 20 symbols of 5 bits
    for (uint8_t len : lengths) body.Write(len, 5);  // symbol len has canonical code len
}

void Block50::Code(uint32_t symbol, uint32_t table)
{
    const CanonicalCode& c = codes[table][symbol];
    assert(c.length != 0);
    body.Write(c.code, c.length);
}

void Block50::Literal(uint8_t b)
{
    Code(b, 0);
}

void Block50::LengthSlotBits(uint32_t length)
{
    uint32_t slot = 0, bits = 0, extra = 0;
    LengthSlot(length, slot, bits, extra);
    Code(slot, 3);
    body.Write(extra, bits);
}

// The encoded length excludes the distance bonus, and the main symbol is 262 + slot. Distances
// 1..4 use slots 0..3 with no extra bits. Otherwise the loop finds the last slot whose base (2 |
// (slot & 1)) << (slot/2 - 1) does not exceed d. For example, distance 6 gives d = 5, which is
// slot 4, 1 bit, base 4, extra 1.
void Block50::Match(uint32_t length, uint32_t distance)
{
    uint32_t slot = 0, bits = 0, extra = 0;
    LengthSlot(length - LengthBonus(distance), slot, bits, extra);
    Code(262 + slot, 0);
    body.Write(extra, bits);
    uint32_t d = distance - 1;
    if (d < 4) {
        Code(d, 1);
        return;
    }
    uint32_t dslot = 4;
    while (dslot + 1 < 64) {
        uint32_t dbits = (dslot + 1) / 2 - 1;
        if (((2 | ((dslot + 1) & 1)) << dbits) > d) break;
        dslot++;
    }
    uint32_t dbits = dslot / 2 - 1;
    uint32_t dextra = d - ((2 | (dslot & 1)) << dbits);
    Code(dslot, 1);
    // Below 4 extra bits everything is written raw; otherwise the high bits are written raw and
    // the low 4 bits are coded through table 2.
    if (dbits < 4) {
        body.Write(dextra, dbits);
    } else {
        body.Write(dextra >> 4, dbits - 4);
        Code(dextra & 15, 2);
    }
}

// Writes caller-chosen fields with no range checks. When a distance slot has 4 or more extra bits,
// distanceExtra is only the part above the low 4 bits, and lowSymbol supplies those.
void Block50::MatchFields(uint32_t lengthSlot, uint32_t lengthExtra, uint32_t distanceSlot, uint32_t distanceExtra,
                          uint32_t lowSymbol)
{
    Code(262 + lengthSlot, 0);
    if (lengthSlot >= 8) body.Write(lengthExtra, lengthSlot / 4 - 1);
    Code(distanceSlot, 1);
    if (distanceSlot < 4) return;
    uint32_t dbits = distanceSlot / 2 - 1;
    if (dbits < 4) {
        body.Write(distanceExtra, dbits);
    } else {
        body.Write(distanceExtra, dbits - 4);
        Code(lowSymbol, 2);
    }
}

void Block50::RepeatLast()
{
    Code(257, 0);
}

// index 0..3 picks an entry of the distance history, and the length is coded through the
// length-slot table (3).
void Block50::OldDistance(uint32_t index, uint32_t length)
{
    Code(258 + index, 0);
    LengthSlotBits(length);
}

// start and length each take a 2-bit byte count minus one, then 1 to 4 little-endian bytes. Type 0
// alone carries a 5-bit channel count minus one.
void Block50::Filter(uint32_t type, uint32_t start, uint32_t length, uint32_t channels)
{
    Code(256, 0);
    for (uint32_t value : {start, length}) {
        uint32_t n = value < 0x100 ? 1 : value < 0x10000 ? 2 : value < 0x1000000 ? 3 : 4;
        body.Write(n - 1, 2);
        for (uint32_t i = 0; i < n; i++) body.Write((value >> (8 * i)) & 0xFF, 8);
    }
    body.Write(type, 3);
    if (type == 0) body.Write(channels - 1, 5);
}

void Stream50::Add(const Block50& block, bool last, bool tables)
{
    BitWriter out;
    const std::vector<uint8_t>& body = block.body.Bytes();
    // The header gives the body's byte count and how many bits of its last byte are used.
    WriteBlockHeader(out, uint32_t(body.size()), block.body.BitsInLastByte(), last, tables);
    bytes.insert(bytes.end(), out.Bytes().begin(), out.Bytes().end());
    bytes.insert(bytes.end(), body.begin(), body.end());
}

// Builds a stream together with the output it must decode to. old and lastLength follow the
// distance history and last match length the way the tokens update them.
RandomStream50 MakeRandomStream50(uint32_t seed, size_t outputSize, uint32_t maxDistance, size_t tokensPerBlock)
{
    std::mt19937 rng(seed);
    RandomStream50 r;
    Stream50 stream;
    uint32_t old[4] = {};
    uint32_t lastLength = 0;
    bool first = true;
    auto copy = [&](uint32_t length, uint32_t distance) {
        // Copying one byte at a time lets a distance shorter than the length repeat the recent
        // bytes.
        for (uint32_t i = 0; i < length; i++) r.expected.push_back(r.expected[r.expected.size() - distance]);
    };
    while (r.expected.size() < outputSize) {
        Block50 block;
        // Tables in the first block and now and then later; other blocks reuse them.
        bool tables = first || rng() % 4 == 0;
        if (tables) block.Tables();
        for (size_t t = 0; t < tokensPerBlock && r.expected.size() < outputSize; t++) {
            uint32_t kind = rng() % 16;
            size_t have = r.expected.size();
            if (kind < 7 || have == 0) {
                uint8_t b = uint8_t(rng() % 8 == 0 ? rng() : 'a' + rng() % 6);
                block.Literal(b);
                r.expected.push_back(b);
            } else if (kind < 13) {
                uint32_t limit = uint32_t(std::min<size_t>(have, maxDistance));
                // Mostly short distances, some far ones.
                uint32_t distance = rng() % 3 == 0 ? 1 + rng() % limit : 1 + rng() % std::min<uint32_t>(limit, 64);
                uint32_t bonus = (distance > 0x100) + (distance > 0x2000) + (distance > 0x40000);
                // The encoded part stays within 2..4097, so the LengthSlot check in Match holds
                // after the bonus is subtracted again.
                uint32_t encoded = rng() % 8 == 0 ? 2 + rng() % 4096 : 2 + rng() % 30;
                uint32_t length = encoded + bonus;
                block.Match(length, distance);
                copy(length, distance);
                old[3] = old[2];
                old[2] = old[1];
                old[1] = old[0];
                old[0] = distance;
                lastLength = length;
            } else if (kind < 15) {
                uint32_t i = rng() % 4;
                uint32_t distance = old[i];
                // An empty history slot or a distance beyond the output so far is replaced by a
                // literal, leaving the history unchanged.
                if (distance == 0 || distance > have) {
                    block.Literal('z');
                    r.expected.push_back('z');
                    continue;
                }
                // The chosen distance moves to the front and the entries before it shift back one.
                for (uint32_t k = i; k > 0; k--) old[k] = old[k - 1];
                old[0] = distance;
                uint32_t length = 2 + rng() % 40;
                block.OldDistance(i, length);
                copy(length, distance);
                lastLength = length;
            } else {
                block.RepeatLast();
                // Before any match, lastLength is 0 and the expected output gains nothing.
                if (lastLength != 0) copy(lastLength, old[0]);
            }
        }
        // A match can push the output past outputSize; the block that reaches it is marked last.
        bool last = r.expected.size() >= outputSize;
        stream.Add(block, last, tables);
        first = false;
    }
    r.packed = stream.bytes;
    return r;
}
