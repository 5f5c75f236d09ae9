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
#include "encode/Encoder50.h"
#include "encode/EntryStreams.h"
#include "platform/Monitor.h"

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

// An entry's packed bytes on their way into the spool while the check reads them on another
// thread: the packing appends them and wakes the check, which waits for bytes it has not seen
// until the packing closes the entry. Every touch of the spool is under the lock, so a spool
// that moves to a file meanwhile is safe as well.
class LiveSpool : public PackedSink {
public:
    explicit LiveSpool(DataSpool& spool) : spool(spool) {}
    bool PutPacked(const uint8_t* data, size_t size) override
    {
        MonitorLock hold(monitor);
        const bool ok = spool.Append(data, size);
        monitor.WakeAll();
        return ok;
    }
    // No more bytes come: the entry is packed, or its packing has failed.
    void Close()
    {
        MonitorLock hold(monitor);
        closed = true;
        monitor.WakeAll();
    }
    // Up to `count` bytes from `offset`, waiting for them while the entry is open: 0 at its
    // end, -1 when the spool cannot be read.
    int32_t ReadAt(uint64_t offset, uint8_t* buffer, int32_t count)
    {
        MonitorLock hold(monitor);
        while (spool.Size() <= offset && !closed) monitor.Wait();
        const uint64_t left = spool.Size() > offset ? spool.Size() - offset : 0;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(count > 0 ? uint64_t(count) : 0, left));
        if (n > 0 && !spool.ReadAt(offset, buffer, n)) return -1;
        return static_cast<int32_t>(n);
    }

private:
    DataSpool& spool;
    Monitor monitor;
    bool closed = false;
};

// An entry's source read by the packing and by the check beside it, each from an offset of its
// own: a read first moves the source to the reader's offset, under the lock.
class SharedSource {
public:
    // The source must stand at the entry's first byte.
    explicit SharedSource(EntrySource& source) : source(source) {}

    class Reader : public EntrySource {
    public:
        explicit Reader(SharedSource& owner) : owner(owner) {}
        bool Read(uint8_t* buffer, size_t capacity, size_t* got) override
        {
            return owner.ReadFor(offset, buffer, capacity, got);
        }
        // Where the next read starts; the source itself moves then.
        bool SeekTo(uint64_t to) override
        {
            offset = to;
            return true;
        }

    private:
        SharedSource& owner;
        uint64_t offset = 0;
    };
    Reader packing{*this};
    Reader check{*this};

private:
    bool ReadFor(uint64_t& offset, uint8_t* buffer, size_t capacity, size_t* got)
    {
        MonitorLock hold(monitor);
        if (at != offset && !source.SeekTo(offset)) return false;
        at = UNKNOWN;
        if (!source.Read(buffer, capacity, got)) return false;
        offset += *got;
        at = offset;
        return true;
    }
    static constexpr uint64_t UNKNOWN = ~0ull;
    EntrySource& source;
    Monitor monitor;
    uint64_t at = 0;  // where the source stands
};

// The same check for an entry whose packed bytes wait in a spool and whose data is read again
// from its source, a window at a time.
class SpoolVerifyingIo : public PackedIo {
public:
    // The source must stand at the entry's first byte.
    void Start(DataSpool& packedSpool, EntrySource& data, uint64_t size)
    {
        Start(data, size);
        spool = &packedSpool;
    }
    // The check beside the packing: the packed bytes come from the live spool as they are made
    // and the entry's size is not known yet (see Matched).
    void Start(LiveSpool& packedSpool, EntrySource& data)
    {
        Start(data, ~0ull);
        live = &packedSpool;
    }
    int32_t ReadPacked(uint8_t* buffer, int32_t count) override
    {
        if (live) {
            const int32_t n = live->ReadAt(position, buffer, count);
            if (n > 0) position += uint64_t(n);
            return n;
        }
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
    bool Matched() const { return Matched(expectedSize); }
    // The check beside the packing learns the entry's size when the packing has read it all.
    bool Matched(uint64_t size) const { return equal && produced == size; }

private:
    void Start(EntrySource& data, uint64_t size)
    {
        spool = nullptr;
        live = nullptr;
        source = &data;
        position = 0;
        expectedSize = size;
        produced = 0;
        equal = true;
        window.resize(WINDOW);
        windowFill = windowAt = 0;
    }
    static constexpr size_t WINDOW = 0x40000;
    DataSpool* spool = nullptr;
    LiveSpool* live = nullptr;
    EntrySource* source = nullptr;
    uint64_t position = 0;
    uint64_t expectedSize = 0;
    uint64_t produced = 0;
    bool equal = true;
    std::vector<uint8_t> window;
    size_t windowFill = 0, windowAt = 0;
};
