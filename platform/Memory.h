// Memory helpers shared by every layer: wiping secrets so that no copy of a password, key or
// initialisation vector outlives its use.
#pragma once
#include <cstddef>

// Sets every byte of the block to zero in a way the compiler cannot drop as a dead store.
void WipeMemory(void* block, size_t size);

// A table of zeros taken straight from the system: its pages are cleared by the system when
// first touched, so nothing clears the table up front on one thread and untouched parts cost
// nothing. Where the system offers large pages on request they are asked for, since a table
// searched at random otherwise spends much of its time translating addresses. Small tables
// come from the ordinary heap. Throws std::bad_alloc when there is no room.
void* AllocateZeroedTable(size_t bytes);
void FreeZeroedTable(void* table, size_t bytes);
