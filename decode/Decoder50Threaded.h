// The threaded form of the 5.0 decoder. Worker threads decode the symbols of blocks ahead of
// the window into lists of items (literal runs, matches, filter records) while the driving
// thread keeps decoding too: the window work, the filters and the output stay on it, in block
// order.
//
// The single-thread loop (Decoder::Run50) still drives every entry. Packed data reaches it
// through a read-ahead buffer of up to READ_AHEAD bytes that this object fills from the stream; the
// workers read the blocks ahead from the same buffer. Blocks go out in batches: the loop
// decodes the first block of a batch itself, straight into the window, while the workers turn
// the blocks behind it into items. When the loop reaches the first of those, it takes the
// finished batch, hands the workers the next one (again one block for itself, the rest for
// them) and replays the finished items into the window, symbol by symbol with the loop's own
// checks (write-outs, the declared size); the loop goes on from where a worker stopped. So on
// two processors one thread decodes while the other replays, and neither waits for long.
// Anything unexpected -- a damaged header, a block that is not where its predecessor says, a
// block larger than LARGE_BLOCK, the last bytes of the input -- is left to the loop itself, so
// the output, the state carried into the next solid entry and the point where a damaged stream
// stops are those of the single-thread form, byte for byte.
//
// A block without tables decodes with the tables of the block before it in the stream, as in
// the single-thread form: a worker's block takes them from the block before it in the batch,
// or from a copy, made when the batch is handed out, of those in force ahead of the batch;
// a block decoded ahead is only replayed right after that block, so the two always agree.
#pragma once
#include "decode/Decoder.h"
#include "decode/PackedIo.h"
#include "platform/WorkerPool.h"
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// Packed bytes read ahead of the decoder at most, in multiples of 16 (cipher blocks).
constexpr uint32_t READ_AHEAD = 0x400000;
// Blocks larger than this are decoded straight into the window by the driving thread.
constexpr int32_t LARGE_BLOCK = 0x20000;

// Kinds of decoded items.
enum ItemKind : uint8_t {
    ITEM_LITERALS,      // length literals, next in the slot's literal bytes
    ITEM_MATCH,         // length at distance value (length increases applied)
    ITEM_REPEAT_LAST,   // the last match again
    ITEM_OLD_DISTANCE,  // ... to ITEM_OLD_DISTANCE + 3: length at that recent distance number
    ITEM_FILTER = ITEM_OLD_DISTANCE + 4,  // channels length, block start value; the next item ...
    ITEM_FILTER_LENGTH, // ... holds the block length, and the filter type in extra
};

// One decoded symbol, or a run of literals (their bytes are kept apart, in order).
struct DecodedItem {
    uint32_t value;   // distance; filter block start or length
    uint16_t length;  // match length; literal count; filter channels
    uint8_t kind;
    uint8_t extra;    // filter type
};

// The fast loop's item form (Decoder50Fast.cpp): decodes whole steps from bitPos on while they
// start below inLimit and the arrays have room, appending items and literal bytes (literal
// runs closed at the end). Returns the new bit position; stops before a filter record.
size_t DecodeItemsFast(const FastTables50& fast, const HuffmanTable* tables, const uint8_t* buffer, size_t bitPos,
                       const uint8_t* inLimit, DecodedItem*& item, DecodedItem* itemEnd, uint8_t*& literal,
                       uint8_t* literalEnd);

// A growable array whose elements start uninitialised: every element is written before it is
// read, and pages the decoding never reaches are never touched (no clearing pass, no faults).
template <class T>
struct GrowingArray {
    std::unique_ptr<T[]> data;
    size_t size = 0;
    // Room for n elements, the first `keep` kept.
    void Resize(size_t n, size_t keep)
    {
        std::unique_ptr<T[]> fresh(new T[n]);
        if (keep > 0) std::memcpy(fresh.get(), data.get(), keep * sizeof(T));
        data = std::move(fresh);
        size = n;
    }
};

class ThreadedDecode50 : public PackedIo {
public:
    ThreadedDecode50(Decoder& owner, uint32_t threads);
    ~ThreadedDecode50() override;
    ThreadedDecode50(const ThreadedDecode50&) = delete;
    ThreadedDecode50& operator=(const ThreadedDecode50&) = delete;

    uint32_t Threads() const { return threads; }
    uint64_t BlocksDecodedAhead() const { return blocksAhead; }

    // Decodes one 5.0 entry through the owner's loop.
    void Run(bool solid);
    // The owner's loop is at a block header (see the file comment).
    bool NextBlock();

    // The owner's refills read here: the read-ahead buffer, topped up from the stream.
    int32_t ReadPacked(uint8_t* buffer, int32_t count) override;
    void WriteUnpacked(const uint8_t* bytes, size_t count) override;

    struct Slot {
        uint64_t headerAt = 0;     // stream offset of the block header
        BlockHeader header;
        std::unique_ptr<HuffmanTable[]> ownTables;
        const HuffmanTable* tables = nullptr;  // its own, or those in force before it
        std::unique_ptr<FastTables50> fast;    // the fast loop's form of `tables`
        size_t startBit = 0;       // first symbol, as a bit offset in the read-ahead buffer
        int64_t stopBits = 0;      // no symbol starts at or past this bit offset
        size_t stopBit = 0;        // where decoding stopped, as a bit offset in the buffer
        uint64_t stopAt = 0;       // the same as a stream offset in bits, kept for the replay
        GrowingArray<DecodedItem> items;  // the first itemCount are valid
        size_t itemCount = 0;
        GrowingArray<uint8_t> literals;   // the first literalCount are valid, then slack
        size_t literalCount = 0;
    };

private:
    struct Task {
        ThreadedDecode50* self;
        std::vector<Slot>* slots;
        uint32_t first, count;
    };
    // The blocks behind one block the loop decodes itself.
    struct Batch {
        std::vector<Slot> slots;
        uint32_t count = 0;         // slots handed out
        uint64_t directAt = 0;      // header of the block the loop decodes itself
        uint64_t nextAt = 0;        // header after the last slot
        bool more = false;          // the entry goes on after the last slot
        bool running = false;       // tasks released and not yet waited for
        std::unique_ptr<HuffmanTable[]> carried;  // tables in force ahead of the slots
        const HuffmanTable* lastTables = nullptr;  // tables in force after the last slot
        Task tasks[MAX_DECODE_THREADS];
    };
    static void RunTask(void* task);
    uint64_t BufferEnd() const { return bufferAt + dataSize; }
    uint64_t HeldFrom() const;
    void Fill(uint64_t keepFrom);
    bool Distribute(Batch& b, uint64_t directAt, const HuffmanTable* inForce);
    void Finish(Batch& b);
    void Settle();
    void Drop();
    bool StartAt(uint64_t headerAt);
    void DecodeSlot(Slot& slot) const;
    bool Replay(Slot& slot);
    bool ApplyItems(const Slot& slot);

    Decoder& owner;
    const uint32_t threads;
    const uint32_t workers;  // pool threads: the driving thread decodes as well
    const uint32_t readAhead;  // size of the read-ahead buffer
    std::unique_ptr<WorkerPool> pool;
    Batch batches[2];
    Batch* ahead = nullptr;      // handed out: the loop decodes its direct block or meets its slots
    Batch* replaying = nullptr;  // finished, its slots replayed from nextSlot on
    uint32_t nextSlot = 0;

    std::unique_ptr<uint8_t[]> buffer;  // readAhead bytes plus zero slack
    uint64_t bufferAt = 0;   // stream offset of buffer[0]
    uint32_t dataSize = 0;   // valid bytes in buffer
    uint64_t servedTo = 0;   // stream offset of the next byte the owner's refill gets
    bool inputEnded = false; // the stream returned 0
    bool inputFailed = false;  // the stream returned -1
    uint64_t blocksAhead = 0;
};
