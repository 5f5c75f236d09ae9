// The 5.0 decoder never crashes, never reads or writes outside a buffer, and never passes on
// more output than the entry declares, whatever the packed bytes are.
//
// Leading bytes pick the set-up: [0] window size and form (contiguous 256 KiB or 512 KiB, or,
// for one value in sixteen, a fragmented 16 MiB window), [1] the declared size, [2] how many bytes each read delivers,
// [3] whether the rest is decoded a second time as a solid entry. The rest is the stream.
#include "decode/Decoder.h"
#include "tests/fuzz/FuzzPackedIo.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    const uint8_t windowChoice = data[0], sizeChoice = data[1], chunkChoice = data[2], solidChoice = data[3];
    FuzzIo io(data + 4, size - 4, chunkChoice == 0 ? SIZE_MAX : chunkChoice);
    Decoder decoder(io);
    // Fragmented windows cost a 16 MiB allocation per input: kept rare so fuzzing stays fast.
    const bool fragmented = (windowChoice & 0x3C) == 0x3C;
    if (fragmented) decoder.SetAllocationLimitsForTest(1, 6u << 20);
    decoder.SetWindowSize(fragmented ? 16u << 20 : MIN_WINDOW_SIZE << (windowChoice & 1), false);
    // Declared sizes from none to 4 MiB; garbage can expand about 4 KiB per code, and larger
    // limits only make each input slower without reaching new code.
    const int64_t declared = sizeChoice == 0xFF ? int64_t(4) << 20 : int64_t(sizeChoice) * 4099;
    decoder.expectedSize = declared;
    decoder.Run(50, false);
    if (int64_t(io.written) > declared) std::abort();
    if (solidChoice & 1) {
        io.Restart();
        decoder.Run(50, true);
        if (int64_t(io.written) > declared) std::abort();
    }
    return 0;
}
