// The standard 2.9 filters never touch memory outside filter memory, whatever the registers
// and the block; and with parameters in range, a block the writer transformed comes back as
// it was (round trip equals input).
//
// Bytes: [0] filter kind, [1..4] register 0, [5..8] register 1, [9..12] the length register,
// [13..16] the file offset; the rest is the block.
#include "decode/Filters29.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Undoes the writer's transform of block with the decoder's filter; aborts on a difference.
void CheckRoundTrip(FilterKind29 kind, const std::vector<uint8_t>& block, uint32_t r0, uint32_t r1, uint32_t offset)
{
    const uint32_t n = uint32_t(block.size());
    std::vector<uint8_t> memory(FILTER_MEMORY_ALLOC_29, 0);
    uint32_t registers[FILTER_REGISTERS_29] = {r0, r1, 0, 0, n, 0, offset};
    switch (kind) {
    case FK29_E8:
    case FK29_E8E9:
        if (!ForwardX86Filter29(block.data(), n, offset, kind == FK29_E8E9, memory.data())) return;
        break;
    case FK29_ITANIUM: ForwardItaniumFilter29(block.data(), n, offset, memory.data()); break;
    case FK29_DELTA:
        if (r0 < 1 || r0 > 1024) return;
        ForwardDeltaFilter29(block.data(), n, r0, memory.data());
        break;
    case FK29_RGB:
        // The writer's rows are whole pixels: the decoder predicts from bytes of the same
        // channel it has already produced.
        if (r0 < 6 || (r0 - 3) % 3 != 0 || r0 - 3 > n || r1 > 2 || n < 3) return;
        ForwardRgbFilter29(block.data(), n, r0 - 3, r1, memory.data());
        break;
    case FK29_AUDIO:
        if (r0 < 1 || r0 > 128) return;
        ForwardAudioFilter29(block.data(), n, r0, memory.data());
        break;
    case FK29_NONE: return;
    }
    bool ok = RunStandardFilter29(kind, memory.data(), registers);
    uint32_t size = FilterOutputSize29(registers);
    uint32_t at = FilterOutputOffset29(kind, ok, size);
    if (!ok) return;  // lengths the filter refuses (x86 under 4 bytes, Itanium under 21)
    if (size != n || std::memcmp(memory.data() + at, block.data(), n) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 17) return 0;
    const FilterKind29 kind = FilterKind29(data[0] % 7);
    const uint32_t r0 = Get32(data + 1), r1 = Get32(data + 5), length = Get32(data + 9), offset = Get32(data + 13);
    const size_t blockSize = std::min<size_t>(size - 17, FILTER_MEMORY_29);
    std::vector<uint8_t> block(data + 17, data + 17 + blockSize);

    // Any registers on whatever memory holds: must stay inside it.
    std::vector<uint8_t> memory(FILTER_MEMORY_ALLOC_29, 0);
    std::copy(block.begin(), block.end(), memory.begin());
    uint32_t registers[FILTER_REGISTERS_29] = {r0, r1, 0, 0, length, 0, offset};
    bool ok = RunStandardFilter29(kind, memory.data(), registers);
    uint32_t outSize = FilterOutputSize29(registers);
    uint32_t at = FilterOutputOffset29(kind, ok, outSize);
    if (size_t(at) + outSize > FILTER_MEMORY_ALLOC_29) std::abort();

    // Small parameters from the same bytes for the round trip.
    const uint32_t small0 = kind == FK29_RGB ? 6 + 3 * (r0 % 64) : 1 + r0 % (kind == FK29_AUDIO ? 128 : 1024);
    const size_t half = std::min<size_t>(blockSize, MAX_SPLIT_BLOCK_29);
    const bool split = kind == FK29_DELTA || kind == FK29_RGB || kind == FK29_AUDIO;
    std::vector<uint8_t> trip(block.begin(), block.begin() + long(split ? half : blockSize));
    CheckRoundTrip(kind, trip, small0, r1 % 3, offset);
    return 0;
}
