// The two forms of CRC32 behind Crc32Update, visible to the tests that compare them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "crypto/CpuFeatures.h"

// The eight-table form: any size, any alignment.
uint32_t Crc32UpdateTable(uint32_t crc, const void* data, size_t size);
// The carry-less multiplication form: size a multiple of 16 and at least 64. Only where
// Crc32FoldingAvailable() says the processor has the instructions.
uint32_t Crc32UpdateFolding(uint32_t crc, const uint8_t* data, size_t size);
bool Crc32FoldingAvailable();
// The folding form in its SSE encoding even where the AVX one would be chosen (for tests).
uint32_t Crc32UpdateFoldingSse(uint32_t crc, const uint8_t* data, size_t size);
