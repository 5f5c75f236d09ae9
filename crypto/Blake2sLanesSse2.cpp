// Four BLAKE2s leaves per 128-bit vector with SSE2 only: the form for processors without AVX2.
// The message words arrive leaf by leaf and are transposed four at a time, so vector j holds
// word j of the four leaves' blocks.
#include "crypto/Blake2sLanes.h"

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>

#define BLAKE2S_LANES_TARGET __attribute__((target("sse2")))
#include "crypto/Blake2sLanesKernel.h"

namespace {

#define SSE2_INLINE BLAKE2S_LANES_TARGET static inline __attribute__((always_inline))

struct Sse2Lanes {
    using Vec = __m128i;
    static constexpr unsigned LANES = 4;

    SSE2_INLINE Vec Add(Vec a, Vec b) { return _mm_add_epi32(a, b); }
    SSE2_INLINE Vec Xor(Vec a, Vec b) { return _mm_xor_si128(a, b); }
    SSE2_INLINE Vec Splat(uint32_t x) { return _mm_set1_epi32(int(x)); }
    // Swapping the 16-bit halves of every word is the 16-bit rotation.
    SSE2_INLINE Vec Rot16(Vec x)
    {
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 3, 0, 1)),
                                   _MM_SHUFFLE(2, 3, 0, 1));
    }
    SSE2_INLINE Vec Rot12(Vec x) { return _mm_or_si128(_mm_srli_epi32(x, 12), _mm_slli_epi32(x, 20)); }
    SSE2_INLINE Vec Rot8(Vec x) { return _mm_or_si128(_mm_srli_epi32(x, 8), _mm_slli_epi32(x, 24)); }
    SSE2_INLINE Vec Rot7(Vec x) { return _mm_or_si128(_mm_srli_epi32(x, 7), _mm_slli_epi32(x, 25)); }

    SSE2_INLINE Vec LoadWord(const Blake2sState* leaves, unsigned i)
    {
        return _mm_set_epi32(int(leaves[3].h[i]), int(leaves[2].h[i]), int(leaves[1].h[i]),
                             int(leaves[0].h[i]));
    }
    SSE2_INLINE void StoreWord(Blake2sState* leaves, unsigned i, Vec x)
    {
        alignas(16) uint32_t words[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(words), x);
        for (unsigned k = 0; k < 4; k++) leaves[k].h[i] = words[k];
    }
    SSE2_INLINE void LoadMessage(Vec m[16], const uint8_t* data, size_t leafStride)
    {
        for (unsigned g = 0; g < 4; g++) {
            const Vec a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g));
            const Vec b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + leafStride + 16 * g));
            const Vec c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2 * leafStride + 16 * g));
            const Vec d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 3 * leafStride + 16 * g));
            const Vec ab01 = _mm_unpacklo_epi32(a, b), cd01 = _mm_unpacklo_epi32(c, d);
            const Vec ab23 = _mm_unpackhi_epi32(a, b), cd23 = _mm_unpackhi_epi32(c, d);
            m[4 * g + 0] = _mm_unpacklo_epi64(ab01, cd01);
            m[4 * g + 1] = _mm_unpackhi_epi64(ab01, cd01);
            m[4 * g + 2] = _mm_unpacklo_epi64(ab23, cd23);
            m[4 * g + 3] = _mm_unpackhi_epi64(ab23, cd23);
        }
    }
};

}  // namespace

BLAKE2S_LANES_TARGET
void Blake2sCompressLanes4Sse2(Blake2sState* leaves, const LaneBlocks& run)
{
    CompressLaneRun<Sse2Lanes>(leaves, run);
}

#else

// Without SSE2 the lane forms are never selected; the leaves go one at a time.
void Blake2sCompressLanes4Sse2(Blake2sState* leaves, const LaneBlocks& run)
{
    for (unsigned k = 0; k < 4; k++) {
        for (size_t n = 0; n < run.blocks; n++) {
            leaves[k].t[0] += BLAKE2S_BLOCK_SIZE;
            if (leaves[k].t[0] < BLAKE2S_BLOCK_SIZE) leaves[k].t[1]++;
            Blake2sCompressPlain(leaves[k], run.data + n * run.blockStride + k * run.leafStride);
        }
    }
}

#endif
