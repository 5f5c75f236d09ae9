// Large tables are private anonymous mappings (zero pages on first touch) marked for large
// pages where the kernel offers them only on request.
#include "platform/Memory.h"
#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace {
constexpr size_t MAPPED_FROM = size_t(1) << 21;  // one large page
}

void* AllocateZeroedTable(size_t bytes)
{
    if (bytes < MAPPED_FROM) {
        void* table = std::calloc(bytes ? bytes : 1, 1);
        if (!table) throw std::bad_alloc();
        return table;
    }
    void* table = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (table == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // Only a hint: a kernel without large pages keeps ordinary ones.
    madvise(table, bytes, MADV_HUGEPAGE);
#endif
    return table;
}

void FreeZeroedTable(void* table, size_t bytes)
{
    if (!table) return;
    if (bytes < MAPPED_FROM) std::free(table);
    else munmap(table, bytes);
}
