// The PPMd context model (variant H) and its carry-less range decoder, as used by the PPM blocks
// of the 2.9 algorithm. The model core (statistics, SEE, binary contexts, model update and
// restart) is shared with the encoder in encode/PpmEncoder: only the per-symbol search and the
// range coder differ between the directions, so both stay in lockstep by construction.
//
// Every structure lives in the PpmMemory heap and refers to others by 32-bit offsets into it;
// nothing is allocated per symbol. Offsets read back from the heap are checked before use
// wherever a damaged stream could make the model follow them.
#pragma once
#include <cstdint>

#include "decode/PpmMemory.h"

class PpmByteInput {
public:
    virtual ~PpmByteInput() = default;
    virtual int GetByte() = 0;
};

// Highest model order a block start can ask for.
constexpr int PPM_MAX_ORDER = 64;

// State record: 6 bytes, 2-aligned inside the heap. The successor is split into halves so the
// record keeps its size and alignment.
struct PpmState {
    uint8_t symbol;
    uint8_t frequency;
    uint16_t successorLow;
    uint16_t successorHigh;
    uint32_t Successor() const { return successorLow | (uint32_t(successorHigh) << 16); }
    void SetSuccessor(uint32_t v)
    {
        successorLow = uint16_t(v);
        successorHigh = uint16_t(v >> 16);
    }
};
static_assert(sizeof(PpmState) == 6, "a state is six bytes");

// Context record: one unit. A context with a single state keeps it inline, over frequencySum
// and the state-array offset.
struct PpmContext {
    uint16_t stateCount;
    uint16_t frequencySum;
    uint32_t stats;
    uint32_t suffix;
    PpmState& OneState() { return *reinterpret_cast<PpmState*>(&frequencySum); }
};
static_assert(sizeof(PpmContext) == PPM_UNIT_SIZE, "a context is one unit");

// Secondary escape estimation context.
struct PpmSee {
    uint16_t sum;
    uint8_t shift;
    uint8_t count;
    uint32_t Mean();
    void Update();
};

// The model state and every update rule; the symbol search of each direction is outside.
class PpmCore {
public:
    PpmMemory memory;

    uint32_t context = 0;     // current (lowest visited) context
    uint32_t topContext = 0;  // highest-order context of the last step
    PpmState* foundState = nullptr;
    int maskedCount = 0;
    int initialEscape = 0;
    int orderFall = 0;
    int maxOrder = 0;
    int runLength = 0;
    int initialRunLength = 0;
    uint8_t charMask[256] = {};
    uint8_t escapeCount = 0;
    uint8_t previousSuccess = 0;
    uint8_t highBits = 0;
    uint8_t countToSeeIndex[256] = {};
    uint8_t countToBinIndex[256] = {};
    uint8_t highBitFlag[256] = {};
    uint16_t singleStateProbabilities[128][64] = {};
    PpmSee seeContexts[25][16] = {};
    PpmSee dummySee = {};

    PpmContext* Ctx(uint32_t offset) { return reinterpret_cast<PpmContext*>(memory.base + offset); }
    PpmState* Stats(uint32_t offset) { return reinterpret_cast<PpmState*>(memory.base + offset); }
    uint32_t Offset(const void* p) const { return uint32_t(static_cast<const uint8_t*>(p) - memory.base); }
    // A context or state array lies in the unit area: above the text and inside the heap.
    bool ValidPointer(uint32_t offset) const { return offset > memory.textPos && offset <= memory.heapEnd; }
    // A state array of 2..256 states that lies wholly inside the heap.
    bool ValidStats(const PpmContext* c) const;

    // Fresh model of the given order in the current heap (the heap must exist).
    void StartModel(int order);
    void RestartModel();
    void ClearMask();

    // Shared update steps; false = the model is inconsistent (damaged input).
    bool UpdateModel();
    void Rescale();
    void UpdateFirst(PpmState* s);        // a later state of the first context was coded
    void UpdateFirstTop(PpmState* s);     // the first state of the first context was coded
    void UpdateAfterEscape(PpmState* s);  // a state was coded after an escape
    void UpdateBinarySuccess(uint16_t& probability, PpmState& state);
    void UpdateBinaryEscape(uint16_t& probability, PpmState& state);
    // Escape from the first context: all its symbols are masked for the lower orders.
    void MaskContext(PpmContext* c);
    // Follows the found state's successor when it is a context, else updates the model.
    bool NextContext();
    // Probability slot of a single-state context (also sets highBits); null = inconsistent.
    uint16_t* BinaryProbability(PpmContext* c);
    // SEE context and escape scale after an escape; null = inconsistent.
    PpmSee* MakeEscapeFrequency(PpmContext* c, int unmasked, uint32_t& scale);

private:
    uint32_t CreateSuccessors(bool skip, PpmState* p1);
};

// Carry-less range decoder.
struct PpmRangeDecoder {
    uint32_t low = 0;
    uint32_t code = 0;
    uint32_t range = 0;
    uint32_t lowCount = 0;
    uint32_t highCount = 0;
    uint32_t scale = 0;
    PpmByteInput* input = nullptr;

    void Init(PpmByteInput& in);
    uint32_t GetCurrentCount() { return (code - low) / (range /= scale); }
    uint32_t GetCurrentShiftCount(unsigned shift) { return (code - low) / (range >>= shift); }
    void Decode()
    {
        low += range * lowCount;
        range *= highCount - lowCount;
    }
    void Normalize();
};

// The decoding side. DecodeInit keeps a pointer to its input: DecodeChar reads from it until
// the next DecodeInit, so the input must live that long.
class PpmModel {
public:
    // Reads a PPMd block start (flags byte, optional heap-size byte, optional escape char) and sets up the
    // model; escapeChar is updated when the block start carries one. false = corrupt/unsupported.
    bool DecodeInit(PpmByteInput& input, int& escapeChar);
    int DecodeChar();   // 0..255, or -1 for corrupt data
    void CleanUp();     // reset after corruption: free the heap, fresh 1 MiB heap, order-2 model

    PpmCore core;
    PpmRangeDecoder coder;

private:
    bool DecodeFirst(PpmContext* c);
    bool DecodeBinary(PpmContext* c);
    bool DecodeAfterEscape(PpmContext* c);
};

// Maps the order field of a block start (flags & 0x1F) to the model order (1 = unusable).
inline int PpmOrderFromField(int field)
{
    int order = (field & 0x1F) + 1;
    return order > 16 ? 16 + (order - 16) * 3 : order;
}
