// SHA-256 compression with the processor's SHA instructions. Only these functions are built
// for that extension (target attribute); Sha256.cpp calls them after the processor rating
// said the instructions exist. The instructions keep the state as the word pairs ABEF and
// CDGH, so the state is rearranged on the way in and out of each call.
#include "crypto/Sha256Internal.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#define ZOF_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

namespace {

// The 64 rounds on four message vectors already in host word order. The schedule is kept in
// a ring of four vectors: msg1 starts the next words two groups ahead, msg2 finishes them one
// group ahead.
ZOF_SHA_TARGET inline void Rounds(__m128i& state0, __m128i& state1, __m128i m[4])
{
    const __m128i* k = reinterpret_cast<const __m128i*>(SHA256_ROUND_CONSTANTS);
#pragma GCC unroll 16
    for (int g = 0; g < 16; g++) {
        const __m128i cur = m[g & 3];
        __m128i msg = _mm_add_epi32(cur, _mm_load_si128(k + g));
        state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
        if (g >= 3 && g < 15) {
            __m128i& next = m[(g + 1) & 3];
            next = _mm_add_epi32(next, _mm_alignr_epi8(cur, m[(g - 1) & 3], 4));
            next = _mm_sha256msg2_epu32(next, cur);
        }
        msg = _mm_shuffle_epi32(msg, 0x0E);
        state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
        if (g >= 1 && g < 13) m[(g - 1) & 3] = _mm_sha256msg1_epu32(m[(g - 1) & 3], cur);
    }
}

ZOF_SHA_TARGET inline void LoadState(const uint32_t h[8], __m128i& state0, __m128i& state1)
{
    const __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4)), 0x1B);
    state0 = _mm_alignr_epi8(dcba, efgh, 8);    // ABEF
    state1 = _mm_blend_epi16(efgh, dcba, 0xF0);  // CDGH
}

ZOF_SHA_TARGET inline void StoreState(uint32_t h[8], __m128i state0, __m128i state1)
{
    const __m128i feba = _mm_shuffle_epi32(state0, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(state1, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), _mm_alignr_epi8(dchg, feba, 8));
}

}  // namespace

ZOF_SHA_TARGET
void Sha256CompressBlocksInstructions(uint32_t h[8], const uint8_t* data, size_t blocks)
{
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i state0, state1;
    LoadState(h, state0, state1);
    for (; blocks > 0; blocks--, data += 64) {
        const __m128i save0 = state0, save1 = state1;
        __m128i m[4];
        for (int i = 0; i < 4; i++)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
        Rounds(state0, state1, m);
        state0 = _mm_add_epi32(state0, save0);
        state1 = _mm_add_epi32(state1, save1);
    }
    StoreState(h, state0, state1);
}

ZOF_SHA_TARGET
void Sha256CompressWordsInstructions(uint32_t h[8], const uint32_t w[16])
{
    __m128i state0, state1;
    LoadState(h, state0, state1);
    const __m128i save0 = state0, save1 = state1;
    __m128i m[4];
    for (int i = 0; i < 4; i++) m[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 4 * i));
    Rounds(state0, state1, m);
    StoreState(h, _mm_add_epi32(state0, save0), _mm_add_epi32(state1, save1));
}

#else

// Other processors have no such instructions; the rating never selects these.
void Sha256CompressBlocksInstructions(uint32_t*, const uint8_t*, size_t) {}
void Sha256CompressWordsInstructions(uint32_t*, const uint32_t*) {}

#endif
