// Several BLAKE2s leaves compressed side by side: word i of four (or eight) leaves sits in one
// vector, so one instruction advances every leaf. This is how the BLAKE2sp leaves are hashed;
// they are independent chains that always take the same number of blocks.
//
// Every leaf of a run must have the same byte counter and zero finalisation flags, which holds
// for the BLAKE2sp leaves between updates (they are finished only by the final call). Each
// block adds 64 to the counter before it is compressed, as in the single form.
#pragma once
#include <cstddef>
#include <cstdint>

#include "crypto/Blake2s.h"

// Where the blocks of a run are: block b of leaf k starts at data + b * blockStride +
// k * leafStride. Input stripes use leafStride 64 and blockStride 512; the leaves' own held-back
// blocks use leafStride sizeof(Blake2sState).
struct LaneBlocks {
    const uint8_t* data;
    size_t blocks;
    size_t leafStride;
    size_t blockStride;
};

// Four consecutive leaves with SSE2 (128-bit vectors).
void Blake2sCompressLanes4Sse2(Blake2sState* leaves, const LaneBlocks& run);
// Eight consecutive leaves with AVX2 (256-bit vectors). Only when HasAvx2().
void Blake2sCompressLanes8Avx2(Blake2sState* leaves, const LaneBlocks& run);
