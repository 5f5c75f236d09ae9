// Shared by the compressor's tests: deterministic sample data of the kinds the compressor
// must handle, and a round trip through the extractor's decoder held entirely in memory.
#pragma once
#include "decode/Decoder.h"
#include "decode/PackedIo.h"
#include "encode/Encoder50.h"
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Small linear congruential generator: the same bytes on every platform.
struct TestRandom {
    uint32_t state;
    explicit TestRandom(uint32_t seed) : state(seed) {}
    uint32_t Next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed)
{
    TestRandom r(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = static_cast<uint8_t>(r.Next());
    return v;
}

inline std::vector<uint8_t> TextBytes(size_t n, uint32_t seed)
{
    static const char* const WORDS[] = {"the ", "archive ", "of ", "entry ", "window ", "and ", "block ",
                                        "data\n", "a ", "distance ", "filter, ", "Huffman ", "to ", "length. "};
    TestRandom r(seed);
    std::vector<uint8_t> v;
    while (v.size() < n) {
        const char* w = WORDS[r.Next() % (sizeof WORDS / sizeof WORDS[0])];
        v.insert(v.end(), w, w + std::strlen(w));
    }
    v.resize(n);
    return v;
}

// Code-like bytes: short instruction-ish runs and calls (E8) / jumps (E9) whose relative
// targets point at a few dozen functions, as in real x86 code.
inline std::vector<uint8_t> X86Bytes(size_t n, uint32_t seed)
{
    TestRandom r(seed);
    std::vector<uint8_t> v;
    uint32_t functions[40];
    for (uint32_t& f : functions) f = r.Next() % (n ? uint32_t(n) : 1u);
    static const uint8_t OPS[][3] = {{0x48, 0x89, 0xE5}, {0x55, 0x53, 0x90}, {0x48, 0x8B, 0x45}, {0x31, 0xC0, 0xC3}};
    while (v.size() < n) {
        uint32_t k = r.Next() % 6;
        if (k < 4) {
            v.insert(v.end(), OPS[k], OPS[k] + 3);
        } else {
            v.push_back(k == 4 ? 0xE8 : 0xE9);
            uint32_t target = functions[r.Next() % 40];
            uint32_t rel = target - uint32_t(v.size() + 4);
            for (int b = 0; b < 4; b++) v.push_back(static_cast<uint8_t>(rel >> (8 * b)));
        }
    }
    v.resize(n);
    return v;
}

// ARM-like words: every fourth word a branch-with-link (top byte 0xEB) to a few targets.
inline std::vector<uint8_t> ArmBytes(size_t n, uint32_t seed)
{
    TestRandom r(seed);
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i + 3 < n; i += 4) {
        if (r.Next() % 4 == 0) {
            uint32_t target = (r.Next() % 16) * 1024;
            uint32_t rel = (target - uint32_t(i)) / 4;
            v[i] = uint8_t(rel), v[i + 1] = uint8_t(rel >> 8), v[i + 2] = uint8_t(rel >> 16), v[i + 3] = 0xEB;
        } else {
            uint32_t w = 0xE1A00000u | (r.Next() % 64);
            for (int b = 0; b < 4; b++) v[i + b] = uint8_t(w >> (8 * b));
        }
    }
    return v;
}

// Records of `channels` bytes, each channel a slowly drifting value.
inline std::vector<uint8_t> TableBytes(size_t n, unsigned channels, uint32_t seed)
{
    TestRandom r(seed);
    std::vector<uint8_t> v(n);
    std::vector<uint8_t> value(channels);
    for (unsigned c = 0; c < channels; c++) value[c] = static_cast<uint8_t>(r.Next());
    for (size_t i = 0; i < n; i++) {
        unsigned c = i % channels;
        value[c] = static_cast<uint8_t>(value[c] + (r.Next() % 5) - 2 + c);
        v[i] = value[c];
    }
    return v;
}

// The decoder's channel held in memory; reads are cut into small pieces so the decoder's
// refills and block bookkeeping run many times even on small inputs.
class MemoryIo : public PackedIo {
public:
    MemoryIo(const std::vector<uint8_t>& packedBytes, int32_t piece = 1000) : packed(packedBytes), readPiece(piece) {}
    int32_t ReadPacked(uint8_t* buffer, int32_t count) override
    {
        size_t n = std::min<size_t>({size_t(count), packed.size() - position, size_t(readPiece)});
        std::memcpy(buffer, packed.data() + position, n);
        position += n;
        return static_cast<int32_t>(n);
    }
    void WriteUnpacked(const uint8_t* bytes, size_t count) override { output.insert(output.end(), bytes, bytes + count); }
    void Next(const std::vector<uint8_t>& packedBytes)
    {
        packed = packedBytes;
        position = 0;
        output.clear();
    }
    std::vector<uint8_t> packed;
    size_t position = 0;
    int32_t readPiece;
    std::vector<uint8_t> output;
};

inline std::vector<uint8_t> DecodeEntry(const std::vector<uint8_t>& packed, uint32_t dictionary, size_t size)
{
    MemoryIo io(packed);
    Decoder decoder(io);
    decoder.SetWindowSize(dictionary, false);
    decoder.expectedSize = static_cast<int64_t>(size);
    decoder.Run(50, false);
    return io.output;
}

// First differing offset, for readable failures on large buffers.
inline std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++)
        if (a[i] != b[i]) return "first difference at " + std::to_string(i);
    if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    return "equal";
}
