// The processor rating that picks the vector forms of the hash and cipher code. It is read with
// CPUID once, the first time anyone asks, and never changes afterwards; every later query is a
// plain load.
#pragma once
#include <cstdint>

// 0 none, 1 SSE, 2 SSE2, 3 SSSE3, 4 SSE4.1, 5 AVX2. Level 2 or more selects the SSE2 forms of
// the BLAKE2s compression; level 1 or more enables the stripe prefetch of BLAKE2sp.
uint32_t ProcessorLevel();

// True when the processor has the AES round instructions.
bool HasAesInstructions();

// True when the processor has the SHA-256 instructions (and the SSE4.1 shuffles they need).
bool HasShaInstructions();

// True when the processor has AVX2 (level 5) and the system saves the 256-bit registers, so
// the eight-leaf form of BLAKE2sp may run.
bool HasAvx2();

// True when the processor has the BMI2 bit-field instructions (used by the fast 5.0 loop).
bool HasBmi2();

// True when the processor has carry-less multiplication (PCLMULQDQ) and SSE4.1, which the
// folding form of CRC32 needs.
bool HasPclmul();
