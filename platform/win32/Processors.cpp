// Processors this process may run on, from its affinity mask.
#include "platform/WorkerPool.h"
#include "platform/win32/WinInclude.h"

uint32_t ProcessorCount()
{
    DWORD_PTR processMask = 0, systemMask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask)) return 1;
    uint32_t count = 0;
    for (; processMask != 0; processMask &= processMask - 1) count++;
    if (count == 0) return 1;
    return count > MAX_POOL_THREADS ? MAX_POOL_THREADS : count;
}
