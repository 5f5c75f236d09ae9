// The Decoder turns one entry's packed bytes into its unpacked bytes, reading and writing
// through a PackedIo. It owns everything that survives from entry to entry in a solid run:
// the dictionary window and its positions, the Huffman tables, the recent distances. Pending
// filters, the input position, the block header and the written count belong to one entry.
//
// Run returns a status for what the decoder cannot do (an unknown algorithm, no window); a
// damaged stream is not one of them: it simply ends the entry early, and the entry's checksum
// reports it. Allocation failures throw std::bad_alloc, which ends the run as out of memory.
#pragma once
#include "decode/BitReader.h"
#include "decode/DictionaryWindow.h"
#include "decode/EngineStatus.h"
#include "decode/HuffmanTable.h"
#include "decode/PackedFormat50.h"
#include "decode/PackedIo.h"
#include "decode/StreamFilter.h"
#include <cstdint>
#include <memory>
#include <vector>

class Decoder29;
class ThreadedDecode50;

constexpr uint32_t MAX_DECODE_THREADS = 8;
// Output leaves the window in pieces of at most this many bytes.
constexpr uint32_t MAX_WRITE_OUT = 0x400000;
// The fast 5.0 loop starts only this far into the window, so a match copy can tell a source
// a whole word behind and inside the window with one comparison; the careful loop takes the
// first bytes of every pass.
constexpr uint32_t FAST_LOOP_MIN_POS = 16;

enum DecoderTable { TABLE_MAIN, TABLE_DISTANCE, TABLE_LOW_DISTANCE, TABLE_LENGTH, TABLE_CODE_LENGTH, TABLE_COUNT };

// The fast 5.0 loop's tables, derived from a block's Huffman tables (Decoder50Fast.cpp): the
// main, distance and length first levels in the loop's own entry forms and the low-distance
// first level as it stands, in one block so the loop reaches all four through one base pointer.
struct FastTables50 {
    uint64_t distance[1u << MAX_QUICK_BITS];
    uint32_t main[1u << MAX_QUICK_BITS];
    uint32_t length[1u << QuickBitsFor(LENGTH_SYMBOLS_50)];
    // The low-distance first level at the width of the others (each entry repeated), so the
    // fast loop finds every first-level entry with the same shift.
    uint32_t lowDistance[1u << MAX_QUICK_BITS];
    uint32_t serial = 0;
};

struct BlockHeader {
    int32_t blockSize = -1;      // bytes from blockStart to the block end; -1 before the first
    uint32_t finalByteBits = 8;  // 1..8 valid bits in the block's last byte
    int32_t blockStart = 0;      // byte position in the input buffer blockSize counts from
    uint32_t headerSize = 0;
    bool lastBlockInEntry = false;
    bool tablesPresent = false;
};

class Decoder : private InputRefill {
public:
    explicit Decoder(PackedIo& stream);
    ~Decoder() override;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Decoding threads (1..8). With more than one, 5.0 entries on a contiguous window decode
    // their blocks on worker threads ahead of the window (Decoder50Threaded.cpp); the output is
    // the single-thread output, byte for byte, for every stream.
    void SetThreadCount(uint32_t n);
    // Prepares the window for the next entry: at least dictionarySize bytes, a power of two,
    // never smaller than before. Throws std::bad_alloc when memory cannot be had; a size of 0,
    // which no window serves, gives OUT_OF_MEMORY.
    EngineStatus SetWindowSize(uint64_t dictionarySize, bool solid);
    // Decodes one entry of the given algorithm version (29 or 50); set expectedSize first.
    // Other versions produce nothing and give UNKNOWN_METHOD; version 29 on a fragmented
    // window produces nothing; without a window nothing is produced either (OUT_OF_MEMORY).
    EngineStatus Run(uint32_t algorithmVersion, bool solid);

    int64_t expectedSize = 0;  // the entry's declared unpacked size; output beyond it is dropped

    // Read-only views for tests and the threaded form.
    int64_t WrittenSize() const { return writtenSize; }
    // Blocks whose symbols came from worker threads, over the decoder's life (tests, bench).
    uint64_t BlocksDecodedAhead() const;
    const DictionaryWindow& Window() const { return window; }
    // Test hook: makes the window allocation behave as if memory came only in pieces of these
    // sizes (0 = unlimited), so the fragmented form runs on any machine.
    void SetAllocationLimitsForTest(uint32_t contiguous, uint32_t piece)
    {
        window.SetAllocationLimits(contiguous, piece);
    }
    // Test hook: FAST_OFF decodes 5.0 entries with the careful loop alone (the reference the
    // fast loop is compared with); FAST_PLAIN and FAST_BMI2 force one form of the fast loop
    // (BMI2 only where the processor has it). FAST_AUTO picks by the processor.
    enum FastLoop { FAST_AUTO, FAST_OFF, FAST_PLAIN, FAST_BMI2 };
    void SetFastLoopForTest(FastLoop mode) { fastLoop = mode; }
    // Test hook: window bytes the fast loop produced over the decoder's life.
    uint64_t FastBytesForTest() const { return fastBytes; }

private:
    // The 2.9 algorithm works on this decoder's window, input and positions.
    friend class Decoder29;
    // The threaded form drives Run50 and replays decoded blocks into this decoder's state.
    friend class ThreadedDecode50;
    void InitData(bool solid);
    void EmptyTables();
    bool Refill();
    bool RefillBelow(int32_t minBytes) override;
    bool ReadBlockHeader();
    bool ReadTables();
    // The next block of the loop: its header read here, or, in the threaded form, a whole block
    // already decoded by a worker applied to the window. False ends the entry at once.
    bool NextBlock();
    bool PastBlockEnd() const;
    // A write-out is due once the next step could reach flushMark. The longest step is
    // MAX_MATCH_LENGTH bytes, so the room must stay above it: with room of exactly that much a
    // longest match would land on flushMark, where equality reads as "nothing pending", and
    // the following bytes would overwrite a full window of output not yet written.
    bool FlushDue(uint32_t pos) const { return FlushDue(pos, flushMark, window.windowMask); }
    static bool FlushDue(uint32_t pos, uint32_t mark, uint32_t mask)
    {
        return ((mark - pos) & mask) <= MAX_MATCH_LENGTH && mark != pos;
    }
    void Run50(bool solid);
    // The fast 5.0 loop (Decoder50Fast.cpp): whole symbols, far from the input and window ends
    // only; false when it could not take a single one (the careful loop goes on).
    bool DecodeFast();
    template <bool BMI2> bool DecodeFastLoop();
    void BuildFastTables();
    template <bool CONTIGUOUS> bool DecodeRun();
    bool ReadFilter(StreamFilter& f);
    uint32_t ReadFilterNumber();
    void AddFilter(StreamFilter f);
    void WriteOut();
    void WriteArea(uint32_t start, uint32_t end);
    void WriteData(const uint8_t* bytes, uint32_t n);

    PackedIo& stream;
    PackedIo* input;  // where refills read: the stream, or the threaded form's read-ahead
    BitReader reader;
    int32_t inputEnd = 0;    // valid bytes in reader.buffer; the bytes after it are zero
    int32_t refillMark = 0;  // refill (and check the block end) once bytePosition reaches it
    uint32_t threadCount = 1;

    DictionaryWindow window;
    uint32_t unpackPos = 0;   // window position of the next byte to produce
    uint32_t flushedPos = 0;  // window position up to which bytes have been written out
    uint32_t flushMark = 0;   // window position at which the next write-out is due
    int64_t writtenSize = 0;  // output bytes accounted for this entry, dropped ones included

    uint32_t oldDistance[4] = {};  // recent match distances, newest first
    uint32_t lastLength = 0;
    std::unique_ptr<HuffmanTable[]> tables;
    uint8_t tableLengths[TABLE_LENGTHS_50] = {};
    BlockHeader blockHeader;
    bool tablesReady = false;

    std::vector<StreamFilter> filters;  // pending, in the order read
    // Scratch space of the filters, grown to the largest block and never cleared: every byte a
    // filter reads is copied in (or read from the window) first, every byte it writes out it
    // has produced.
    struct Scratch {
        std::unique_ptr<uint8_t[]> bytes;
        uint32_t size = 0;
        uint8_t* Reserve(uint32_t n)
        {
            if (n > size) {
                bytes.reset(new uint8_t[n]);
                size = n;
            }
            return bytes.get();
        }
    };
    Scratch filterInput;
    Scratch deltaOutput;
    std::unique_ptr<Decoder29> decoder29;  // made by the first 2.9 entry
    std::unique_ptr<ThreadedDecode50> threaded;  // with more than one thread
    bool threadedActive = false;  // a 5.0 entry runs through `threaded`

    // State of the fast 5.0 loop: its derived tables follow tables[], rebuilt
    // when tablesSerial (raised by every table change) moves on.
    std::unique_ptr<FastTables50> fastTables;
    uint32_t tablesSerial = 0;
    FastLoop fastLoop = FAST_AUTO;
    uint64_t fastBytes = 0;
};

// A block header's fields, read at the reader's position (aligned to a byte first). False for
// the undefined four-byte size and for a checksum mismatch. blockStart is left to the caller.
bool ReadBlockHeaderFields(BitReader& reader, BlockHeader& header);
// Builds the four decoding tables of a block from its 430 code lengths.
void BuildTables50(const uint8_t* lengths, HuffmanTable* tables);
// The fast loop's form of a block's decoding tables.
void BuildFastTables50(const HuffmanTable* tables, FastTables50& fast);
