// The inverse transforms of the delta, x86 and ARM filters.
#include "decode/StreamFilter.h"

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

void UndoE8(uint8_t* data, uint32_t n, uint32_t fileOffset, bool jumpsToo)
{
    for (uint32_t i = 0; i + 4 < n;) {
        uint8_t b = data[i++];
        if (b != 0xE8 && !(jumpsToo && b == 0xE9)) continue;
        uint32_t offset = (fileOffset + i) % E8_ADDRESS_SPACE;
        uint32_t raw = uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16 |
                       uint32_t(data[i + 3]) << 24;
        int64_t a = int32_t(raw);
        bool change = true;
        if (a < 0 && a + int64_t(offset) >= 0) raw = uint32_t(a + E8_ADDRESS_SPACE);
        else if (a >= 0 && a < E8_ADDRESS_SPACE) raw = uint32_t(a - int64_t(offset));
        else change = false;
        if (change) {
            data[i] = uint8_t(raw);
            data[i + 1] = uint8_t(raw >> 8);
            data[i + 2] = uint8_t(raw >> 16);
            data[i + 3] = uint8_t(raw >> 24);
        }
        // The address bytes are never taken for opcodes, changed or not.
        i += 4;
    }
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

const uint8_t* ApplyFilter(const StreamFilter& f, uint8_t* data, uint32_t n, uint32_t fileOffset,
                           uint8_t* deltaOutput)
{
    switch (f.type) {
    case SF_DELTA:
        UndoDelta(data, n, f.channels, deltaOutput);
        return deltaOutput;
    case SF_E8:
    case SF_E8E9:
        UndoE8(data, n, fileOffset, f.type == SF_E8E9);
        return data;
    case SF_ARM:
        UndoArm(data, n, fileOffset);
        return data;
    default:
        return nullptr;
    }
}
