// An in-memory PackedIo for decoder tests: packed input from a byte vector, delivered in
// pieces of a chosen size, with an optional read failure; unpacked output collected in a
// vector together with the sizes of the individual writes.
#pragma once
#include "decode/PackedIo.h"
#include <algorithm>
#include <cstring>
#include <vector>

class MemoryPackedIo : public PackedIo {
public:
    explicit MemoryPackedIo(std::vector<uint8_t> packed = {}) : input(std::move(packed)) {}

    int32_t ReadPacked(uint8_t* buffer, int32_t count) override
    {
        readCalls++;
        if (failAt >= 0 && inputPos >= size_t(failAt)) return -1;
        size_t n = std::min({size_t(count), input.size() - inputPos, maxChunk});
        if (failAt >= 0) n = std::min(n, size_t(failAt) - inputPos);
        if (n > 0) std::memcpy(buffer, input.data() + inputPos, n);
        inputPos += n;
        return int32_t(n);
    }
    void WriteUnpacked(const uint8_t* bytes, size_t count) override
    {
        output.insert(output.end(), bytes, bytes + count);
        writeSizes.push_back(count);
    }
    // Starts the next entry of a solid run on new packed data; the output keeps growing.
    void NextInput(std::vector<uint8_t> packed)
    {
        input = std::move(packed);
        inputPos = 0;
    }

    std::vector<uint8_t> input;
    size_t inputPos = 0;
    size_t maxChunk = SIZE_MAX;  // most bytes one ReadPacked delivers
    long long failAt = -1;       // ReadPacked fails once this much input has been delivered
    size_t readCalls = 0;
    std::vector<uint8_t> output;
    std::vector<size_t> writeSizes;
};
