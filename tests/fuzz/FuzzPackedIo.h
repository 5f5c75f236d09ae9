// The in-memory channel the decoder fuzz targets feed: packed bytes from the fuzz input in
// pieces of at most `chunk` bytes, unpacked bytes touched one by one and counted, and kept
// when a target compares two decodings of the same input.
#pragma once
#include "decode/PackedIo.h"
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

class FuzzIo : public PackedIo {
public:
    FuzzIo(const uint8_t* data, size_t size, size_t chunk) : data(data), size(size), chunk(chunk) {}
    int32_t ReadPacked(uint8_t* buffer, int32_t count) override
    {
        size_t n = std::min({size_t(count), size - pos, chunk});
        if (n > 0) std::memcpy(buffer, data + pos, n);
        pos += n;
        return int32_t(n);
    }
    void WriteUnpacked(const uint8_t* bytes, size_t count) override
    {
        // Touch every byte so an out-of-bounds source shows up at once.
        for (size_t i = 0; i < count; i++) checksum += bytes[i];
        written += count;
        if (keepOutput) output.insert(output.end(), bytes, bytes + count);
    }
    void Restart() { pos = 0; written = 0; }

    const uint8_t* data;
    size_t size;
    size_t chunk;
    size_t pos = 0;
    uint64_t written = 0;
    uint32_t checksum = 0;
    bool keepOutput = false;
    std::vector<uint8_t> output;
};
