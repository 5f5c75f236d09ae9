// Large zero-filled blocks straight from the system, for the dictionary window.
#pragma once
#include <cstddef>

// A zero-filled block of size bytes taken from the system in whole pages, or null. The system
// hands out pages already zeroed, so nothing is written here, and a page is only touched once
// used: a large dictionary costs what is written into it, not its size. Release with
// FreeZeroedPages and the same size. Address-sanitised builds take the block from the heap
// instead, so reads and writes past its end are still caught.
void* AllocateZeroedPages(size_t size);
void FreeZeroedPages(void* block, size_t size);
