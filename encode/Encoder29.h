// The 2.9 compressor: turns the bytes of one entry (or of the entries of a solid run) into the
// packed stream the extraction engine's 2.9 decoder reads: LZ blocks whose Huffman tables are
// coded as changes to the previous block's, matches with the four recent distances, the
// repeat-last and short-distance symbols, and filter records with the writer's own standard
// filter programs, chosen per stretch by content or forced by the caller; or, for text at the
// higher levels (or when asked), one PPMd block per entry with its long matches, runs and
// filter records sent as escape sequences.
//
// An entry is encoded either whole (EncodeEntry) or streamed (BeginEntry, Write, FinishEntry),
// which keeps memory to the dictionary and a few segments however large the entry is: the
// history slides, and packed bytes go to the sink block by block. Both forms give the same
// bytes. With solid the entry continues the previous one's state exactly as the decoder's
// solid mode keeps it, so solid entries must be extracted in the order written. Output is
// deterministic for the same options and bytes.
#pragma once
#include "encode/Encoder50.h"
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

enum Filter29Choice {
    FILTER29_AUTO,     // x86 code (calls, or calls and jumps) and fixed-width records by content
    FILTER29_NONE,
    FILTER29_E8,
    FILTER29_E8E9,
    FILTER29_ITANIUM,
    FILTER29_DELTA,    // Encoder29Options::channels interleaved byte channels
    FILTER29_RGB,      // 3-byte pixels, rows of rgbStride bytes
    FILTER29_AUDIO,    // Encoder29Options::channels interleaved 8-bit channels
};

enum Method29 {
    METHOD29_AUTO,  // PPMd for text at levels 4 and 5, LZ otherwise
    METHOD29_LZ,
    METHOD29_PPM,
};

struct Encoder29Options {
    unsigned level = 3;                  // 1 (fastest) .. 5 (smallest)
    uint32_t dictionarySize = 4u << 20;  // 64 KiB .. 4 MiB, rounded up to a power of two
    Filter29Choice filter = FILTER29_AUTO;
    unsigned channels = 4;               // delta 1..1024, audio 1..128
    unsigned rgbStride = 0;              // RGB: bytes per row, a multiple of 3
    unsigned rgbFirstColour = 0;         // RGB: 0..2
    Method29 method = METHOD29_AUTO;
    int ppmOrder = 6;                    // 2..16, 19, 22, ... 64 (others are rounded down)
    int ppmMemoryMb = 16;                // 1..256: the model's heap
    // Symbols per Huffman block before new tables are sent (tests use small values to get
    // many blocks).
    uint32_t blockSymbols = 0x8000;
};

constexpr uint32_t ENCODER29_MIN_DICTIONARY = 0x10000;

// What the encoder must know of an entry before its first byte, gathered by a reading of the
// whole entry: its size and first bytes (they tell text, which the higher levels give to
// PPMd) and how often each byte value occurs (a PPMd block escapes with the rarest).
class EntryProfile29 {
public:
    void Add(const uint8_t* data, size_t size);
    uint64_t Size() const { return size; }

private:
    friend class Encoder29;
    uint64_t size = 0;
    uint32_t counts[256] = {};
    std::vector<uint8_t> head;  // the first bytes, as many as the text test looks at
};
constexpr uint32_t ENCODER29_MAX_DICTIONARY = 0x400000;

class Encoder29 {
public:
    Encoder29();
    ~Encoder29();
    Encoder29(const Encoder29&) = delete;
    Encoder29& operator=(const Encoder29&) = delete;

    // Sets the options and drops any solid state.
    EncodeStatus Configure(const Encoder29Options& options);
    // Chooses LZ or PPMd for the following entries; the solid state stays.
    void SetMethod(Method29 method);
    // Appends the packed form of one entry to packed. With solid the entry continues the
    // previous one (ignored for the first entry after Configure).
    EncodeStatus EncodeEntry(const uint8_t* data, size_t size, bool solid, std::vector<uint8_t>& packed);
    // The same entry streamed: the profile of all its bytes first, then the bytes themselves
    // in pieces of any size. Packed bytes reach the sink as blocks complete; on a failure
    // what the sink got is incomplete and the solid state is gone.
    EncodeStatus BeginEntry(PackedSink& sink, const EntryProfile29& profile, bool solid);
    EncodeStatus Write(const uint8_t* data, size_t size);
    EncodeStatus FinishEntry();
    // Dictionary size to record in the entry header (a power of two).
    uint32_t DictionarySize() const;

    struct State;

private:
    std::unique_ptr<State> state;
};

// One-shot helper: a whole non-solid entry.
EncodeStatus EncodeBuffer29(const Encoder29Options& options, const void* data, size_t size,
                            std::vector<uint8_t>& packed);
