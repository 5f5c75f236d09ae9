// Length-limited canonical Huffman codes for the packed stream's alphabets. The extractor
// rebuilds codes from lengths alone, assigning them in (length, symbol) order, so the lengths
// are all that is sent and BuildCanonicalCodes must assign exactly as it does.
#pragma once
#include <cstdint>

constexpr unsigned HUFFMAN_MAX_BITS = 15;  // longest code the extractor's tables can hold

// Code lengths for `count` symbols from their frequencies: 0 for unused symbols, at most
// maxBits otherwise. Whenever a symbol is used the code is complete (a lone used symbol gets
// a partner of the same length), so no bit pattern decodes to nothing.
void BuildCodeLengths(const uint32_t* freqs, unsigned count, unsigned maxBits, uint8_t* lengths);

// Codes (right-aligned, `lengths[s]` bits) in the order the extractor assigns them.
void BuildCanonicalCodes(const uint8_t* lengths, unsigned count, uint16_t* codes);
