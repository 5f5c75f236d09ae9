// The hash bytes of a match-finder row: 32 bytes, one per slot, compared with the searched
// position's byte all at once. The vector form is used where the processor has it; the word
// form gives the same masks everywhere else.
#pragma once
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

constexpr unsigned ROW_TAGS = 32;

// Bit s set where tags[s] == tag. Per 8 bytes, the high bit of each byte that is zero after
// the xor, gathered into 8 bits by one multiplication (byte i's bit lands on bit 56 + i).
inline uint32_t RowTagMaskWords(const uint8_t* tags, uint8_t tag)
{
    constexpr uint64_t ones = 0x0101010101010101ull, low7 = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t pattern = ones * tag;
    const uint16_t probe = 1;
    const bool little = *reinterpret_cast<const uint8_t*>(&probe) == 1;
    uint32_t mask = 0;
    for (unsigned w = 0; w < ROW_TAGS; w += 8) {
        uint64_t x;
        std::memcpy(&x, tags + w, 8);
        x ^= pattern;
        uint64_t zero = ~(((x & low7) + low7) | x | low7);  // 0x80 in each zero byte
        if (!little) zero = __builtin_bswap64(zero);         // the row's byte i to the word's byte i
        mask |= uint32_t(((zero >> 7) * 0x0102040810204080ull) >> 56) << w;
    }
    return mask;
}

inline uint32_t RowTagMask(const uint8_t* tags, uint8_t tag)
{
#if defined(__SSE2__)
    const __m128i pattern = _mm_set1_epi8(static_cast<char>(tag));
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tags));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tags + 16));
    return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(low, pattern))) |
           uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(high, pattern))) << 16;
#else
    return RowTagMaskWords(tags, tag);
#endif
}
