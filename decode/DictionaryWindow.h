// The circular dictionary window the LZ decoders write into. It is one contiguous block
// normally; a large window that cannot be had in one piece is built from up to 32 separately
// allocated pieces and addressed through their running end offsets. The window only grows,
// starts zero-filled, and every position is taken modulo its power-of-two size.
//
// Allocation failures throw std::bad_alloc, which the run reports as out of memory. Positions
// (unpackPos and friends), write-out and size limits belong to the Decoder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// The longest 5.0 match (4097 plus three distance increments). Copies that start this far
// from the window end cannot wrap, which is what lets them skip the masking.
constexpr uint32_t MAX_MATCH_LENGTH = 4100;
constexpr uint32_t MIN_WINDOW_SIZE = 0x40000;           // 256 KiB
constexpr uint32_t MAX_WINDOW_SIZE = 0x80000000u;       // the largest power of two in 32 bits
constexpr uint32_t FRAGMENT_THRESHOLD = 0x1000000;      // only windows this large may split
constexpr uint32_t MAX_FRAGMENTS = 32;
constexpr uint32_t MIN_FRAGMENT_SIZE = 0x400000;        // 4 MiB

// Copies length bytes from src = dst - distance forward, with the result of a byte-by-byte
// copy (an overlapping source repeats its last distance bytes). Words of C bytes move only when
// a word never reads bytes the same word writes (distance >= C); the last word is re-copied
// ending exactly at the match end, so nothing past it is touched: the older data just ahead
// may still be read by a match of nearly the window's size.
template <uint32_t C> inline void CopyWords(uint8_t* dst, const uint8_t* src, uint32_t length)
{
    uint32_t i = 0;
    for (; i + C <= length; i += C) std::memcpy(dst + i, src + i, C);
    if (i < length) std::memcpy(dst + length - C, src + length - C, C);
}
// A copy of 2..16 bytes from a source that ends at or before dst: the head and the tail word
// are both loaded before either is stored, and together they cover every length in between.
template <uint32_t C> inline void CopyHeadTail(uint8_t* dst, const uint8_t* src, uint32_t length)
{
    uint8_t head[C], tail[C];
    std::memcpy(head, src, C);
    std::memcpy(tail, src + length - C, C);
    std::memcpy(dst, head, C);
    std::memcpy(dst + length - C, tail, C);
}
inline void CopyForward(uint8_t* dst, const uint8_t* src, uint32_t length, uint32_t distance)
{
    // Short matches are the most frequent; when the source does not overlap the destination
    // one pair of word moves settles them without a loop.
    if (length <= 16 && distance >= length) {
        if (length >= 8) CopyHeadTail<8>(dst, src, length);
        else if (length >= 4) CopyHeadTail<4>(dst, src, length);
        else if (length >= 2) CopyHeadTail<2>(dst, src, length);
        else if (length == 1) dst[0] = src[0];
        return;
    }
    if (distance >= 16 && length >= 16) {
        CopyWords<16>(dst, src, length);
    } else if (distance >= 8 && length >= 8) {
        CopyWords<8>(dst, src, length);
    } else if (distance >= 4 && length >= 4) {
        CopyWords<4>(dst, src, length);
    } else if (distance == 1) {
        std::memset(dst, src[0], length);
    } else {
        for (uint32_t i = 0; i < length; i++) dst[i] = src[i];
    }
}

class DictionaryWindow {
public:
    DictionaryWindow() = default;
    ~DictionaryWindow() { Free(); }
    DictionaryWindow(const DictionaryWindow&) = delete;
    DictionaryWindow& operator=(const DictionaryWindow&) = delete;

    // Makes the window at least size bytes (rounded up to a power of two, at least 256 KiB).
    // With grow (a solid run that already has a window) the bytes behind unpackPos keep their
    // distances. Throws std::bad_alloc on failure; a fragmented window cannot grow.
    // Growing copies only what was written (NoteWritten), in whole stretches: a run that steps
    // its dictionary up entry by entry costs the output it made, not the sizes it announced,
    // and the untouched part of a large new window never gets a page.
    void Resize(uint32_t size, bool grow, uint32_t unpackPos);
    // Records that count bytes were written from window offset start on (circularly). What
    // was never written reads as zero in the old window and in the new one alike, so growth
    // may leave it behind.
    void NoteWritten(uint32_t start, uint64_t count);
    // Test hook: bytes moved by growth over the window's life.
    uint64_t GrowthCopiedBytes() const { return growthCopied; }

    uint8_t& ByteAt(uint32_t pos)
    {
        if (!fragmented) return window[pos];
        uint32_t i = 0;
        while (fragments[i].endOffset <= pos) i++;
        uint32_t start = i == 0 ? 0 : fragments[i - 1].endOffset;
        return fragments[i].memory[pos - start];
    }
    // Bytes from pos to the end of the piece holding it, at most want. The whole request on
    // a contiguous window.
    uint32_t ContiguousLength(uint32_t pos, uint32_t want) const;
    // The LZ copy at pos; returns the new position (not yet wrapped when the copy took the
    // direct path). Byte-for-byte equal to copying one byte at a time from (pos - distance),
    // so overlapping copies repeat the last distance bytes.
    uint32_t CopyMatch(uint32_t pos, uint32_t length, uint32_t distance)
    {
        // A distance beyond pos wraps to a source ahead of it, which the word copy must not
        // read: the wrapped copy takes it.
        uint32_t from = pos - distance;
        if (fragmented || distance > pos || length > MAX_MATCH_LENGTH || from >= windowSize - MAX_MATCH_LENGTH ||
            pos >= windowSize - MAX_MATCH_LENGTH)
            return CopyMatchWrapped(pos, length, distance);
        CopyForward(window + pos, window + from, length, distance);
        return pos + length;
    }
    // Copies n window bytes from pos (circularly) into destination.
    void CopyOut(uint8_t* destination, uint32_t pos, uint32_t n);

    // Test hook: allocations above these sizes fail as if memory were short, so the
    // fragmented form and its failure paths run on any machine. 0 means no limit.
    void SetAllocationLimits(uint32_t contiguous, uint32_t piece)
    {
        contiguousLimit = contiguous;
        pieceLimit = piece;
    }

    struct Fragment {
        uint8_t* memory = nullptr;
        uint32_t endOffset = 0;  // window offset just past this piece (running total)
    };

    uint8_t* window = nullptr;  // the contiguous window; null when fragmented or not yet made
    uint32_t windowSize = 0;    // power of two; 0 before the first sizing
    uint32_t windowMask = 0;
    bool fragmented = false;
    Fragment fragments[MAX_FRAGMENTS];

private:
    void Free();
    uint32_t CopyMatchWrapped(uint32_t pos, uint32_t length, uint32_t distance);
    void BuildFragments(uint32_t size);
    void CopyStretch(uint8_t* fresh, uint32_t to, uint32_t from, uint32_t n);
    uint8_t* Allocate(uint32_t size, uint32_t limit);

    uint32_t contiguousLimit = 0;
    uint32_t pieceLimit = 0;
    // The written part of the window is [0, headEnd) and [tailStart, windowSize), a superset
    // of every offset ever written (gaps may be counted as written, never the reverse).
    // headEnd == windowSize once writing has gone round. Set by NoteWritten and Resize.
    uint32_t headEnd = 0;
    uint32_t tailStart = 0;
    uint64_t growthCopied = 0;
};
