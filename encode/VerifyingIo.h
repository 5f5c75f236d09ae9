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
#include "encode/EntryStreams.h"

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

// The same check for an entry whose packed bytes wait in a spool and whose data is read again
// from its source, a window at a time.
class SpoolVerifyingIo : public PackedIo {
public:
    // The source must stand at the entry's first byte.
    void Start(DataSpool& packedSpool, EntrySource& data, uint64_t size)
    {
        spool = &packedSpool;
        source = &data;
        position = 0;
        expectedSize = size;
        produced = 0;
        equal = true;
        window.resize(WINDOW);
        windowFill = windowAt = 0;
    }
    int32_t ReadPacked(uint8_t* buffer, int32_t count) override
    {
        uint64_t left = spool->Size() - position;
        size_t n = static_cast<size_t>(std::min<uint64_t>(count > 0 ? uint64_t(count) : 0, left));
        if (n > 0 && !spool->ReadAt(position, buffer, n)) return -1;
        position += n;
        return static_cast<int32_t>(n);
    }
    void WriteUnpacked(const uint8_t* bytes, size_t count) override
    {
        produced += count;
        if (!equal) return;
        if (produced > expectedSize) {
            equal = false;
            return;
        }
        while (count != 0) {
            if (windowAt == windowFill) {
                size_t got = 0;
                if (!source->Read(window.data(), window.size(), &got) || got == 0) {
                    equal = false;
                    return;
                }
                windowFill = got;
                windowAt = 0;
            }
            size_t n = std::min(count, windowFill - windowAt);
            if (memcmp(bytes, window.data() + windowAt, n) != 0) {
                equal = false;
                return;
            }
            bytes += n;
            count -= n;
            windowAt += n;
        }
    }
    bool Matched() const { return equal && produced == expectedSize; }

private:
    static constexpr size_t WINDOW = 0x40000;
    DataSpool* spool = nullptr;
    EntrySource* source = nullptr;
    uint64_t position = 0;
    uint64_t expectedSize = 0;
    uint64_t produced = 0;
    bool equal = true;
    std::vector<uint8_t> window;
    size_t windowFill = 0, windowAt = 0;
};
