// BLAKE2s: the single-instance hash that BLAKE2sp runs as eight leaves and one root. Two
// compression functions (plain and SSE2) give identical results; the processor rating picks
// one once, at start-up.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t BLAKE2S_BLOCK_SIZE = 64;
constexpr size_t BLAKE2S_DIGEST_SIZE = 32;

// A plain value: BLAKE2sp copies whole states to finish a running digest without disturbing it.
struct alignas(64) Blake2sState {
    uint8_t buffer[2 * BLAKE2S_BLOCK_SIZE];  // block working area first, on the 64-byte boundary
    uint32_t h[8];                           // chaining value
    uint32_t t[2];                           // bytes compressed so far, low word first
    uint32_t f[2];                           // finalisation flags
    uint32_t buffered;                       // bytes waiting in buffer, 0..64
    uint32_t digestLength;                   // 1..32
    bool lastNode;                           // also set f[1] on the final block
};

// Plain BLAKE2s with a digest of digestLength bytes (1..32) and an optional key of up to 32
// bytes (keyLength 0 for none).
void Blake2sInit(Blake2sState& state, size_t digestLength, const uint8_t* key = nullptr,
                 size_t keyLength = 0);
// Starts from the IV XOR the given parameter words 0 to 3 (words 4 to 7 are zero here).
void Blake2sInitParams(Blake2sState& state, const uint32_t params[4], bool lastNode);
void Blake2sUpdate(Blake2sState& state, const void* data, size_t size);
// Writes digestLength bytes. The state is spent afterwards.
void Blake2sFinal(Blake2sState& state, uint8_t* digest);

// The two forms of the compression of one block into state.h with the current t and f, for
// tests that compare them; normal code goes through the selected one.
void Blake2sCompressPlain(Blake2sState& state, const uint8_t* block);
void Blake2sCompressSse2(Blake2sState& state, const uint8_t* block);
// True when the processor rating selected the SSE2 form.
bool Blake2sUsesSse2();
