// BLAKE2s leaves side by side with the AVX2 instruction set: all eight leaves with one word per
// 256-bit vector, or four (a thread that owns half of the leaves) with two words per vector.
// Byte shuffles do the 16- and 8-bit rotations in one instruction each. Only the functions here carry the AVX2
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

// The message words of four leaves' blocks, transposed so that vector j holds word j of the
// four blocks.
AVX2_INLINE void LoadMessage4(__m128i m[16], const uint8_t* data, size_t leafStride)
{
    for (unsigned g = 0; g < 4; g++) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + leafStride + 16 * g));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2 * leafStride + 16 * g));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 3 * leafStride + 16 * g));
        const __m128i ab01 = _mm_unpacklo_epi32(a, b), cd01 = _mm_unpacklo_epi32(c, d);
        const __m128i ab23 = _mm_unpackhi_epi32(a, b), cd23 = _mm_unpackhi_epi32(c, d);
        m[4 * g + 0] = _mm_unpacklo_epi64(ab01, cd01);
        m[4 * g + 1] = _mm_unpackhi_epi64(ab01, cd01);
        m[4 * g + 2] = _mm_unpacklo_epi64(ab23, cd23);
        m[4 * g + 3] = _mm_unpackhi_epi64(ab23, cd23);
    }
}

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

// Four leaves with full 256-bit vectors: each vector holds two words of the four leaves (low
// half word i, high half word i + 1), so one G step works on two columns (or two diagonals)
// at once. Turning columns into diagonals swaps the halves of rows b and d between vector pairs;
// row c just swaps which vector plays which part.
struct PairRows {
    __m256i a01, a23, b01, b23, c01, c23, d01, d23;
};

AVX2_INLINE __m256i Join(__m128i low, __m128i high)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// The high half of x below the low half of y.
AVX2_INLINE __m256i Straddle(__m256i x, __m256i y) { return _mm256_permute2x128_si256(x, y, 0x21); }

AVX2_INLINE void PairG(__m256i& a, __m256i& b, __m256i& c, __m256i& d, __m256i x, __m256i y)
{
    a = Avx2Lanes8::Add(Avx2Lanes8::Add(a, b), x);
    d = Avx2Lanes8::Rot16(Avx2Lanes8::Xor(d, a));
    c = Avx2Lanes8::Add(c, d);
    b = Avx2Lanes8::Rot12(Avx2Lanes8::Xor(b, c));
    a = Avx2Lanes8::Add(Avx2Lanes8::Add(a, b), y);
    d = Avx2Lanes8::Rot8(Avx2Lanes8::Xor(d, a));
    c = Avx2Lanes8::Add(c, d);
    b = Avx2Lanes8::Rot7(Avx2Lanes8::Xor(b, c));
}

AVX2_INLINE __m256i LoadWordPair(const Blake2sState* leaves, unsigned i)
{
    return _mm256_set_epi32(int(leaves[3].h[i + 1]), int(leaves[2].h[i + 1]),
                            int(leaves[1].h[i + 1]), int(leaves[0].h[i + 1]), int(leaves[3].h[i]),
                            int(leaves[2].h[i]), int(leaves[1].h[i]), int(leaves[0].h[i]));
}

AVX2_INLINE void StoreWordPair(Blake2sState* leaves, unsigned i, __m256i x)
{
    alignas(32) uint32_t words[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(words), x);
    for (unsigned k = 0; k < 4; k++) {
        leaves[k].h[i] = words[k];
        leaves[k].h[i + 1] = words[4 + k];
    }
}

BLAKE2S_LANES_TARGET void CompressPairRun(Blake2sState* leaves, const LaneBlocks& run)
{
    __m256i h01 = LoadWordPair(leaves, 0), h23 = LoadWordPair(leaves, 2);
    __m256i h45 = LoadWordPair(leaves, 4), h67 = LoadWordPair(leaves, 6);
    uint32_t t0 = leaves[0].t[0], t1 = leaves[0].t[1];
    const __m256i iv01 = _mm256_setr_epi32(int(BLAKE2S_IV[0]), int(BLAKE2S_IV[0]), int(BLAKE2S_IV[0]),
                                           int(BLAKE2S_IV[0]), int(BLAKE2S_IV[1]), int(BLAKE2S_IV[1]),
                                           int(BLAKE2S_IV[1]), int(BLAKE2S_IV[1]));
    const __m256i iv23 = _mm256_setr_epi32(int(BLAKE2S_IV[2]), int(BLAKE2S_IV[2]), int(BLAKE2S_IV[2]),
                                           int(BLAKE2S_IV[2]), int(BLAKE2S_IV[3]), int(BLAKE2S_IV[3]),
                                           int(BLAKE2S_IV[3]), int(BLAKE2S_IV[3]));
    const __m256i iv67 = _mm256_setr_epi32(int(BLAKE2S_IV[6]), int(BLAKE2S_IV[6]), int(BLAKE2S_IV[6]),
                                           int(BLAKE2S_IV[6]), int(BLAKE2S_IV[7]), int(BLAKE2S_IV[7]),
                                           int(BLAKE2S_IV[7]), int(BLAKE2S_IV[7]));
    const uint8_t* data = run.data;
    for (size_t n = 0; n < run.blocks; n++, data += run.blockStride) {
        t0 += BLAKE2S_BLOCK_SIZE;
        if (t0 < BLAKE2S_BLOCK_SIZE) t1++;
        __m128i m[16];
        LoadMessage4(m, data, run.leafStride);
        PairRows r;
        r.a01 = h01;
        r.a23 = h23;
        r.b01 = h45;
        r.b23 = h67;
        r.c01 = iv01;
        r.c23 = iv23;
        r.d01 = Join(_mm_set1_epi32(int(BLAKE2S_IV[4] ^ t0)), _mm_set1_epi32(int(BLAKE2S_IV[5] ^ t1)));
        r.d23 = iv67;
#pragma GCC unroll 10
        for (unsigned round = 0; round < 10; round++) {
            const uint8_t* s = BLAKE2S_SIGMA[round];
            PairG(r.a01, r.b01, r.c01, r.d01, Join(m[s[0]], m[s[2]]), Join(m[s[1]], m[s[3]]));
            PairG(r.a23, r.b23, r.c23, r.d23, Join(m[s[4]], m[s[6]]), Join(m[s[5]], m[s[7]]));
            // Diagonals: (0,5,10,15) and (1,6,11,12) in one vector set, (2,7,8,13) and
            // (3,4,9,14) in the other.
            __m256i b56 = Straddle(r.b01, r.b23), b74 = Straddle(r.b23, r.b01);
            __m256i d1512 = Straddle(r.d23, r.d01), d1314 = Straddle(r.d01, r.d23);
            PairG(r.a01, b56, r.c23, d1512, Join(m[s[8]], m[s[10]]), Join(m[s[9]], m[s[11]]));
            PairG(r.a23, b74, r.c01, d1314, Join(m[s[12]], m[s[14]]), Join(m[s[13]], m[s[15]]));
            r.b01 = Straddle(b74, b56);
            r.b23 = Straddle(b56, b74);
            r.d01 = Straddle(d1512, d1314);
            r.d23 = Straddle(d1314, d1512);
        }
        h01 = _mm256_xor_si256(h01, _mm256_xor_si256(r.a01, r.c01));
        h23 = _mm256_xor_si256(h23, _mm256_xor_si256(r.a23, r.c23));
        h45 = _mm256_xor_si256(h45, _mm256_xor_si256(r.b01, r.d01));
        h67 = _mm256_xor_si256(h67, _mm256_xor_si256(r.b23, r.d23));
    }
    StoreWordPair(leaves, 0, h01);
    StoreWordPair(leaves, 2, h23);
    StoreWordPair(leaves, 4, h45);
    StoreWordPair(leaves, 6, h67);
    for (unsigned k = 0; k < 4; k++) {
        leaves[k].t[0] = t0;
        leaves[k].t[1] = t1;
    }
}

}  // namespace

BLAKE2S_LANES_TARGET
void Blake2sCompressLanes4Avx2(Blake2sState* leaves, const LaneBlocks& run)
{
    CompressPairRun(leaves, run);
    _mm256_zeroupper();
}

BLAKE2S_LANES_TARGET
void Blake2sCompressLanes8Avx2(Blake2sState* leaves, const LaneBlocks& run)
{
    CompressLaneRun<Avx2Lanes8>(leaves, run);
    // Leave the upper vector halves clean so that SSE code that follows pays no transition.
    _mm256_zeroupper();
}

#else

// Without x86 vectors the AVX2 forms are never selected; keep them correct regardless.
void Blake2sCompressLanes4Avx2(Blake2sState* leaves, const LaneBlocks& run)
{
    Blake2sCompressLanes4Sse2(leaves, run);
}

void Blake2sCompressLanes8Avx2(Blake2sState* leaves, const LaneBlocks& run)
{
    LaneBlocks upper = run;
    upper.data += 4 * run.leafStride;
    Blake2sCompressLanes4Sse2(leaves, run);
    Blake2sCompressLanes4Sse2(leaves + 4, upper);
}

#endif
