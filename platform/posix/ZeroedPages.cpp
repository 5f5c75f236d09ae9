// Zeroed pages on POSIX: a private anonymous mapping.
#include "platform/ZeroedPages.h"

#include <cstdlib>
#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
// With AddressSanitizer on, the pages come from the heap through calloc rather than mmap.
#define ZOF_PAGES_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The same switch for compilers that report the sanitizer through __has_feature.
#define ZOF_PAGES_FROM_HEAP 1
#endif
#endif

void* AllocateZeroedPages(size_t size)
{
    // A zero size gives null in both builds without allocating.
    if (size == 0) return nullptr;
#ifdef ZOF_PAGES_FROM_HEAP
    return std::calloc(size, 1);
#else
    // The kernel zero-fills a fresh anonymous mapping.
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
#endif
}

void FreeZeroedPages(void* block, size_t size)
{
    if (block == nullptr) return;
#ifdef ZOF_PAGES_FROM_HEAP
    (void)size;
    std::free(block);
#else
    // size must equal the one given to AllocateZeroedPages, since munmap releases exactly that
    // range.
    munmap(block, size);
#endif
}
