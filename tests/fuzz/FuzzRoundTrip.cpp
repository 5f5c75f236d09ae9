// Compressing any bytes and decoding the result gives the bytes back, with both compressors
// and their decoders, for every level, solid runs of two entries included. The writers check
// each entry this way and fall back to storing it; here a mismatch is a fault, never hidden.
//
// Byte [0] picks the compressor (bit 0: 2.9, else 5.0), the level (bits 1-3, 1..5), whether the
// two entries form a solid run (bit 4), the smallest or the next dictionary (bit 5) and, for 5.0,
// two compressor threads whose output must equal one thread's (bit 6). Byte [1]
// picks the filter (5.0: auto, none, delta, x86 calls, x86 calls and jumps, ARM; 2.9: auto, LZ
// only, PPMd only, delta, x86, RGB, audio, Itanium), byte [2] where the data splits into the two entries.
// The rest is the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "decode/Decoder.h"
#include "encode/Encoder29.h"
#include "encode/Encoder50.h"
#include "encode/VerifyingIo.h"

namespace {

// Inputs stay small enough that one run of both halves takes milliseconds.
constexpr size_t MAX_DATA = 1u << 18;

void CheckDecodes(Decoder& decoder, VerifyingIo& io, const std::vector<uint8_t>& packed,
                  const uint8_t* data, size_t size, int version, uint32_t window, bool solid)
{
    io.Start(packed, data, size);
    decoder.SetWindowSize(window, solid);
    decoder.expectedSize = static_cast<int64_t>(size);
    decoder.Run(version, solid);
    if (!io.Matched()) std::abort();
}

void RoundTrip50(uint8_t setup, uint8_t filter, const uint8_t* data, size_t first, size_t size)
{
    EncoderOptions options;
    options.level = 1 + ((setup >> 1) & 7) % 5;
    options.solid = (setup & 0x10) != 0;
    options.dictionarySize = ENCODER_MIN_DICTIONARY << ((setup >> 5) & 1);
    static const EncoderFilter filters[] = {ENCODER_FILTER_AUTO, ENCODER_FILTER_NONE, ENCODER_FILTER_DELTA,
                                            ENCODER_FILTER_E8,   ENCODER_FILTER_E8E9, ENCODER_FILTER_ARM};
    options.filter = filters[filter % 6];
    options.deltaChannels = 1 + (filter >> 3) % 32;
    Encoder50 encoder, single;
    if (encoder.Configure(options) != ENCODE_OK) std::abort();
    const bool threads = (setup & 0x40) != 0;
    EncoderOptions one = options;
    if (threads) {
        options.threads = 2;
        if (encoder.Configure(options) != ENCODE_OK || single.Configure(one) != ENCODE_OK) std::abort();
    }
    VerifyingIo io;
    Decoder decoder(io);
    const size_t starts[2] = {0, first}, ends[2] = {first, size};
    for (int part = 0; part < 2; part++) {
        MemorySink sink;
        const size_t length = ends[part] - starts[part];
        if (encoder.BeginEntry(sink, options.solid ? ENCODER_UNKNOWN_SIZE : length) != ENCODE_OK ||
            encoder.Write(data + starts[part], length) != ENCODE_OK || encoder.FinishEntry() != ENCODE_OK)
            std::abort();
        if (threads) {
            MemorySink alone;
            if (single.BeginEntry(alone, options.solid ? ENCODER_UNKNOWN_SIZE : length) != ENCODE_OK ||
                single.Write(data + starts[part], length) != ENCODE_OK || single.FinishEntry() != ENCODE_OK ||
                alone.bytes != sink.bytes)
                std::abort();
        }
        const bool solid = (encoder.CompressionInfo() & 0x40) != 0;
        CheckDecodes(decoder, io, sink.bytes, data + starts[part], length, 50,
                     encoder.EntryDictionarySize(), solid);
        if (!options.solid) {
            // A non-solid entry starts afresh, as the extractor's decoder does for it.
            if (encoder.Configure(options) != ENCODE_OK || (threads && single.Configure(one) != ENCODE_OK))
                std::abort();
        }
    }
}

void RoundTrip29(uint8_t setup, uint8_t filter, const uint8_t* data, size_t first, size_t size)
{
    Encoder29Options options;
    options.level = 1 + ((setup >> 1) & 7) % 5;
    options.dictionarySize = ENCODER29_MIN_DICTIONARY << ((setup >> 5) & 1);
    options.ppmMemoryMb = 1 + (filter >> 6);
    options.ppmOrder = 2 + (filter >> 3) % 8;
    switch (filter % 8) {
    case 1: options.method = METHOD29_LZ; break;
    case 2: options.method = METHOD29_PPM; break;
    case 3: options.filter = FILTER29_DELTA; options.channels = 1 + (filter >> 3) % 8; break;
    case 4: options.filter = FILTER29_E8E9; break;
    case 5: options.filter = FILTER29_RGB; options.rgbStride = 3 * (1 + (filter >> 3) % 8); break;
    case 6: options.filter = FILTER29_AUDIO; options.channels = 1 + (filter >> 3) % 4; break;
    case 7: options.filter = FILTER29_ITANIUM; break;
    default: break;
    }
    const bool solidRun = (setup & 0x10) != 0;
    Encoder29 encoder;
    if (encoder.Configure(options) != ENCODE_OK) std::abort();
    VerifyingIo io;
    Decoder decoder(io);
    const size_t starts[2] = {0, first}, ends[2] = {first, size};
    for (int part = 0; part < 2; part++) {
        const size_t length = ends[part] - starts[part];
        // The writer stores empty entries: nothing is encoded, nothing decoded.
        if (length == 0) continue;
        std::vector<uint8_t> packed;
        const bool continues = solidRun && part == 1 && first > 0;
        if (!continues && part == 1 && encoder.Configure(options) != ENCODE_OK) std::abort();
        if (encoder.EncodeEntry(data + starts[part], length, continues, packed) != ENCODE_OK) std::abort();
        CheckDecodes(decoder, io, packed, data + starts[part], length, 29, encoder.DictionarySize(),
                     continues);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3 || size - 3 > MAX_DATA) return 0;
    const uint8_t setup = data[0], filter = data[1], split = data[2];
    const uint8_t* bytes = data + 3;
    const size_t length = size - 3;
    const size_t first = length * split / 255;
    if (setup & 1)
        RoundTrip29(setup, filter, bytes, first, length);
    else
        RoundTrip50(setup, filter, bytes, first, length);
    return 0;
}
