// The lane compression written once for every vector width. Each file that includes it gives
// the vector operations (a traits type V) and the target attribute BLAKE2S_LANES_TARGET, and
// gets its own private copy compiled for that instruction set: everything here has internal
// linkage, so no copy built for AVX2 can be picked by the linker for code that runs without it.
#pragma once
#include "crypto/Blake2sInternal.h"
#include "crypto/Blake2sLanes.h"

#ifndef BLAKE2S_LANES_TARGET
#error "define BLAKE2S_LANES_TARGET before including the lane kernel"
#endif

namespace {

// One G step over all lanes. a, b, c, d are indices into the working vectors; x and y the two
// message vectors of this step.
template <class V>
BLAKE2S_LANES_TARGET inline __attribute__((always_inline)) void LaneG(
    typename V::Vec* v, unsigned a, unsigned b, unsigned c, unsigned d, typename V::Vec x,
    typename V::Vec y)
{
    v[a] = V::Add(V::Add(v[a], v[b]), x);
    v[d] = V::Rot16(V::Xor(v[d], v[a]));
    v[c] = V::Add(v[c], v[d]);
    v[b] = V::Rot12(V::Xor(v[b], v[c]));
    v[a] = V::Add(V::Add(v[a], v[b]), y);
    v[d] = V::Rot8(V::Xor(v[d], v[a]));
    v[c] = V::Add(v[c], v[d]);
    v[b] = V::Rot7(V::Xor(v[b], v[c]));
}

template <class V>
BLAKE2S_LANES_TARGET void CompressLaneRun(Blake2sState* leaves, const LaneBlocks& run)
{
    using Vec = typename V::Vec;
    Vec h[8];
    for (unsigned i = 0; i < 8; i++) h[i] = V::LoadWord(leaves, i);
    // The counter is the same for every leaf of the run, so it is a scalar added to one word.
    uint32_t t0 = leaves[0].t[0], t1 = leaves[0].t[1];
    const uint8_t* data = run.data;
    for (size_t n = 0; n < run.blocks; n++, data += run.blockStride) {
        t0 += BLAKE2S_BLOCK_SIZE;
        if (t0 < BLAKE2S_BLOCK_SIZE) t1++;
        Vec m[16];
        V::LoadMessage(m, data, run.leafStride);
        Vec v[16];
        for (unsigned i = 0; i < 8; i++) v[i] = h[i];
        for (unsigned i = 0; i < 4; i++) v[8 + i] = V::Splat(BLAKE2S_IV[i]);
        v[12] = V::Splat(BLAKE2S_IV[4] ^ t0);
        v[13] = V::Splat(BLAKE2S_IV[5] ^ t1);
        v[14] = V::Splat(BLAKE2S_IV[6]);  // no finalisation flags inside a run
        v[15] = V::Splat(BLAKE2S_IV[7]);
#pragma GCC unroll 10
        for (unsigned r = 0; r < 10; r++) {
            const uint8_t* s = BLAKE2S_SIGMA[r];
            LaneG<V>(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
            LaneG<V>(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
            LaneG<V>(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
            LaneG<V>(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
            LaneG<V>(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
            LaneG<V>(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
            LaneG<V>(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
            LaneG<V>(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
        }
        for (unsigned i = 0; i < 8; i++) h[i] = V::Xor(h[i], V::Xor(v[i], v[i + 8]));
    }
    for (unsigned i = 0; i < 8; i++) V::StoreWord(leaves, i, h[i]);
    for (unsigned k = 0; k < V::LANES; k++) {
        leaves[k].t[0] = t0;
        leaves[k].t[1] = t1;
    }
}

}  // namespace
