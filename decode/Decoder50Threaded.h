// The threaded form of the 5.0 decoder. Worker threads decode the symbols of the blocks ahead
// of the window into lists of items (literal runs, matches, filter records) while the window
// work, the filters and the output stay on the driving thread, in block order.
//
// The single-thread loop (Decoder::Run50) still drives every entry. Packed data reaches it
// through a read-ahead buffer of READ_AHEAD bytes that this object fills from the stream; the
// workers read the blocks ahead from the same buffer. Whenever the loop is about to read a
// block header, NextBlock looks for a block decoded ahead that starts exactly there. One that
// does is replayed into the window, symbol by symbol with the loop's own checks (write-outs,
// the declared size), and the loop goes on from the position where the worker stopped.
// Anything else -- a damaged header, a block that is not where its predecessor says, a block
// larger than LARGE_BLOCK, the last bytes of the input -- is left to the loop itself, so the
// output, the state carried into the next solid entry and the point where a damaged stream
// stops are those of the single-thread form, byte for byte.
//
// A block without tables decodes with the tables of the block before it in the stream, as in
// the single-thread form: a worker's block takes them from the block distributed before it,
// and a block decoded ahead is only replayed right after that block, so the two always agree.
#pragma once
#include "decode/Decoder.h"
#include "decode/PackedIo.h"
#include "platform/WorkerPool.h"
#include <cstdint>
#include <memory>
#include <vector>

// Packed bytes read ahead of the decoder, in multiples of 16 (cipher blocks).
constexpr uint32_t READ_AHEAD = 0x400000;
// Blocks larger than this are decoded straight into the window by the driving thread.
constexpr int32_t LARGE_BLOCK = 0x20000;

// One decoded symbol, or a run of literals (their bytes are kept apart, in order).
struct DecodedItem {
    uint32_t value;   // distance; filter block start or length
    uint16_t length;  // match length; literal count; filter channels
    uint8_t kind;
    uint8_t extra;    // old-distance index; filter type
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
        const HuffmanTable* tables = nullptr;  // its own, or those of the block before it
        size_t startBit = 0;       // first symbol, as a bit offset in the read-ahead buffer
        int64_t endBits = 0;       // the block is done once the bit offset reaches this
        size_t stopBit = 0;        // where decoding stopped, as a bit offset in the buffer
        uint64_t stopAt = 0;       // the same as a stream offset in bits, kept for the replay
        std::vector<DecodedItem> items;
        std::vector<uint8_t> literals;
    };

private:
    struct Task {
        ThreadedDecode50* self;
        uint32_t first, count;
    };
    static void RunTask(void* task);
    uint64_t BufferEnd() const { return bufferAt + dataSize; }
    void Fill(uint64_t keepFrom);
    uint32_t Distribute(uint64_t headerAt);
    void DecodeSlot(Slot& slot) const;
    bool Replay(Slot& slot);
    bool ApplyItems(const Slot& slot);

    Decoder& owner;
    const uint32_t threads;
    std::unique_ptr<WorkerPool> pool;
    std::vector<Slot> slots;
    Task tasks[MAX_DECODE_THREADS];
    uint32_t nextSlot = 0;   // next decoded slot to replay
    uint32_t slotCount = 0;  // decoded slots of the current cycle

    std::unique_ptr<uint8_t[]> buffer;  // READ_AHEAD bytes plus zero slack
    uint64_t bufferAt = 0;   // stream offset of buffer[0]
    uint32_t dataSize = 0;   // valid bytes in buffer
    uint64_t servedTo = 0;   // stream offset of the next byte the owner's refill gets
    bool inputEnded = false; // the stream returned 0
    bool inputFailed = false;  // the stream returned -1
    int64_t limitBits = 0;   // workers start no symbol at or past this bit offset
    uint64_t blocksAhead = 0;
};
