// The fast 5.0 loop and the careful loop alone give the same output bytes and the same
// written count for every input, as a non-solid entry and as a solid continuation.
//
// Leading bytes pick the set-up: [0] window size (256 KiB or 512 KiB), [1] the declared size,
// [2] how many bytes each read delivers, [3] whether the rest is decoded a second time as a
// solid entry. The rest is the stream.
#include "crypto/CpuFeatures.h"
#include "decode/Decoder.h"
#include "tests/fuzz/FuzzPackedIo.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Result {
    std::vector<uint8_t> output;
    int64_t written[2] = {};
};

Result Decode(const uint8_t* data, size_t size, Decoder::FastLoop mode)
{
    const uint8_t windowChoice = data[0], sizeChoice = data[1], chunkChoice = data[2], solidChoice = data[3];
    FuzzIo io(data + 4, size - 4, chunkChoice == 0 ? SIZE_MAX : chunkChoice);
    io.keepOutput = true;
    Decoder decoder(io);
    decoder.SetFastLoopForTest(mode);
    decoder.SetWindowSize(MIN_WINDOW_SIZE << (windowChoice & 1), false);
    decoder.expectedSize = sizeChoice == 0xFF ? int64_t(4) << 20 : int64_t(sizeChoice) * 4099;
    Result r;
    decoder.Run(50, false);
    r.written[0] = decoder.WrittenSize();
    if (solidChoice & 1) {
        io.pos = 0;
        decoder.Run(50, true);
        r.written[1] = decoder.WrittenSize();
    }
    r.output = std::move(io.output);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    const Result careful = Decode(data, size, Decoder::FAST_OFF);
    for (Decoder::FastLoop mode : {Decoder::FAST_PLAIN, Decoder::FAST_BMI2}) {
        if (mode == Decoder::FAST_BMI2 && !HasBmi2()) continue;
        const Result fast = Decode(data, size, mode);
        if (fast.output != careful.output || fast.written[0] != careful.written[0] ||
            fast.written[1] != careful.written[1])
            std::abort();
    }
    return 0;
}
