// The wipe writes through a volatile pointer: the stores are observable behaviour, so they
// survive optimisation even when the block is freed right after.
#include "platform/Memory.h"

void WipeMemory(void* block, size_t size)
{
    volatile unsigned char* p = static_cast<volatile unsigned char*>(block);
    while (size-- != 0) *p++ = 0;
}
