// POSIX has no per-process memory encryption service, so secrets are held with the process pad;
// the cross-process form can only be obscured with the pad every process shares.
#include "platform/MemoryProtection.h"

void ObscureMemory(void* block, size_t size, bool crossProcess)
{
    if (crossProcess)
        XorWithSharedPad(block, size);
    else
        XorWithProcessPad(block, size);
}

void RevealMemory(void* block, size_t size, bool crossProcess)
{
    if (crossProcess)
        XorWithSharedPad(block, size);
    else
        XorWithProcessPad(block, size);
}

bool SystemMemoryProtection() { return false; }
