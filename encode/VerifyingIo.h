// Packed input for a decoder that checks a writer's output: it feeds the packed bytes of one
// entry and compares what the decoder writes with the entry's original bytes. Both archive
// writers decode every compressed entry again this way before they write it.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decode/PackedIo.h"

// Feeds a packed entry to the verifying decoder and compares what comes out with the input.
class VerifyingIo : public PackedIo {
public:
    void Start(const std::vector<uint8_t>& packedBytes, const uint8_t* data, size_t size)
    {
        packed = &packedBytes;
        position = 0;
        expected = data;
        expectedSize = size;
        produced = 0;
        equal = true;
    }
    int32_t ReadPacked(uint8_t* buffer, int32_t count) override
    {
        size_t n = std::min(static_cast<size_t>(count > 0 ? count : 0), packed->size() - position);
        if (n > 0) memcpy(buffer, packed->data() + position, n);
        position += n;
        return static_cast<int32_t>(n);
    }
    void WriteUnpacked(const uint8_t* bytes, size_t count) override
    {
        if (produced + count > expectedSize || memcmp(bytes, expected + produced, count) != 0)
            equal = false;
        produced += count;
    }
    bool Matched() const { return equal && produced == expectedSize; }

private:
    const std::vector<uint8_t>* packed = nullptr;
    size_t position = 0;
    const uint8_t* expected = nullptr;
    size_t expectedSize = 0;
    size_t produced = 0;
    bool equal = true;
};
