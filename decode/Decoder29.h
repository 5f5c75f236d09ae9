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
#include "decode/PackedFormat29.h"
#include "decode/PpmModel.h"
#include <cstdint>
#include <memory>
#include <vector>

class Decoder;

// The most bytes one decoding step writes: the PPMd match escape (length byte + 32).
constexpr uint32_t MAX_STEP_OUTPUT_29 = 255 + 32;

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
