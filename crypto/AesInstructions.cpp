// The AES-instruction forms. Only these functions are compiled for the AES extension (target
// attribute), so the rest of the program runs on processors without it; the dispatcher in
// Aes.cpp calls them only after the processor rating said the instructions exist.
#include "crypto/Aes.h"

#include "platform/Memory.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#define ZOF_AES_TARGET __attribute__((target("aes,sse2")))

namespace {

// Eight independent blocks keep the decryption pipeline full: CBC decryption does not chain
// through the cipher, only through the final XOR.
constexpr size_t PARALLEL_BLOCKS = 8;

}  // namespace

ZOF_AES_TARGET
void AesDecryptCbcInstructions(AesCipher& cipher, const uint8_t* input, size_t blocks,
                               uint8_t* output)
{
    const int rounds = cipher.rounds;
    __m128i keys[AES_MAX_ROUNDS + 1];
    for (int r = 0; r <= rounds; r++)
        keys[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(cipher.roundKeys[r]));
    __m128i chain = _mm_load_si128(reinterpret_cast<const __m128i*>(cipher.iv));
    const bool cbc = cipher.cbc;

    while (blocks >= PARALLEL_BLOCKS) {
        __m128i c[PARALLEL_BLOCKS], s[PARALLEL_BLOCKS];
        for (size_t i = 0; i < PARALLEL_BLOCKS; i++) {
            c[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + 16 * i));
            s[i] = _mm_xor_si128(c[i], keys[rounds]);
        }
        for (int r = rounds - 1; r > 0; r--)
            for (size_t i = 0; i < PARALLEL_BLOCKS; i++) s[i] = _mm_aesdec_si128(s[i], keys[r]);
        for (size_t i = 0; i < PARALLEL_BLOCKS; i++) {
            s[i] = _mm_aesdeclast_si128(s[i], keys[0]);
            if (cbc) s[i] = _mm_xor_si128(s[i], i == 0 ? chain : c[i - 1]);
        }
        // All ciphertext is in registers before the first store, so in-place works.
        for (size_t i = 0; i < PARALLEL_BLOCKS; i++)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(output + 16 * i), s[i]);
        chain = c[PARALLEL_BLOCKS - 1];
        input += 16 * PARALLEL_BLOCKS;
        output += 16 * PARALLEL_BLOCKS;
        blocks -= PARALLEL_BLOCKS;
    }
    for (; blocks > 0; blocks--, input += 16, output += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input));
        __m128i s = _mm_xor_si128(c, keys[rounds]);
        for (int r = rounds - 1; r > 0; r--) s = _mm_aesdec_si128(s, keys[r]);
        s = _mm_aesdeclast_si128(s, keys[0]);
        if (cbc) s = _mm_xor_si128(s, chain);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output), s);
        chain = c;
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(cipher.iv), chain);
    WipeMemory(keys, sizeof(keys));
}

ZOF_AES_TARGET
void AesEncryptCbcInstructions(AesCipher& cipher, const uint8_t* input, size_t blocks,
                               uint8_t* output)
{
    const int rounds = cipher.rounds;
    __m128i keys[AES_MAX_ROUNDS + 1];
    for (int r = 0; r <= rounds; r++)
        keys[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(cipher.roundKeys[r]));
    __m128i chain = _mm_load_si128(reinterpret_cast<const __m128i*>(cipher.iv));
    for (; blocks > 0; blocks--, input += 16, output += 16) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input));
        if (cipher.cbc) s = _mm_xor_si128(s, chain);
        s = _mm_xor_si128(s, keys[0]);
        for (int r = 1; r < rounds; r++) s = _mm_aesenc_si128(s, keys[r]);
        s = _mm_aesenclast_si128(s, keys[rounds]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output), s);
        chain = s;
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(cipher.iv), chain);
    WipeMemory(keys, sizeof(keys));
}

#else

// Other processors have no such instructions; the rating never selects these.
void AesDecryptCbcInstructions(AesCipher&, const uint8_t*, size_t, uint8_t*) {}
void AesEncryptCbcInstructions(AesCipher&, const uint8_t*, size_t, uint8_t*) {}

#endif
