// Large tables are committed pages (zeroed by the system when first touched); large pages
// would need a privilege an installer or archiver does not hold, so ordinary ones are used.
#include "platform/Memory.h"
#include "platform/win32/WinInclude.h"
#include <cstdlib>
#include <new>

namespace {
constexpr size_t MAPPED_FROM = size_t(1) << 21;
}

void* AllocateZeroedTable(size_t bytes)
{
    if (bytes < MAPPED_FROM) {
        void* table = std::calloc(bytes ? bytes : 1, 1);
        if (!table) throw std::bad_alloc();
        return table;
    }
    void* table = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!table) throw std::bad_alloc();
    return table;
}

void FreeZeroedTable(void* table, size_t bytes)
{
    if (!table) return;
    if (bytes < MAPPED_FROM) std::free(table);
    else VirtualFree(table, 0, MEM_RELEASE);
}
