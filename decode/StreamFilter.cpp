// The inverse transforms of the delta, x86 and ARM filters.
#include "decode/StreamFilter.h"
#include "crypto/CpuFeatures.h"
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Call targets are stored relative to a 16 MiB address space; offsets wrap at that size.
constexpr uint32_t E8_ADDRESS_SPACE = 0x1000000;

void UndoDelta(const uint8_t* data, uint32_t n, uint32_t channels, uint8_t* out)
{
    uint32_t src = 0;
    for (uint32_t c = 0; c < channels; c++) {
        uint8_t prev = 0;
        for (uint32_t p = c; p < n; p += channels) {
            prev = uint8_t(prev - data[src++]);
            out[p] = prev;
        }
    }
}

// Undoes one call at opcode position j (j + 4 < n): the address bytes after it are read from
// src and written to out. The address is a little-endian 32-bit number; as a signed number it
// is changed only inside the 16 MiB space: a negative one that the call's own position makes
// non-negative, or a non-negative one below the space size.
inline void UndoCall(const uint8_t* src, uint8_t* out, uint32_t j, uint32_t fileOffset)
{
    const uint32_t offset = (fileOffset + j + 1) & (E8_ADDRESS_SPACE - 1);
    const uint8_t* a = src + j + 1;
    uint32_t raw = uint32_t(a[0]) | uint32_t(a[1]) << 8 | uint32_t(a[2]) << 16 | uint32_t(a[3]) << 24;
    if (raw >= 0x80000000u) {
        // Negative: raw + offset carries past 2^32 exactly when address + offset >= 0.
        if (raw + offset < offset) raw += E8_ADDRESS_SPACE;
    } else if (raw < E8_ADDRESS_SPACE) {
        raw -= offset;
    }
    uint8_t* o = out + j + 1;
    o[0] = uint8_t(raw);
    o[1] = uint8_t(raw >> 8);
    o[2] = uint8_t(raw >> 16);
    o[3] = uint8_t(raw >> 24);
}

// The byte rule on data in place from position i on; every earlier position is settled.
void UndoE8InPlace(uint8_t* data, uint32_t i, uint32_t n, uint32_t fileOffset, bool jumpsToo)
{
    while (i + 4 < n) {
        uint8_t b = data[i];
        if (b == 0xE8 || (jumpsToo && b == 0xE9)) {
            UndoCall(data, data, i, fileOffset);
            // The address bytes are never taken for opcodes, changed or not.
            i += 5;
        } else {
            i++;
        }
    }
}

// Copies `words` groups of GROUP bytes from src to out and sets, in marks, one bit per byte
// that is an opcode byte (0xE8, or jump as well).
constexpr uint32_t GROUP = 64;
using CopyAndMarkFn = void (*)(const uint8_t* src, uint8_t* out, uint32_t words, uint8_t jump, uint64_t* marks);

// The bits of a byte that tell an opcode: all of them for the call alone, all but the lowest
// where the jump (0xE9) counts too, so one comparison with 0xE8 finds both.
constexpr uint8_t OpcodeMask(uint8_t jump) { return jump == 0xE9 ? 0xFE : 0xFF; }

void CopyAndMarkBytes(const uint8_t* src, uint8_t* out, uint32_t words, uint8_t jump, uint64_t* marks)
{
    const uint8_t keep = OpcodeMask(jump);
    for (uint32_t w = 0; w < words; w++, src += GROUP, out += GROUP) {
        uint64_t m = 0;
        for (uint32_t k = 0; k < GROUP; k++) m |= uint64_t((src[k] & keep) == 0xE8) << k;
        if (out != src) std::memcpy(out, src, GROUP);
        marks[w] = m;
    }
}

#if defined(__SSE2__)
void CopyAndMarkSse2(const uint8_t* src, uint8_t* out, uint32_t words, uint8_t jump, uint64_t* marks)
{
    const __m128i c = _mm_set1_epi8(char(0xE8)), keep = _mm_set1_epi8(char(OpcodeMask(jump)));
    for (uint32_t w = 0; w < words; w++, src += GROUP, out += GROUP) {
        uint64_t m = 0;
        for (uint32_t k = 0; k < GROUP; k += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), v);
            m |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, keep), c)))) << k;
        }
        marks[w] = m;
    }
}
#endif

#if defined(__x86_64__) || defined(__i386__)
#define ZOF_E8_AVX2 1
__attribute__((target("avx2"))) void CopyAndMarkAvx2(const uint8_t* src, uint8_t* out, uint32_t words, uint8_t jump,
                                                     uint64_t* marks)
{
    const __m256i c = _mm256_set1_epi8(char(0xE8)), keep = _mm256_set1_epi8(char(OpcodeMask(jump)));
    for (uint32_t w = 0; w < words; w++, src += GROUP, out += GROUP) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), b);
        const uint32_t ma = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(a, keep), c)));
        const uint32_t mb = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(b, keep), c)));
        marks[w] = uint64_t(ma) | uint64_t(mb) << 32;
    }
}
#endif

// The scan forms by number (0 bytes, 1 SSE2, 2 AVX2); null where this build or processor has
// none.
CopyAndMarkFn CopyAndMarkForm(uint32_t form)
{
    switch (form) {
    case 0:
        return CopyAndMarkBytes;
#if defined(__SSE2__)
    case 1:
        return CopyAndMarkSse2;
#endif
#if defined(ZOF_E8_AVX2)
    case 2:
        return HasAvx2() ? CopyAndMarkAvx2 : nullptr;
#endif
    default:
        return nullptr;
    }
}

CopyAndMarkFn WidestCopyAndMark()
{
    for (uint32_t form = 2; form > 0; form--)
        if (CopyAndMarkFn f = CopyAndMarkForm(form)) return f;
    return CopyAndMarkBytes;
}

// Copies src to out (they may be the same buffer) and undoes the calls on the way, a stretch
// at a time so the block is read once: the stretch is copied and its opcode bytes marked, then
// the calls among the marks are undone from src into out. Marks come from the bytes as they
// were, as the byte rule sees them (an opcode is never inside an earlier call's address). A
// call's address may reach past the stretch; the next stretch then starts behind it, so no
// copy overwrites an address already undone.
void UndoE8(const uint8_t* src, uint8_t* out, uint32_t n, uint32_t fileOffset, bool jumpsToo,
            CopyAndMarkFn copyAndMark)
{
    constexpr uint32_t STRETCH_WORDS = 64;
    uint64_t marks[STRETCH_WORDS];
    const uint8_t jump = jumpsToo ? 0xE9 : 0xE8;
    const uint32_t opcodeEnd = n > 4 ? n - 4 : 0;  // opcodes count only before this position
    uint32_t pos = 0;   // out[0 .. pos) is final and every position before it examined
    uint32_t next = 0;  // first position that may be an opcode (behind the last call's address)
    while (n - pos >= GROUP) {
        const uint32_t words = std::min((n - pos) / GROUP, STRETCH_WORDS);
        copyAndMark(src + pos, out + pos, words, jump, marks);
        for (uint32_t w = 0; w < words; w++) {
            for (uint64_t m = marks[w]; m != 0; m &= m - 1) {
                const uint32_t j = pos + w * GROUP + uint32_t(__builtin_ctzll(m));
                if (j < next) continue;  // part of an earlier call's address
                if (j >= opcodeEnd) break;
                UndoCall(src, out, j, fileOffset);
                next = j + 5;
            }
        }
        pos = std::max(pos + words * GROUP, next);
    }
    if (pos < n && out + pos != src + pos) std::memmove(out + pos, src + pos, n - pos);
    UndoE8InPlace(out, pos, n, fileOffset, jumpsToo);
}

void UndoArm(uint8_t* data, uint32_t n, uint32_t fileOffset)
{
    for (uint32_t i = 0; i + 3 < n; i += 4) {
        if (data[i + 3] != 0xEB) continue;  // BL with the "always" condition
        uint32_t v = uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16;
        v -= (fileOffset + i) / 4;
        data[i] = uint8_t(v);
        data[i + 1] = uint8_t(v >> 8);
        data[i + 2] = uint8_t(v >> 16);
    }
}

}  // namespace

bool ApplyFilterCopy(const StreamFilter& f, const uint8_t* data, uint32_t n, uint32_t fileOffset, uint8_t* out)
{
    switch (f.type) {
    case SF_DELTA:
        UndoDelta(data, n, f.channels, out);
        return true;
    case SF_E8:
    case SF_E8E9: {
        static const CopyAndMarkFn widest = WidestCopyAndMark();
        UndoE8(data, out, n, fileOffset, f.type == SF_E8E9, widest);
        return true;
    }
    case SF_ARM:
        if (out != data) std::memcpy(out, data, n);
        UndoArm(out, n, fileOffset);
        return true;
    default:
        return false;
    }
}

const uint8_t* ApplyFilter(const StreamFilter& f, uint8_t* data, uint32_t n, uint32_t fileOffset,
                           uint8_t* deltaOutput)
{
    uint8_t* out = f.type == SF_DELTA ? deltaOutput : data;
    return ApplyFilterCopy(f, data, n, fileOffset, out) ? out : nullptr;
}

bool ApplyCallFilterForm(uint32_t form, bool jumpsToo, const uint8_t* data, uint32_t n, uint32_t fileOffset,
                         uint8_t* out)
{
    const CopyAndMarkFn copyAndMark = CopyAndMarkForm(form);
    if (!copyAndMark) return false;
    UndoE8(data, out, n, fileOffset, jumpsToo, copyAndMark);
    return true;
}
