// Post-processing filters of the 5.0 algorithm: a filter record names a stretch of output
// (by window position and length) that the encoder transformed to compress better; write-out
// copies the stretch out of the window, undoes the transform here and sends the result on.
// The transforms are pure functions of the block and its offset in the entry's output.
#pragma once
#include <cstdint>

enum StreamFilterType : uint8_t {
    SF_DELTA = 0,  // bytes stored as differences, one channel after another
    SF_E8 = 1,     // x86 relative call targets made absolute
    SF_E8E9 = 2,   // the same for calls and jumps
    SF_ARM = 3,    // ARM branch-with-link targets made absolute
    // 4..7 are valid codes without a transform: such a block is counted but not written.
    SF_DONE = 8,   // applied during a write-out, to be dropped from the list
};

// Blocks longer than this are read as length 0 and never applied; it also bounds the copy
// buffers of write-out.
constexpr uint32_t MAX_FILTER_BLOCK = 0x400000;
// The delta filter's channel count is sent in 5 bits as count - 1.
constexpr uint32_t MAX_DELTA_CHANNELS = 32;
// The most records pending at once before a write-out is forced (and, failing that, the list
// is dropped).
constexpr uint32_t MAX_PENDING_FILTERS = 8192;

struct StreamFilter {
    uint8_t type = SF_DELTA;
    uint32_t blockStart = 0;   // offset from the output position when read; a window position once added
    uint32_t blockLength = 0;
    uint8_t channels = 0;      // delta only: 1..32
    bool waitsForNextWindow = false;  // starts behind the flushed position: belongs to the next pass
};

// Undoes filter f on the n bytes of data, which sit at fileOffset (the low 32 bits of their
// position in the entry's output). Returns the output: data itself (changed in place),
// deltaOutput (n bytes, filled), or null for a type without a transform.
const uint8_t* ApplyFilter(const StreamFilter& f, uint8_t* data, uint32_t n, uint32_t fileOffset,
                           uint8_t* deltaOutput);
// The same with the result in out (n bytes), reading data only, so a block can go from the
// window to out in one pass. data and out may be the same buffer except for SF_DELTA. False
// for a type without a transform (out is then untouched).
bool ApplyFilterCopy(const StreamFilter& f, const uint8_t* data, uint32_t n, uint32_t fileOffset, uint8_t* out);
// The call filters (SF_E8, SF_E8E9) find opcode bytes with the widest vector form the
// processor has. For comparing the forms: undoes the filter with form `form` (0 bytes, 1 SSE2,
// 2 AVX2); false, with out untouched, where this build or processor lacks it.
bool ApplyCallFilterForm(uint32_t form, bool jumpsToo, const uint8_t* data, uint32_t n, uint32_t fileOffset,
                         uint8_t* out);
