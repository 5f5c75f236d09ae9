// Zeroed pages on Windows: committed virtual memory, which the system supplies zero-filled.
#include "platform/ZeroedPages.h"

#include "platform/win32/WinInclude.h"

void* AllocateZeroedPages(size_t size)
{
    if (size == 0) return nullptr;
    return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void FreeZeroedPages(void* block, size_t size)
{
    (void)size;
    if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}
