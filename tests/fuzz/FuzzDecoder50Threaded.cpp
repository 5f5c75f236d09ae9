// The threaded 5.0 decoder gives exactly the single-thread decoder's result for any packed
// bytes: the same output, written size and status, also for a solid entry after it, and it
// never reads or writes outside a buffer.
//
// Leading bytes: [0] window size (256 KiB or 512 KiB) and the thread count (2..4), [1] the
// declared size, [2] how many bytes each read delivers, [3] whether the stream is decoded a
// second time as a solid entry. The rest is the stream. The seeds are multi-block streams of
// the project's writer, so mutations reach the hand-over of blocks to the workers.
#include "decode/Decoder.h"
#include "tests/fuzz/FuzzPackedIo.h"
#include "decode/PackedIo.h"
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Result {
    std::vector<uint8_t> output;
    int64_t written[2] = {};
    EngineStatus status[2] = {};
};

Result DecodeWith(uint32_t threads, const uint8_t* stream, size_t size, uint32_t window, int64_t declared,
                  size_t chunk, bool again)
{
    FuzzIo io(stream, size, chunk);
    io.keepOutput = true;
    Decoder decoder(io);
    decoder.SetThreadCount(threads);
    Result r;
    decoder.SetWindowSize(window, false);
    decoder.expectedSize = declared;
    r.status[0] = decoder.Run(50, false);
    r.written[0] = decoder.WrittenSize();
    if (again) {
        io.pos = 0;
        r.status[1] = decoder.Run(50, true);
        r.written[1] = decoder.WrittenSize();
    }
    r.output.swap(io.output);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    const uint8_t setup = data[0], sizeChoice = data[1], chunkChoice = data[2], again = data[3] & 1;
    const uint32_t window = MIN_WINDOW_SIZE << (setup & 1);
    const uint32_t threads = 2 + (setup >> 1) % 3;
    const int64_t declared = sizeChoice == 0xFF ? int64_t(4) << 20 : int64_t(sizeChoice) * 16411;
    const size_t chunk = chunkChoice == 0 ? SIZE_MAX : size_t(chunkChoice) * 97;
    Result single = DecodeWith(1, data + 4, size - 4, window, declared, chunk, again);
    Result threaded = DecodeWith(threads, data + 4, size - 4, window, declared, chunk, again);
    if (single.output != threaded.output) std::abort();
    for (int i = 0; i < 2; i++)
        if (single.written[i] != threaded.written[i] || single.status[i] != threaded.status[i]) std::abort();
    return 0;
}
