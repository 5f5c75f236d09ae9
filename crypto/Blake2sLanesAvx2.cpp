// All eight BLAKE2s leaves side by side with the AVX2 instruction set, one word of every leaf
// per 256-bit vector. Byte shuffles do the 16- and 8-bit rotations in one instruction each. Only the functions here carry the AVX2
// target; they run only when the processor rating says the processor and system allow it.
#include "crypto/Blake2sLanes.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#define BLAKE2S_LANES_TARGET __attribute__((target("avx2")))
#include "crypto/Blake2sLanesKernel.h"

namespace {

#define AVX2_INLINE BLAKE2S_LANES_TARGET static inline __attribute__((always_inline))

// The byte orders of one 32-bit word rotated right by 16 and by 8, repeated for every word.
#define ROT16_BYTES 13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2
#define ROT8_BYTES 12, 15, 14, 13, 8, 11, 10, 9, 4, 7, 6, 5, 0, 3, 2, 1

struct Avx2Lanes8 {
    using Vec = __m256i;
    static constexpr unsigned LANES = 8;

    AVX2_INLINE Vec Add(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
    AVX2_INLINE Vec Xor(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
    AVX2_INLINE Vec Splat(uint32_t x) { return _mm256_set1_epi32(int(x)); }
    AVX2_INLINE Vec Rot16(Vec x)
    {
        return _mm256_shuffle_epi8(x, _mm256_set_epi8(ROT16_BYTES, ROT16_BYTES));
    }
    AVX2_INLINE Vec Rot12(Vec x)
    {
        return _mm256_or_si256(_mm256_srli_epi32(x, 12), _mm256_slli_epi32(x, 20));
    }
    AVX2_INLINE Vec Rot8(Vec x) { return _mm256_shuffle_epi8(x, _mm256_set_epi8(ROT8_BYTES, ROT8_BYTES)); }
    AVX2_INLINE Vec Rot7(Vec x)
    {
        return _mm256_or_si256(_mm256_srli_epi32(x, 7), _mm256_slli_epi32(x, 25));
    }

    AVX2_INLINE Vec LoadWord(const Blake2sState* leaves, unsigned i)
    {
        return _mm256_set_epi32(int(leaves[7].h[i]), int(leaves[6].h[i]), int(leaves[5].h[i]),
                                int(leaves[4].h[i]), int(leaves[3].h[i]), int(leaves[2].h[i]),
                                int(leaves[1].h[i]), int(leaves[0].h[i]));
    }
    AVX2_INLINE void StoreWord(Blake2sState* leaves, unsigned i, Vec x)
    {
        alignas(32) uint32_t words[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(words), x);
        for (unsigned k = 0; k < 8; k++) leaves[k].h[i] = words[k];
    }
    // Leaf k's four words go to the low half of one vector and leaf k + 4's to the high half;
    // the unpacks work within each half, so one 4x4 transpose serves both halves and vector j
    // comes out as word j of leaves 0..7 in order.
    AVX2_INLINE Vec LoadPair(const uint8_t* low, const uint8_t* high)
    {
        return _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
    }
    AVX2_INLINE void LoadMessage(Vec m[16], const uint8_t* data, size_t leafStride)
    {
        const size_t half = 4 * leafStride;
        for (unsigned g = 0; g < 4; g++) {
            const uint8_t* p = data + 16 * g;
            const Vec a = LoadPair(p, p + half);
            const Vec b = LoadPair(p + leafStride, p + leafStride + half);
            const Vec c = LoadPair(p + 2 * leafStride, p + 2 * leafStride + half);
            const Vec d = LoadPair(p + 3 * leafStride, p + 3 * leafStride + half);
            const Vec ab01 = _mm256_unpacklo_epi32(a, b), cd01 = _mm256_unpacklo_epi32(c, d);
            const Vec ab23 = _mm256_unpackhi_epi32(a, b), cd23 = _mm256_unpackhi_epi32(c, d);
            m[4 * g + 0] = _mm256_unpacklo_epi64(ab01, cd01);
            m[4 * g + 1] = _mm256_unpackhi_epi64(ab01, cd01);
            m[4 * g + 2] = _mm256_unpacklo_epi64(ab23, cd23);
            m[4 * g + 3] = _mm256_unpackhi_epi64(ab23, cd23);
        }
    }
};

}  // namespace

BLAKE2S_LANES_TARGET
void Blake2sCompressLanes8Avx2(Blake2sState* leaves, const LaneBlocks& run)
{
    CompressLaneRun<Avx2Lanes8>(leaves, run);
    // Leave the upper vector halves clean so that SSE code that follows pays no transition.
    _mm256_zeroupper();
}

#else

// Without x86 vectors the AVX2 form is never selected; keep it correct regardless.
void Blake2sCompressLanes8Avx2(Blake2sState* leaves, const LaneBlocks& run)
{
    LaneBlocks upper = run;
    upper.data += 4 * run.leafStride;
    Blake2sCompressLanes4Sse2(leaves, run);
    Blake2sCompressLanes4Sse2(leaves + 4, upper);
}

#endif
