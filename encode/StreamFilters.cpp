// The x86 transform must scan exactly as the extractor does: an opcode byte is examined only
// while four bytes follow it, and after a transformed (or skipped) address its four bytes are
// never read as opcodes. Since opcode bytes are never changed, both sides see the same scan.
#include "encode/StreamFilters.h"
#include "decode/PackedFormat50.h"
#include "encode/Encoder50.h"
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Eight bytes, the first in the low byte (both targets are little-endian).
uint64_t Load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Whether any byte of the eight is 0xE8 or 0xE9: those bytes become zero, and the zero-byte
// test below is exact (no carries between bytes).
bool HasCallOpcode(uint64_t v)
{
    constexpr uint64_t ONES = 0x0101010101010101ull, LOW7 = 0x7F7F7F7F7F7F7F7Full;
    uint64_t y = (v | ONES) ^ (0xE9 * ONES);
    return (~(((y & LOW7) + LOW7) | y) & ~LOW7) != 0;
}

// From i on, passes over bytes that are neither 0xE8 nor 0xE9, a word at a time while the
// words lie below limit: the index of the first such opcode, or where the words stopped.
size_t SkipToCallOpcode(const uint8_t* data, size_t i, size_t limit)
{
#if defined(__SSE2__)
    const __m128i e8 = _mm_set1_epi8(static_cast<char>(0xE8)), e9 = _mm_set1_epi8(static_cast<char>(0xE9));
    for (; i + 16 <= limit; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const unsigned found = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, e8), _mm_cmpeq_epi8(v, e9))));
        if (found != 0) return i + unsigned(__builtin_ctz(found));
    }
#endif
    while (i + 8 <= limit && !HasCallOpcode(Load64(data + i))) i += 8;
    return i;
}

}  // namespace

void ForwardDelta(const uint8_t* in, size_t size, unsigned channels, uint8_t* out)
{
    size_t next = 0;
    for (unsigned c = 0; c < channels; c++) {
        uint8_t previous = 0;
        for (size_t p = c; p < size; p += channels) {
            out[next++] = static_cast<uint8_t>(previous - in[p]);
            previous = in[p];
        }
    }
}

void ForwardE8(uint8_t* data, size_t size, uint32_t entryOffset, bool jumps)
{
    constexpr uint32_t ADDRESS_SPAN = 0x1000000;  // the extractor works modulo 2^24
    for (size_t i = 0; i + 4 < size;) {
        // Bytes without either opcode are passed over by words.
        const size_t next = SkipToCallOpcode(data, i, size);
        if (next != i) {
            i = next;
            continue;
        }
        uint8_t opcode = data[i++];
        if (opcode != 0xE8 && !(jumps && opcode == 0xE9)) continue;
        uint32_t offset = (entryOffset + static_cast<uint32_t>(i)) % ADDRESS_SPAN;
        uint32_t raw = uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16 |
                       uint32_t(data[i + 3]) << 24;
        int64_t target = static_cast<int32_t>(raw);
        // The extractor maps stored values in [0, 2^24) to value - offset and those in
        // [-offset, 0) to value + 2^24; together they cover the targets [-offset, 2^24) once.
        // Targets outside that range are stored as they are and left alone on the way back.
        if (target >= -int64_t(offset) && target < int64_t(ADDRESS_SPAN)) {
            int64_t value = target + offset < int64_t(ADDRESS_SPAN) ? target + offset : target - ADDRESS_SPAN;
            uint32_t stored = static_cast<uint32_t>(value);
            data[i] = static_cast<uint8_t>(stored);
            data[i + 1] = static_cast<uint8_t>(stored >> 8);
            data[i + 2] = static_cast<uint8_t>(stored >> 16);
            data[i + 3] = static_cast<uint8_t>(stored >> 24);
        }
        i += 4;
    }
}

void ForwardArm(uint8_t* data, size_t size, uint32_t entryOffset)
{
    for (size_t i = 0; i + 3 < size; i += 4) {
        if (data[i + 3] != 0xEB) continue;
        uint32_t v = data[i] | data[i + 1] << 8 | data[i + 2] << 16;
        v += (entryOffset + static_cast<uint32_t>(i)) / 4;
        data[i] = static_cast<uint8_t>(v);
        data[i + 1] = static_cast<uint8_t>(v >> 8);
        data[i + 2] = static_cast<uint8_t>(v >> 16);
    }
}

namespace {

// log2(x) in 1/256 bit, for x >= 1: whole bits from the top bit, the fraction from a linear
// step between powers of two (close enough to rank byte distributions).
uint32_t Log2Fixed(uint32_t x)
{
    unsigned top = HighestBit(x);
    uint32_t fraction = top >= 8 ? (x >> (top - 8)) & 0xFF : (x << (8 - top)) & 0xFF;
    return top * 256 + fraction;
}

// Order-0 size of the bytes in 1/256 bit per byte.
uint32_t ByteEntropy(const uint32_t* counts, uint32_t total)
{
    uint64_t bits = 0;
    uint32_t logTotal = Log2Fixed(total);
    for (unsigned b = 0; b < 256; b++)
        if (counts[b]) bits += uint64_t(counts[b]) * (logTotal - Log2Fixed(counts[b]));
    return static_cast<uint32_t>(bits / total);
}

// A rough packed size in 1/256 bit, cheap beside a compression: greedy matches of four
// bytes or more found through a table of the newest position of each 4-byte hash, at a flat
// price each, and the other bytes at their order-0 entropy.
uint64_t QuickPackedSize(const uint8_t* data, size_t size)
{
    constexpr unsigned HASH_BITS = 16;
    constexpr uint64_t MATCH_PRICE = 24 * 256;
    std::vector<uint32_t> newest(size_t(1) << HASH_BITS, 0);  // position + 1; 0: none
    uint32_t counts[256] = {};
    uint64_t matches = 0;
    uint32_t literals = 0;
    size_t i = 0;
    while (i + 4 <= size) {
        uint32_t v;
        std::memcpy(&v, data + i, 4);
        const uint32_t h = (v * 2654435761u) >> (32 - HASH_BITS);
        const uint32_t candidate = newest[h];
        newest[h] = static_cast<uint32_t>(i + 1);
        if (candidate != 0) {
            const uint8_t* m = data + candidate - 1;
            uint32_t w;
            std::memcpy(&w, m, 4);
            if (w == v) {
                size_t length = 4;
                while (i + length < size && m[length] == data[i + length]) length++;
                matches++;
                i += length;
                continue;
            }
        }
        counts[data[i++]]++;
        literals++;
    }
    for (; i < size; i++, literals++) counts[data[i]]++;
    return (literals ? uint64_t(literals) * ByteEntropy(counts, literals) : 0) + matches * MATCH_PRICE;
}

// The record test looks at one stretch of the segment, and files that hold a table amid other
// data (fonts, executables with resources) can put one there; differences also break the
// repeats the coder finds in the bytes as they stand, which byte statistics cannot see and
// which reach across the whole segment. So the filter is tried: the segment compressed at the
// fastest level with and without it, and kept only when it pays clearly. A wrong filter costs
// far more (a third or more, on fonts and on code with tables) than a missed one.
bool DeltaPaysInTrial(const uint8_t* data, size_t size, unsigned channels)
{
    std::vector<uint8_t> differences(size);
    ForwardDelta(data, size, channels, differences.data());
    // A rough look first. It misses most of the repeats that differences break, so it
    // favours them (by a tenth to two thirds on the fonts, tables and code measured); where
    // even so they look no better, the trial is left out (it said no in each such case
    // measured).
    if (QuickPackedSize(differences.data(), size) * 10 >= QuickPackedSize(data, size) * 11) return false;
    EncoderOptions trial;
    trial.level = 1;
    trial.dictionarySize = ENCODER_MAX_DICTIONARY;  // an entry sizes its dictionary to its bytes
    trial.filter = ENCODER_FILTER_NONE;
    std::vector<uint8_t> plain, filtered;
    if (EncodeBuffer(trial, data, size, plain) != ENCODE_OK) return false;
    trial.filter = ENCODER_FILTER_DELTA;
    trial.deltaChannels = channels;
    if (EncodeBuffer(trial, data, size, filtered) != ENCODE_OK) return false;
    return filtered.size() * 20 <= plain.size() * 19;
}

}  // namespace

FilterPick PickFilter(const uint8_t* data, size_t size)
{
    FilterPick none{false, 0, 0};
    if (size < 4096) return none;

    // x86: calls/jumps whose 32-bit relative target is small (top byte 0x00 or 0xFF).
    size_t e8 = 0, e8Near = 0, e9 = 0, e9Near = 0;
    for (size_t i = 0; i + 4 < size;) {
        // Bytes without either opcode are passed over by words (all four bytes after them
        // inside the segment).
        const size_t next = SkipToCallOpcode(data, i, size - 4);
        if (next != i) {
            i = next;
            continue;
        }
        uint8_t opcode = data[i++];
        if (opcode != 0xE8 && opcode != 0xE9) continue;
        bool near = data[i + 3] == 0x00 || data[i + 3] == 0xFF;
        if (opcode == 0xE8) e8++, e8Near += near;
        else e9++, e9Near += near;
        if (near) i += 4;
    }
    if (e8Near >= size / 512 && e8Near * 3 >= e8 * 2) {
        bool jumps = e9Near >= size / 4096 && e9Near * 2 >= e9;
        return {true, static_cast<uint8_t>(jumps ? SF_E8E9 : SF_E8), 0};
    }

    // ARM: branch-with-link words are frequent in code and rare (1 in 256) elsewhere.
    size_t words = size / 4, branches = 0, i = 0;
#if defined(__SSE2__)
    {
        // Byte counters per lane (the top byte of each word), summed before they can wrap.
        const __m128i top = _mm_set1_epi32(static_cast<int>(0xFF000000u)), bl = _mm_set1_epi8(static_cast<char>(0xEB));
        while (i + 16 <= size) {
            __m128i lanes = _mm_setzero_si128();
            for (unsigned n = 0; n < 255 && i + 16 <= size; n++, i += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
                lanes = _mm_sub_epi8(lanes, _mm_and_si128(_mm_cmpeq_epi8(v, bl), top));
            }
            const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
            branches += size_t(_mm_cvtsi128_si32(sums)) + size_t(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
        }
    }
#endif
    for (; i + 8 <= size; i += 8) {
        uint64_t pair = Load64(data + i);
        branches += (((pair >> 24) & 0xFF) == 0xEB) + ((pair >> 56) == 0xEB);
    }
    for (; i + 3 < size; i += 4) branches += data[i + 3] == 0xEB;
    if (branches >= words / 25) return {true, SF_ARM, 0};

    // Records: compare the byte entropy of a sample with that of its differences at each
    // plausible record width.
    const size_t sample = size < 0x10000 ? size : 0x10000;
    const uint8_t* s = data + (size - sample) / 2;
    uint32_t counts[256] = {};
    for (size_t i = 0; i < sample; i++) counts[s[i]]++;
    uint32_t plain = ByteEntropy(counts, static_cast<uint32_t>(sample));
    uint32_t best = plain;
    unsigned bestChannels = 0;
    static const unsigned WIDTHS[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32};
    // The differences of a width first (by words), then counted into four tables in turn,
    // so that a run of equal differences does not wait on one counter.
    std::vector<uint8_t> differences(sample);
    uint32_t partial[4][256];
    for (unsigned width : WIDTHS) {
        const size_t n = sample - width;
        size_t i = 0;
#if defined(__SSE2__)
        for (; i + 16 <= n; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + width + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&differences[i]), _mm_sub_epi8(a, b));
        }
#endif
        for (; i < n; i++) differences[i] = static_cast<uint8_t>(s[width + i] - s[i]);
        std::memset(partial, 0, sizeof partial);
        for (i = 0; i + 4 <= n; i += 4) {
            partial[0][differences[i]]++;
            partial[1][differences[i + 1]]++;
            partial[2][differences[i + 2]]++;
            partial[3][differences[i + 3]]++;
        }
        for (; i < n; i++) partial[0][differences[i]]++;
        for (unsigned b = 0; b < 256; b++) counts[b] = partial[0][b] + partial[1][b] + partial[2][b] + partial[3][b];
        uint32_t e = ByteEntropy(counts, static_cast<uint32_t>(n));
        // A wider record must win clearly: its divisors' differences look alike.
        if (e + 8 < best) best = e, bestChannels = width;
    }
    // Worth it only when the differences are clearly more predictable (by a whole bit and a
    // fifth) than the bytes themselves.
    if (bestChannels != 0 && best + 256 <= plain && best * 5 <= plain * 4 &&
        DeltaPaysInTrial(data, size, bestChannels))
        return {true, SF_DELTA, bestChannels};
    return none;
}
