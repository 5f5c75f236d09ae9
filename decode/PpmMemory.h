// The PPMd sub-allocator (variant H): a text area growing up from the heap start, a unit area
// of 12-byte units above it handed out by 38 size classes, and the rare path that glues
// adjacent free blocks or borrows units from the end of the text area. Allocation order and
// failure points decide when the model restarts, so both coding directions must see exactly
// the same allocator.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t PPM_UNIT_SIZE = 12;
constexpr int PPM_CLASS_COUNT = 38;

class PpmMemory {
public:
    PpmMemory();
    ~PpmMemory() { Stop(); }
    PpmMemory(const PpmMemory&) = delete;
    PpmMemory& operator=(const PpmMemory&) = delete;

    // Keeps the heap when it already has this size, else replaces it; throws std::bad_alloc.
    void Start(uint32_t size);
    void Stop();
    bool HasHeap() const { return base != nullptr; }
    // Lays out the text and unit areas afresh (every model restart).
    void Init();

    uint32_t AllocContext();             // 0 = exhausted
    uint32_t AllocUnits(int units);      // 0 = exhausted
    uint32_t ExpandUnits(uint32_t oldPtr, int oldUnits);
    uint32_t ShrinkUnits(uint32_t oldPtr, int oldUnits, int newUnits);
    void FreeUnits(uint32_t ptr, int units);

    uint8_t* base = nullptr;  // heap start; offset 0 is never a valid structure
    uint32_t heapSize = 0;    // bytes requested
    uint32_t heapEnd = 0;     // offset of the last unit of the allocation
    uint32_t textPos = 0;
    uint32_t unitsStart = 0;
    uint32_t lowUnit = 0;
    uint32_t highUnit = 0;
    uint32_t textLimit = 0;
    int glueCount = 0;
    uint32_t freeLists[PPM_CLASS_COUNT] = {};
    uint8_t unitsOfClass[PPM_CLASS_COUNT] = {};
    uint8_t classOfUnits[128] = {};

private:
    void InsertNode(uint32_t p, int cls);
    uint32_t RemoveNode(int cls);
    void SplitBlock(uint32_t p, int oldClass, int newClass);
    void GlueFreeBlocks();
    uint32_t AllocUnitsRare(int cls);
};
