// The SSE2 form of the BLAKE2s compression: the 4x4 working matrix is held as four row
// vectors, the column step works on all four columns at once, and shuffling rows 2 to 4
// turns the diagonals into columns for the second half of each round.
#include "crypto/Blake2s.h"

#include "crypto/Blake2sInternal.h"

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>

#define ZOF_SSE2_TARGET __attribute__((target("sse2")))

namespace {

ZOF_SSE2_TARGET inline __m128i Rotr(__m128i x, int n)
{
    return _mm_or_si128(_mm_srli_epi32(x, n), _mm_slli_epi32(x, 32 - n));
}

ZOF_SSE2_TARGET inline __m128i Rotr16(__m128i x)
{
    // Swapping the 16-bit halves of every word is the 16-bit rotation, in two shuffles.
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 3, 0, 1)),
                               _MM_SHUFFLE(2, 3, 0, 1));
}

ZOF_SSE2_TARGET inline void HalfG(__m128i& a, __m128i& b, __m128i& c, __m128i& d, __m128i m,
                                  bool first)
{
    a = _mm_add_epi32(_mm_add_epi32(a, b), m);
    d = _mm_xor_si128(d, a);
    d = first ? Rotr16(d) : Rotr(d, 8);
    c = _mm_add_epi32(c, d);
    b = _mm_xor_si128(b, c);
    b = first ? Rotr(b, 12) : Rotr(b, 7);
}

}  // namespace

ZOF_SSE2_TARGET
void Blake2sCompressSse2(Blake2sState& state, const uint8_t* block)
{
    uint32_t m[16];
    for (unsigned i = 0; i < 16; i++)
        m[i] = uint32_t(block[4 * i]) | (uint32_t(block[4 * i + 1]) << 8) |
               (uint32_t(block[4 * i + 2]) << 16) | (uint32_t(block[4 * i + 3]) << 24);
    const __m128i h0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state.h));
    const __m128i h1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state.h + 4));
    __m128i row1 = h0, row2 = h1;
    __m128i row3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(BLAKE2S_IV));
    __m128i row4 = _mm_xor_si128(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(BLAKE2S_IV + 4)),
        _mm_set_epi32(int(state.f[1]), int(state.f[0]), int(state.t[1]), int(state.t[0])));
    for (unsigned r = 0; r < 10; r++) {
        const uint8_t* s = BLAKE2S_SIGMA[r];
        HalfG(row1, row2, row3, row4,
              _mm_set_epi32(int(m[s[6]]), int(m[s[4]]), int(m[s[2]]), int(m[s[0]])), true);
        HalfG(row1, row2, row3, row4,
              _mm_set_epi32(int(m[s[7]]), int(m[s[5]]), int(m[s[3]]), int(m[s[1]])), false);
        row2 = _mm_shuffle_epi32(row2, _MM_SHUFFLE(0, 3, 2, 1));
        row3 = _mm_shuffle_epi32(row3, _MM_SHUFFLE(1, 0, 3, 2));
        row4 = _mm_shuffle_epi32(row4, _MM_SHUFFLE(2, 1, 0, 3));
        HalfG(row1, row2, row3, row4,
              _mm_set_epi32(int(m[s[14]]), int(m[s[12]]), int(m[s[10]]), int(m[s[8]])), true);
        HalfG(row1, row2, row3, row4,
              _mm_set_epi32(int(m[s[15]]), int(m[s[13]]), int(m[s[11]]), int(m[s[9]])), false);
        row2 = _mm_shuffle_epi32(row2, _MM_SHUFFLE(2, 1, 0, 3));
        row3 = _mm_shuffle_epi32(row3, _MM_SHUFFLE(1, 0, 3, 2));
        row4 = _mm_shuffle_epi32(row4, _MM_SHUFFLE(0, 3, 2, 1));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state.h), _mm_xor_si128(h0, _mm_xor_si128(row1, row3)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state.h + 4),
                     _mm_xor_si128(h1, _mm_xor_si128(row2, row4)));
}

#else

// Without SSE2 the rating never selects this form; keep the results identical regardless.
void Blake2sCompressSse2(Blake2sState& state, const uint8_t* block)
{
    Blake2sCompressPlain(state, block);
}

#endif
