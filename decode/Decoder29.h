// The 2.9 algorithm: blocks of Huffman-coded LZ (tables delta-coded against the previous
// block's) or of PPMd-coded bytes with escape sequences, and filter records whose programs are
// recognised and run as built-in filters while the window is written out.
//
// A Decoder29 belongs to one Decoder and works on its window, input buffer, positions, recent
// distances and written count; it keeps what only this algorithm needs (its tables, the
// previous code lengths, the PPMd model, the filter programs and pending calls), all of which
// survive from entry to entry of a solid run. It needs a contiguous window.
#pragma once
#include "decode/Filters29.h"
#include "decode/HuffmanTable.h"
#include "decode/PpmModel.h"
#include <cstdint>
#include <memory>
#include <vector>

class Decoder;

// Symbol counts of the 2.9 alphabets, read as one run of code lengths in this order.
constexpr uint32_t MAIN_SYMBOLS_29 = 299;
constexpr uint32_t DISTANCE_SYMBOLS_29 = 60;
constexpr uint32_t LOW_DISTANCE_SYMBOLS_29 = 17;
constexpr uint32_t LENGTH_SYMBOLS_29 = 28;
constexpr uint32_t TABLE_LENGTHS_29 = 404;

// The symbol layout of the 2.9 main alphabet and its length and distance slots, shared with
// the writer.
constexpr uint32_t SYMBOL29_END_OF_BLOCK = 256;
constexpr uint32_t SYMBOL29_FILTER = 257;
constexpr uint32_t SYMBOL29_REPEAT_LAST = 258;
constexpr uint32_t SYMBOL29_OLD_DISTANCE = 259;    // 259..262: one of the four recent distances
constexpr uint32_t SYMBOL29_SHORT_DISTANCE = 263;  // 263..270: a 2-byte match at a near distance
constexpr uint32_t SYMBOL29_FIRST_MATCH = 271;     // 271..298: a length slot, then a distance
constexpr uint32_t LOW_DISTANCE29_REPEAT = 16;     // low-distance symbol: reuse the last low part 15 more times
constexpr uint32_t LOW_DISTANCE29_REPEATS = 15;
// Distances at and above these get one more byte of length each.
constexpr uint32_t LENGTH29_BONUS_DISTANCE1 = 0x2000;
constexpr uint32_t LENGTH29_BONUS_DISTANCE2 = 0x40000;
// The most bytes one decoding step writes: the PPMd match escape (length byte + 32).
constexpr uint32_t MAX_STEP_OUTPUT_29 = 255 + 32;

struct Slots29 {
    uint8_t lengthBase[LENGTH_SYMBOLS_29];
    uint8_t lengthBits[LENGTH_SYMBOLS_29];
    uint32_t distanceBase[DISTANCE_SYMBOLS_29];
    uint8_t distanceBits[DISTANCE_SYMBOLS_29];
    uint8_t shortBase[8];
    uint8_t shortBits[8];
    Slots29();
};
extern const Slots29 SLOTS29;

// PPMd escape codes: the byte after the escape byte.
enum PpmEscape29 {
    PPM29_NEW_BLOCK = 0,
    PPM29_END_OF_DATA = 2,
    PPM29_FILTER = 3,
    PPM29_MATCH = 4,
    PPM29_REPEAT_ONE = 5,
};

enum BlockKind29 { BLOCK_LZ, BLOCK_PPM };

// One program number's recognised kind.
struct FilterProgram29 {
    FilterKind29 kind = FK29_NONE;
};

struct FilterCall29 {
    bool active = false;  // false: an empty slot left by an applied call
    uint32_t blockStart = 0;
    uint32_t blockLength = 0;
    bool waitsForNextWindow = false;
    uint32_t program = 0;
    FilterKind29 kind = FK29_NONE;
    uint32_t initRegisters[FILTER_REGISTERS_29] = {};
};

class Decoder29 : private InputRefill, private PpmByteInput {
public:
    explicit Decoder29(Decoder& owner);
    ~Decoder29() override;
    Decoder29(const Decoder29&) = delete;
    Decoder29& operator=(const Decoder29&) = delete;

    // Decodes one entry; the owner's window is sized and expectedSize set.
    void Run29(bool solid);

private:
    void ResetState(bool solid);
    void ResetFilters(bool solid);
    bool Refill();
    bool RefillBelow(int32_t minBytes) override;
    int GetByte() override;
    bool ReadBlockStart();
    bool ReadEndOfBlock();
    bool LzStep();
    bool PpmStep();
    int PpmByte();
    void StoreByte(uint8_t b);
    void CopyMatch(uint32_t length, uint32_t distance);

    // Filters (Filters29 part of the decoder).
    bool ReadFilterCodeLZ();
    bool ReadFilterCodePPM();
    bool AddFilterCode(uint32_t flags, const uint8_t* code, uint32_t codeSize);
    void WriteOut29();
    bool WriteDue() const;
    uint32_t RunCall(FilterCall29& call, uint32_t& outputOffset);
    void CopyBlockToMemory(uint32_t start, uint32_t length);

    Decoder& o;
    BlockKind29 blockKind = BLOCK_LZ;
    int escapeChar = 2;
    bool tablesReady = false;
    uint8_t previousLengths[TABLE_LENGTHS_29] = {};
    uint32_t previousLowDistance = 0;
    int32_t lowDistanceRepeat = 0;
    std::unique_ptr<HuffmanTable[]> tables;
    PpmModel ppm;

    std::vector<FilterProgram29> filterPrograms;
    std::vector<uint32_t> programLengths;
    uint32_t lastProgram = 0;
    std::vector<FilterCall29> pendingCalls;
    std::vector<uint8_t> filterMemory;  // FILTER_MEMORY_ALLOC_29 bytes once used
    BitReader codeReader;               // parses one filter record
    std::vector<uint8_t> recordBytes;   // the record read from the stream
};

// Reads the variable-length numbers inside a filter record.
uint32_t ReadFilterNumber29(BitReader& reader);
