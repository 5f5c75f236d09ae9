// The narrow channel between a decoder and the rest of the engine: packed bytes come in through
// ReadPacked, unpacked bytes leave through WriteUnpacked. The engine's PackedStream implements it
// (decryption, volume changes, digests and progress live there); tests implement it in memory, so
// the decoders can be exercised without an archive.
#pragma once
#include <cstddef>
#include <cstdint>

class PackedIo {
public:
    virtual ~PackedIo() = default;

    // Copies up to count packed bytes of the current entry into buffer. Returns the number
    // delivered; 0 means the entry's packed data has ended, -1 that reading failed. A short
    // count is not an error: the decoder asks again until it has what it wants or gets 0.
    virtual int32_t ReadPacked(uint8_t* buffer, int32_t count) = 0;

    // Takes count unpacked bytes in output order. The decoder has already cut the data to the
    // entry's declared size, so an implementation never needs to clip.
    virtual void WriteUnpacked(const uint8_t* bytes, size_t count) = 0;
};
