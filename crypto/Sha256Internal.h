// The SHA-256 instruction forms behind the dispatch in Sha256.cpp; not part of the interface.
#pragma once
#include <cstddef>
#include <cstdint>

// Compress whole 64-byte blocks, or one block given as sixteen words in host order. Callers
// must check HasShaInstructions() first.
void Sha256CompressBlocksInstructions(uint32_t h[8], const uint8_t* data, size_t blocks);
void Sha256CompressWordsInstructions(uint32_t h[8], const uint32_t w[16]);

// The plain form, for the dispatch and for tests that compare both forms.
void Sha256CompressBlocksPlain(uint32_t h[8], const uint8_t* data, size_t blocks);
