// The inverse transforms of the delta, x86 and ARM filters.
#include "decode/StreamFilter.h"
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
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
// src and written to out.
inline void UndoCall(const uint8_t* src, uint8_t* out, uint32_t j, uint32_t fileOffset)
{
    uint32_t offset = (fileOffset + j + 1) % E8_ADDRESS_SPACE;
    uint32_t raw;
    raw = uint32_t(src[j + 1]) | uint32_t(src[j + 2]) << 8 | uint32_t(src[j + 3]) << 16 | uint32_t(src[j + 4]) << 24;
    int64_t a = int32_t(raw);
    if (a < 0 && a + int64_t(offset) >= 0) raw = uint32_t(a + E8_ADDRESS_SPACE);
    else if (a >= 0 && a < E8_ADDRESS_SPACE) raw = uint32_t(a - int64_t(offset));
    out[j + 1] = uint8_t(raw);
    out[j + 2] = uint8_t(raw >> 8);
    out[j + 3] = uint8_t(raw >> 16);
    out[j + 4] = uint8_t(raw >> 24);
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

// Copies src to out (they may be the same buffer) and undoes the calls on the way, so the
// block is read once. 16 bytes are copied and searched for opcodes at a time; a found call's
// address may reach past the group, and the next group then starts behind the address, so
// no group store overwrites an address already undone.
void UndoE8(const uint8_t* src, uint8_t* out, uint32_t n, uint32_t fileOffset, bool jumpsToo)
{
    uint32_t next = 0;    // first position still to be examined as an opcode
    uint32_t copied = 0;  // out[0 .. copied) is final, or is an address undone before it
#if defined(__SSE2__)
    const uint32_t opcodeEnd = n > 4 ? n - 4 : 0;  // opcodes count only before this position
    const __m128i call = _mm_set1_epi8(char(0xE8));
    const __m128i jump = _mm_set1_epi8(char(jumpsToo ? 0xE9 : 0xE8));
    while (copied + 16 <= n) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + copied));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + copied), v);
        uint32_t found = uint32_t(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, call), _mm_cmpeq_epi8(v, jump))));
        const uint32_t group = copied;
        copied += 16;
        for (; found != 0; found &= found - 1) {
            uint32_t j = group + uint32_t(__builtin_ctz(found));
            if (j < next) continue;  // part of an earlier call's address
            if (j >= opcodeEnd) break;
            UndoCall(src, out, j, fileOffset);
            next = j + 5;
        }
        if (next > copied) copied = next;
    }
    if (next < copied) next = copied;  // every position of the copied groups was examined
#endif
    if (copied < n && out + copied != src + copied) std::memmove(out + copied, src + copied, n - copied);
    UndoE8InPlace(out, next, n, fileOffset, jumpsToo);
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
    case SF_E8E9:
        UndoE8(data, out, n, fileOffset, f.type == SF_E8E9);
        return true;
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
