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
        return;
    }
    if (grow) {
        // Keep every old byte at the same distance behind unpackPos.
        uint32_t oldMask = windowMask;
        uint32_t newMask = size - 1;
        for (uint32_t k = 1; k <= windowSize; k++) fresh[(unpackPos - k) & newMask] = window[(unpackPos - k) & oldMask];
    }
    std::free(window);
    window = fresh;
    windowSize = size;
    windowMask = size - 1;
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
