// Memory helpers shared by every layer: wiping secrets so that no copy of a password, key or
// initialisation vector outlives its use.
#pragma once
#include <cstddef>

// Sets every byte of the block to zero in a way the compiler cannot drop as a dead store.
void WipeMemory(void* block, size_t size);
