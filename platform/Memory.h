// Memory helpers shared by every layer: wiping secrets so that no copy of a password, key or
// initialisation vector outlives its use, and large tables that start as zeros.
#pragma once
#include <cstddef>
#include <memory>

// Sets every byte of the block to zero in a way the compiler cannot drop as a dead store.
void WipeMemory(void* block, size_t size);

// A table of zeros taken straight from the system: its pages are cleared by the system when
// first touched, so nothing clears the table up front on one thread and untouched parts cost
// nothing. Where the system offers large pages on request they are asked for, since a table
// searched at random otherwise spends much of its time translating addresses. Small tables
// come from the ordinary heap. Throws std::bad_alloc when there is no room.
void* AllocateZeroedTable(size_t bytes);
void FreeZeroedTable(void* table, size_t bytes);

// An array of `count` zeros from AllocateZeroedTable, freed with it.
template <typename T>
class ZeroedArray {
public:
    void Reset(size_t count)
    {
        entries.reset();
        entries = std::unique_ptr<T, Free>(static_cast<T*>(AllocateZeroedTable(count * sizeof(T))),
                                           Free{count * sizeof(T)});
        size_ = count;
    }
    T* data() { return entries.get(); }
    const T* data() const { return entries.get(); }
    size_t size() const { return size_; }
    T& operator[](size_t i) { return entries.get()[i]; }
    const T& operator[](size_t i) const { return entries.get()[i]; }
    T* begin() { return entries.get(); }
    T* end() { return entries.get() + size_; }

private:
    struct Free {
        size_t bytes = 0;
        void operator()(T* p) const { FreeZeroedTable(p, bytes); }
    };
    std::unique_ptr<T, Free> entries;
    size_t size_ = 0;
};
