// The 2.9 decoder never crashes, never reads or writes outside a buffer, never hangs, and never
// passes on more output than the entry declares, whatever the packed bytes are: LZ blocks,
// PPMd blocks and filter records alike.
//
// Leading bytes pick the set-up: [0] window size (256 KiB or 512 KiB), [1] the declared size,
// [2] how many bytes each read delivers, [3] whether the rest is decoded a second time as a
// solid entry. The rest is the stream.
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
    decoder.SetWindowSize(MIN_WINDOW_SIZE << (windowChoice & 1), false);
    // Declared sizes from none to 4 MiB: a PPMd block can produce bytes from very little input,
    // so the declared size is what bounds the work per input.
    const int64_t declared = sizeChoice == 0xFF ? int64_t(4) << 20 : int64_t(sizeChoice) * 4099;
    decoder.expectedSize = declared;
    decoder.Run(29, false);
    if (int64_t(io.written) > declared) std::abort();
    if (solidChoice & 1) {
        io.Restart();
        decoder.Run(29, true);
        if (int64_t(io.written) > declared) std::abort();
    }
    return 0;
}
