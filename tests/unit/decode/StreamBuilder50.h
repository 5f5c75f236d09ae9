// Builds 5.0 streams by hand for the decoder tests: block headers with their checksums, code
// length sets, and symbols coded with fixed canonical codes. It also keeps a plain model of the
// output (a byte vector and the recent distances), so random token streams carry their own
// expected result.
#pragma once
#include "tests/support/BitWriter.h"
#include <cstdint>
#include <vector>

// Canonical code of each symbol (code value, length), in the order the decoder assigns them:
// by length, then by symbol value.
struct CanonicalCode {
    uint32_t code = 0;
    uint32_t length = 0;
};
std::vector<CanonicalCode> CanonicalCodes(const std::vector<uint8_t>& lengths);

// Default code lengths used when a test does not care: every main symbol 9 bits, distance
// symbols 6, low-distance symbols 4, length symbols 6.
std::vector<uint8_t> DefaultLengths50();

// Appends a block header (flags, checksum, little-endian size) for a body of the given size.
void WriteBlockHeader(BitWriter& out, uint32_t bodySize, uint32_t finalByteBits, bool last, bool tables,
                      uint32_t sizeBytes = 0);

class Block50 {
public:
    explicit Block50(std::vector<uint8_t> lengths = DefaultLengths50());

    // Writes the code lengths: a code-length code giving each of the 20 symbols 5 bits, then
    // every length as its own symbol.
    void Tables();
    void Literal(uint8_t b);
    void Literals(const std::vector<uint8_t>& bytes)
    {
        for (uint8_t b : bytes) Literal(b);
    }
    // A match by its final length (distance increments included) and distance.
    void Match(uint32_t length, uint32_t distance);
    // A match written field by field: length slot and its extra bits, distance slot, the
    // distance bits above the low part (or all of them for slots below 10), low symbol.
    void MatchFields(uint32_t lengthSlot, uint32_t lengthExtra, uint32_t distanceSlot, uint32_t distanceExtra,
                     uint32_t lowSymbol = 0);
    void RepeatLast();                              // symbol 257
    void OldDistance(uint32_t index, uint32_t length);  // symbols 258..261
    // A filter record (symbol 256): start offset from the current position and length, each
    // as a filter number of the minimal byte count.
    void Filter(uint32_t type, uint32_t start, uint32_t length, uint32_t channels = 1);

    // Main, distance, low-distance and length symbols.
    void MainSymbol(uint32_t s) { Code(s, 0); }
    void LengthSlotBits(uint32_t length);  // length slot symbol plus its extra bits

    BitWriter body;

private:
    void Code(uint32_t symbol, uint32_t table);
    std::vector<uint8_t> lengths;
    std::vector<CanonicalCode> codes[4];
};

// Finishes blocks into one stream.
class Stream50 {
public:
    void Add(const Block50& block, bool last, bool tables);
    std::vector<uint8_t> bytes;
};

// Random token streams with their expected output. Distances stay within the output made so
// far and within maxDistance, so the model needs no window.
struct RandomStream50 {
    std::vector<uint8_t> packed;
    std::vector<uint8_t> expected;
};
RandomStream50 MakeRandomStream50(uint32_t seed, size_t outputSize, uint32_t maxDistance, size_t tokensPerBlock);
