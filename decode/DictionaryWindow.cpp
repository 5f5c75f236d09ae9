// Sizing, growth and fragmentation of the dictionary window, and the match copy.
#include "decode/DictionaryWindow.h"
#include <cstdlib>
#include <cstring>
#include <new>

// Zero-filled: large blocks come from the system already zeroed, so they are not written
// twice (a fresh window's pages are touched only as output reaches them).
uint8_t* DictionaryWindow::Allocate(uint32_t size, uint32_t limit)
{
    if (limit != 0 && size > limit) return nullptr;
    return static_cast<uint8_t*>(std::calloc(size, 1));
}

void DictionaryWindow::Free()
{
    std::free(window);
    window = nullptr;
    for (Fragment& f : fragments) {
        std::free(f.memory);
        f = Fragment();
    }
    fragmented = false;
    windowSize = 0;
    windowMask = 0;
}

void DictionaryWindow::Resize(uint32_t size, bool grow, uint32_t unpackPos)
{
    if (size < MIN_WINDOW_SIZE) size = MIN_WINDOW_SIZE;
    if (size <= windowSize) return;  // the window never shrinks
    grow = grow && windowSize != 0;
    // Copying a fragmented window into a larger one would need both at once, and a window
    // that had to be split is unlikely to find more room.
    if (grow && fragmented) throw std::bad_alloc();

    uint8_t* fresh = fragmented ? nullptr : Allocate(size, contiguousLimit);
    if (fresh == nullptr) {
        if (grow || size < FRAGMENT_THRESHOLD) throw std::bad_alloc();
        Free();
        BuildFragments(size);
        windowSize = size;
        windowMask = size - 1;
        headEnd = 0;
        tailStart = size;
        return;
    }
    if (grow) {
        // Every old byte keeps its distance behind unpackPos: offsets below it stay where
        // they are, the ones above move up by the growth. Only written stretches are copied.
        uint32_t oldSize = windowSize;
        uint32_t pos = unpackPos & windowMask;
        uint32_t shift = size - oldSize;
        uint32_t head = headEnd < pos ? headEnd : pos;
        CopyStretch(fresh, 0, 0, head);
        if (headEnd > pos) CopyStretch(fresh, pos + shift, pos, headEnd - pos);
        if (headEnd < tailStart) CopyStretch(fresh, tailStart + shift, tailStart, oldSize - tailStart);
        // [pos, pos + shift) is fresh zeros; the moved stretches lie above it. The bytes
        // between them (never written) are zero too, so counting them as written is harmless.
        uint32_t newTail = headEnd > pos ? pos + shift : tailStart + shift;
        headEnd = pos;
        tailStart = newTail;
    } else {
        headEnd = 0;
        tailStart = size;
    }
    std::free(window);
    window = fresh;
    windowSize = size;
    windowMask = size - 1;
}

void DictionaryWindow::CopyStretch(uint8_t* fresh, uint32_t to, uint32_t from, uint32_t n)
{
    if (n == 0) return;
    std::memcpy(fresh + to, window + from, n);
    growthCopied += n;
}

void DictionaryWindow::NoteWritten(uint32_t start, uint64_t count)
{
    if (count == 0 || headEnd == windowSize) return;
    uint64_t end = uint64_t(start) + count;
    // Writing starts at offset 0 or where it stopped last, both inside the head; anything
    // else (or going round the end) is taken as the whole window.
    if (start > headEnd || end >= tailStart) {
        headEnd = windowSize;
        return;
    }
    if (end > headEnd) headEnd = uint32_t(end);
}

void DictionaryWindow::BuildFragments(uint32_t size)
{
    uint32_t total = 0;
    for (uint32_t i = 0; total < size; i++) {
        if (i == MAX_FRAGMENTS) {
            Free();
            throw std::bad_alloc();
        }
        uint32_t want = size - total;
        uint32_t minimum = want / (MAX_FRAGMENTS - i);
        if (minimum < MIN_FRAGMENT_SIZE) minimum = MIN_FRAGMENT_SIZE;
        // The whole remainder is always tried once (a last piece may be small). After that,
        // ask for less and less, by 1/32 each time, but never for pieces below the minimum:
        // many small pieces would make every byte lookup walk a long table.
        uint8_t* piece = Allocate(want, pieceLimit);
        while (piece == nullptr) {
            want -= want / 32;
            if (want < minimum) break;
            piece = Allocate(want, pieceLimit);
        }
        if (piece == nullptr) {
            Free();
            throw std::bad_alloc();
        }
        total += want;
        fragments[i].memory = piece;
        fragments[i].endOffset = total;
    }
    fragmented = true;
}

uint32_t DictionaryWindow::ContiguousLength(uint32_t pos, uint32_t want) const
{
    if (!fragmented) return want;
    uint32_t i = 0;
    while (fragments[i].endOffset <= pos) i++;
    uint32_t left = fragments[i].endOffset - pos;
    return want < left ? want : left;
}

// Copies that may wrap around the window end or cross pieces: one byte at a time.
uint32_t DictionaryWindow::CopyMatchWrapped(uint32_t pos, uint32_t length, uint32_t distance)
{
    if (!fragmented) {
        // Mostly neither the source nor the copy crosses the window's end: a source behind pos
        // is the usual forward copy; one ahead of it (a distance beyond pos, the source lying
        // at the window's end) holds only bytes this copy does not write before reading them,
        // which is what memmove does.
        const uint32_t from = (pos - distance) & windowMask;
        if (length <= windowSize && from <= windowSize - length && pos <= windowSize - length) {
            if (from < pos) CopyForward(window + pos, window + from, length, pos - from);
            else std::memmove(window + pos, window + from, length);
            return (pos + length) & windowMask;
        }
        for (uint32_t i = 0; i < length; i++) {
            window[pos] = window[(pos - distance) & windowMask];
            pos = (pos + 1) & windowMask;
        }
        return pos;
    }
    for (uint32_t i = 0; i < length; i++) {
        ByteAt(pos) = ByteAt((pos - distance) & windowMask);
        pos = (pos + 1) & windowMask;
    }
    return pos;
}

void DictionaryWindow::CopyOut(uint8_t* destination, uint32_t pos, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++) destination[i] = ByteAt((pos + i) & windowMask);
}
