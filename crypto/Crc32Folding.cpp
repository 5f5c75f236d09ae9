// CRC32 by carry-less multiplication: the register is folded over the data 64 bytes at a time
// in four 128-bit lanes, the lanes are folded into one, and the 128-bit remainder is reduced to
// 32 bits (first to 64 bits, then by Barrett reduction). Each fold multiplies by x^k mod P for
// the distance k it moves a lane; the constants are those powers, bit-reflected like the CRC,
// shifted left by one (the reflected product lands one bit low).
//
// Only the processor-specific part lives here; Crc32.cpp picks it when the processor has
// PCLMULQDQ and SSE4.1 and gives it whole 16-byte blocks, at least 64 bytes.
#include "crypto/Crc32Internal.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

namespace {

// x^(4*128+32), x^(4*128-32): move a lane 512 bits on. x^(128+32), x^(128-32): 128 bits.
// x^64 for the 64-bit step, then P and floor(x^64 / P) for the Barrett step.
constexpr long long FOLD_512_LOW = 0x154442bd4LL, FOLD_512_HIGH = 0x1c6e41596LL;
constexpr long long FOLD_128_LOW = 0x1751997d0LL, FOLD_128_HIGH = 0x0ccaa009eLL;
constexpr long long FOLD_64 = 0x163cd6124LL;
constexpr long long POLY = 0x1db710641LL, BARRETT_MU = 0x1f7011641LL;

}  // namespace

// The same steps for two encodings: the SSE form, and the VEX form where the processor and the
// system support AVX (three-operand instructions, so no register copies before each product).
// Macros, because the intrinsics can be inlined only into functions compiled for them.
// ZOF_CRC32_FOLD moves a lane on by the distance of k and adds the next block.
#define ZOF_CRC32_FOLD(lane, k, next)                                                                    \
    _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11)), next)
#define ZOF_CRC32_FOLD_BODY                                                                                 \
    const __m128i* q = reinterpret_cast<const __m128i*>(p);                                              \
    __m128i a = _mm_xor_si128(_mm_loadu_si128(q), _mm_cvtsi32_si128(int(crc)));                          \
    __m128i b = _mm_loadu_si128(q + 1);                                                                   \
    __m128i c = _mm_loadu_si128(q + 2);                                                                   \
    __m128i d = _mm_loadu_si128(q + 3);                                                                   \
    q += 4;                                                                                               \
    size -= 64;                                                                                           \
    const __m128i k512 = _mm_set_epi64x(FOLD_512_HIGH, FOLD_512_LOW);                                     \
    for (; size >= 64; size -= 64, q += 4) {                                                              \
        a = ZOF_CRC32_FOLD(a, k512, _mm_loadu_si128(q));                                                            \
        b = ZOF_CRC32_FOLD(b, k512, _mm_loadu_si128(q + 1));                                                        \
        c = ZOF_CRC32_FOLD(c, k512, _mm_loadu_si128(q + 2));                                                        \
        d = ZOF_CRC32_FOLD(d, k512, _mm_loadu_si128(q + 3));                                                        \
    }                                                                                                     \
    const __m128i k128 = _mm_set_epi64x(FOLD_128_HIGH, FOLD_128_LOW);                                     \
    a = ZOF_CRC32_FOLD(a, k128, b);                                                                                 \
    a = ZOF_CRC32_FOLD(a, k128, c);                                                                                 \
    a = ZOF_CRC32_FOLD(a, k128, d);                                                                                 \
    for (; size >= 16; size -= 16, q++) a = ZOF_CRC32_FOLD(a, k128, _mm_loadu_si128(q));                            \
    /* 128 -> 64 bits: the low half times x^(128-32) into the high half. */                              \
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);                                                   \
    a = _mm_xor_si128(_mm_srli_si128(a, 8), _mm_clmulepi64_si128(a, k128, 0x10));                         \
    /* 64 -> 32 bits above the low word. */                                                               \
    const __m128i k64 = _mm_set_epi64x(0, FOLD_64);                                                       \
    a = _mm_xor_si128(_mm_srli_si128(a, 4), _mm_clmulepi64_si128(_mm_and_si128(a, low32), k64, 0x00));    \
    /* Barrett reduction modulo P. */                                                                     \
    const __m128i poly = _mm_set_epi64x(BARRETT_MU, POLY);                                                \
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(a, low32), poly, 0x10);                                \
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);                                        \
    a = _mm_xor_si128(a, t);                                                                              \
    return uint32_t(_mm_extract_epi32(a, 1));

namespace {

__attribute__((target("pclmul,sse4.1"))) uint32_t FoldSse(uint32_t crc, const uint8_t* p, size_t size)
{
    ZOF_CRC32_FOLD_BODY
}

__attribute__((target("pclmul,avx,sse4.1"))) uint32_t FoldAvx(uint32_t crc, const uint8_t* p, size_t size)
{
    ZOF_CRC32_FOLD_BODY
}

}  // namespace

uint32_t Crc32UpdateFolding(uint32_t crc, const uint8_t* p, size_t size)
{
    static const bool avx = HasAvx2();
    return avx ? FoldAvx(crc, p, size) : FoldSse(crc, p, size);
}

uint32_t Crc32UpdateFoldingSse(uint32_t crc, const uint8_t* p, size_t size) { return FoldSse(crc, p, size); }

bool Crc32FoldingAvailable() { return HasPclmul(); }

#else

uint32_t Crc32UpdateFolding(uint32_t crc, const uint8_t*, size_t) { return crc; }
uint32_t Crc32UpdateFoldingSse(uint32_t crc, const uint8_t*, size_t) { return crc; }
bool Crc32FoldingAvailable() { return false; }

#endif
