// GrowBuffer: the growable array behind every dynamically sized block. A limit (maxLength) turns
// runaway growth driven by archive data into the memory error that ends the run (exit code 8)
// instead of exhausting the machine; wipeOnFree keeps secrets from being left behind: such a
// block is never reallocated in place, and every block it gives up is wiped first.
// Elements are plain bytes or wide characters (trivially copyable types only).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/ErrorState.h"
#include "platform/Memory.h"

// The text shown before the memory error when a limited buffer would grow past its limit.
extern const wchar_t* const GROW_LIMIT_TEXT;

template <typename T>
class GrowBuffer {
    static_assert(std::is_trivially_copyable<T>::value, "GrowBuffer holds plain elements");

public:
    explicit GrowBuffer(uint32_t maxLength = 0, bool wipeOnFree = false)
        : data(nullptr), length(0), capacity(0), maxLength(maxLength), wipeOnFree(wipeOnFree)
    {
    }
    ~GrowBuffer() { Reset(); }
    GrowBuffer(const GrowBuffer&) = delete;
    GrowBuffer& operator=(const GrowBuffer&) = delete;

    // Grows length by n elements (new elements are uninitialised); past maxLength, or when
    // memory runs out, ends the run with the memory error.
    void Add(uint32_t n)
    {
        uint64_t wanted = static_cast<uint64_t>(length) + n;
        if (maxLength != 0 && wanted > maxLength) {
            ShowText(GROW_LIMIT_TEXT, maxLength);
            ReportMemoryError();
        }
        if (wanted > UINT32_MAX || wanted > SIZE_MAX / sizeof(T)) ReportMemoryError();
        if (wanted <= capacity) {
            length = static_cast<uint32_t>(wanted);
            return;
        }
        uint64_t grown = static_cast<uint64_t>(capacity) + capacity / 4 + 32;
        uint64_t newCapacity = wanted > grown ? wanted : grown;
        if (newCapacity > UINT32_MAX) newCapacity = UINT32_MAX;
        if (newCapacity > SIZE_MAX / sizeof(T)) newCapacity = wanted;
        size_t bytes = static_cast<size_t>(newCapacity) * sizeof(T);
        T* block;
        if (wipeOnFree) {
            block = static_cast<T*>(std::malloc(bytes));
            if (block == nullptr) ReportMemoryError();
            if (data != nullptr) {
                std::memcpy(block, data, static_cast<size_t>(capacity) * sizeof(T));
                WipeMemory(data, static_cast<size_t>(capacity) * sizeof(T));
                std::free(data);
            }
        } else {
            block = static_cast<T*>(std::realloc(data, bytes));
            if (block == nullptr) ReportMemoryError();
        }
        data = block;
        capacity = static_cast<uint32_t>(newCapacity);
        length = static_cast<uint32_t>(wanted);
    }
    // Appends n elements copied from source.
    void Append(const T* source, uint32_t n)
    {
        uint32_t at = length;
        Add(n);
        if (n != 0) std::memcpy(data + at, source, static_cast<size_t>(n) * sizeof(T));
    }
    void Push(const T& item) { Append(&item, 1); }
    // Frees the block (wiped first when wipeOnFree); length and capacity become 0.
    void Reset()
    {
        if (data != nullptr) {
            if (wipeOnFree) WipeMemory(data, static_cast<size_t>(capacity) * sizeof(T));
            std::free(data);
        }
        data = nullptr;
        length = capacity = 0;
    }

    T* Data() { return data; }
    const T* Data() const { return data; }
    uint32_t Length() const { return length; }
    T& operator[](uint32_t i) { return data[i]; }
    const T& operator[](uint32_t i) const { return data[i]; }

private:
    T* data;
    uint32_t length;      // elements in use
    uint32_t capacity;    // elements allocated
    uint32_t maxLength;   // 0: no limit
    bool wipeOnFree;
};
