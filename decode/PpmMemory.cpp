// The PPMd sub-allocator. Free blocks are kept on one singly linked list per size class; a
// free block's first unit holds, while the block is on a list, the link at byte 4. Gluing
// rebuilds all lists: it stamps every free block (0xFFFF in its first 16 bits, which no live
// structure can hold: a context starts with a state count of at most 256, a state array with a
// symbol and a frequency below 255), merges each block with free blocks that follow it and
// cuts the results back into size classes.
#include "decode/PpmMemory.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr uint16_t FREE_STAMP = 0xFFFF;
// A glued block's unit count must stay below this (it is stored in 16 bits).
constexpr uint32_t GLUE_LIMIT = 0x10000;

uint16_t Load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, sizeof v); }
uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

}  // namespace

PpmMemory::PpmMemory()
{
    static const uint8_t UNITS[PPM_CLASS_COUNT] = {1,  2,  3,  4,  6,  8,  10, 12, 15, 18,  21,  24,  28,
                                                   32, 36, 40, 44, 48, 52, 56, 60, 64, 68, 72,  76,  80,
                                                   84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128};
    std::memcpy(unitsOfClass, UNITS, sizeof UNITS);
    int cls = 0;
    for (int k = 0; k < 128; k++) {
        if (unitsOfClass[cls] < k + 1) cls++;
        classOfUnits[k] = uint8_t(cls);
    }
}

void PpmMemory::Start(uint32_t size)
{
    if (base != nullptr && heapSize == size) return;
    Stop();
    size_t allocated = (size_t(size) / PPM_UNIT_SIZE + 2) * PPM_UNIT_SIZE;
    // Zero-filled so that even a model misled into reading unwritten bytes behaves the same
    // on every run.
    base = static_cast<uint8_t*>(std::calloc(allocated, 1));
    if (base == nullptr) throw std::bad_alloc();
    heapSize = size;
    heapEnd = uint32_t(allocated - PPM_UNIT_SIZE);
}

void PpmMemory::Stop()
{
    std::free(base);
    base = nullptr;
    heapSize = 0;
    heapEnd = 0;
}

void PpmMemory::Init()
{
    std::memset(freeLists, 0, sizeof freeLists);
    uint32_t units = 84 * (heapSize / 96);
    uint32_t text = heapSize - units;
    textPos = 0;
    textLimit = text;
    unitsStart = lowUnit = (text / PPM_UNIT_SIZE + 1) * PPM_UNIT_SIZE;
    highUnit = unitsStart + units;
    glueCount = 0;
}

void PpmMemory::InsertNode(uint32_t p, int cls)
{
    Store32(base + p + 4, freeLists[cls]);
    freeLists[cls] = p;
}

uint32_t PpmMemory::RemoveNode(int cls)
{
    uint32_t p = freeLists[cls];
    freeLists[cls] = Load32(base + p + 4);
    return p;
}

void PpmMemory::SplitBlock(uint32_t p, int oldClass, int newClass)
{
    int rest = unitsOfClass[oldClass] - unitsOfClass[newClass];
    p += unitsOfClass[newClass] * PPM_UNIT_SIZE;
    int cls = classOfUnits[rest - 1];
    if (unitsOfClass[cls] != rest) {
        int k = unitsOfClass[--cls];
        InsertNode(p + k * PPM_UNIT_SIZE, rest - k - 1);
    }
    InsertNode(p, cls);
}

// Glue list node, laid over a free block's first unit: stamp, unit count, next, previous.
void PpmMemory::GlueFreeBlocks()
{
    uint8_t* m = base;
    auto stamp = [m](uint32_t p) { return Load16(m + p); };
    auto nu = [m](uint32_t p) -> uint32_t { return Load16(m + p + 2); };
    auto next = [m](uint32_t p) { return Load32(m + p + 4); };
    auto prev = [m](uint32_t p) { return Load32(m + p + 8); };
    auto setNu = [m](uint32_t p, uint32_t v) { Store16(m + p + 2, uint16_t(v)); };
    auto setNext = [m](uint32_t p, uint32_t v) { Store32(m + p + 4, v); };
    auto setPrev = [m](uint32_t p, uint32_t v) { Store32(m + p + 8, v); };

    // The gap between the two allocation fronts is not a free block: its first unit gets a
    // stamp that stops merging there.
    if (lowUnit != highUnit) Store16(m + lowUnit, 0);

    // A circular list with a head node in the spare unit at heapEnd (never part of the areas);
    // blocks are put at its front in the order the free lists give them up.
    const uint32_t head = heapEnd;
    setNext(head, head);
    setPrev(head, head);
    Store16(m + head, 0);
    for (int i = 0; i < PPM_CLASS_COUNT; i++) {
        while (freeLists[i] != 0) {
            uint32_t p = RemoveNode(i);
            uint32_t first = next(head);
            setNext(p, first);
            setPrev(p, head);
            setPrev(first, p);
            setNext(head, p);
            Store16(m + p, FREE_STAMP);
            setNu(p, unitsOfClass[i]);
        }
    }

    for (uint32_t p = next(head); p != head; p = next(p)) {
        for (;;) {
            uint32_t p1 = p + nu(p) * PPM_UNIT_SIZE;
            if (p1 >= heapEnd || stamp(p1) != FREE_STAMP || nu(p) + nu(p1) >= GLUE_LIMIT) break;
            setNext(prev(p1), next(p1));
            setPrev(next(p1), prev(p1));
            setNu(p, nu(p) + nu(p1));
        }
    }

    while (next(head) != head) {
        uint32_t p = next(head);
        setNext(head, next(p));
        setPrev(next(p), head);
        uint32_t size = nu(p);
        for (; size > 128; size -= 128, p += 128 * PPM_UNIT_SIZE) InsertNode(p, PPM_CLASS_COUNT - 1);
        int cls = classOfUnits[size - 1];
        if (unitsOfClass[cls] != size) {
            int k = size - unitsOfClass[--cls];
            InsertNode(p + (size - k) * PPM_UNIT_SIZE, k - 1);
        }
        InsertNode(p, cls);
    }
}

uint32_t PpmMemory::AllocUnitsRare(int cls)
{
    if (glueCount == 0) {
        glueCount = 255;
        GlueFreeBlocks();
        if (freeLists[cls] != 0) return RemoveNode(cls);
    }
    int i = cls;
    do {
        if (++i == PPM_CLASS_COUNT) {
            glueCount--;
            uint32_t bytes = unitsOfClass[cls] * PPM_UNIT_SIZE;
            if (textLimit - textPos > bytes) {
                textLimit -= bytes;
                unitsStart -= bytes;
                return unitsStart;
            }
            return 0;
        }
    } while (freeLists[i] == 0);
    uint32_t p = RemoveNode(i);
    SplitBlock(p, i, cls);
    return p;
}

uint32_t PpmMemory::AllocContext()
{
    if (highUnit != lowUnit) return highUnit -= PPM_UNIT_SIZE;
    if (freeLists[0] != 0) return RemoveNode(0);
    return AllocUnitsRare(0);
}

uint32_t PpmMemory::AllocUnits(int units)
{
    int cls = classOfUnits[units - 1];
    if (freeLists[cls] != 0) return RemoveNode(cls);
    uint32_t p = lowUnit;
    uint32_t bytes = unitsOfClass[cls] * PPM_UNIT_SIZE;
    if (highUnit - lowUnit >= bytes) {
        lowUnit += bytes;
        return p;
    }
    return AllocUnitsRare(cls);
}

uint32_t PpmMemory::ExpandUnits(uint32_t oldPtr, int oldUnits)
{
    int i0 = classOfUnits[oldUnits - 1];
    int i1 = classOfUnits[oldUnits];
    if (i0 == i1) return oldPtr;
    uint32_t p = AllocUnits(oldUnits + 1);
    if (p != 0) {
        std::memmove(base + p, base + oldPtr, oldUnits * PPM_UNIT_SIZE);
        InsertNode(oldPtr, i0);
    }
    return p;
}

uint32_t PpmMemory::ShrinkUnits(uint32_t oldPtr, int oldUnits, int newUnits)
{
    int i0 = classOfUnits[oldUnits - 1];
    int i1 = classOfUnits[newUnits - 1];
    if (i0 == i1) return oldPtr;
    if (freeLists[i1] != 0) {
        uint32_t p = RemoveNode(i1);
        std::memmove(base + p, base + oldPtr, newUnits * PPM_UNIT_SIZE);
        InsertNode(oldPtr, i0);
        return p;
    }
    SplitBlock(oldPtr, i0, i1);
    return oldPtr;
}

void PpmMemory::FreeUnits(uint32_t ptr, int units) { InsertNode(ptr, classOfUnits[units - 1]); }
