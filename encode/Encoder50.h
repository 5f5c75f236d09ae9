// The 5.0 compressor: turns the bytes of one entry (or of a solid run of entries) into the
// packed stream the extraction engine's 5.0 decoder reads. It owns the LZ77 parse, the
// per-block Huffman tables and the choice of post-processing filters; the archive writer owns
// headers, checksums, encryption and stored (level 0) entries.
//
// Use, per entry:  BeginEntry(sink, size) -> Write(...)* -> FinishEntry().
// The packed bytes reach the sink as they are produced; the header fields to record for the
// entry come from EntryDictionarySize() / CompressionInfo() after BeginEntry.
//
// With options.solid the window, the recent distances and the Huffman tables carry over from
// one entry to the next exactly as the decoder's solid mode keeps them, so the entries of a
// solid run must be extracted in the order they were written. Output is deterministic: the same
// options and the same bytes, fed in any chunking, give the same packed bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

enum EncoderFilter {
    ENCODER_FILTER_AUTO,   // chosen per stretch by content (x86 code, ARM code, tables, none)
    ENCODER_FILTER_NONE,
    ENCODER_FILTER_DELTA,  // byte-wise delta over EncoderOptions::deltaChannels interleaved channels
    ENCODER_FILTER_E8,     // x86 relative calls
    ENCODER_FILTER_E8E9,   // x86 relative calls and jumps
    ENCODER_FILTER_ARM,    // ARM branch-with-link
};

enum EncodeStatus {
    ENCODE_OK,
    ENCODE_BAD_OPTIONS,  // level, dictionary size or channel count out of range
    ENCODE_BAD_STATE,    // call out of order (Write without BeginEntry, ...)
    ENCODE_SINK_FAILED,  // the sink refused bytes; the entry's packed data is incomplete
};
const char* EncodeStatusName(EncodeStatus status);

struct EncoderOptions {
    // 1 (fastest) .. 5 (smallest). Level 0, stored entries, is the archive writer's business.
    unsigned level = 3;
    // Bytes a match may reach back. Rounded up to a power of two; 128 KiB .. 1 GiB (256 MiB in
    // 32-bit builds, whose address space cannot hold the larger history and match tables).
    uint32_t dictionarySize = 4u << 20;
    bool solid = false;
    EncoderFilter filter = ENCODER_FILTER_AUTO;
    unsigned deltaChannels = 4;  // 1..32, used only with ENCODER_FILTER_DELTA
    // Threads for levels 2, 3 and 5 (two are used): at levels 2 and 3 neighbouring chunks of
    // an entry are parsed at once (with dictionaries up to 16 MiB), at level 5 the search of
    // each segment runs beside the parse of the segment before it. The output is the same for
    // every count.
    unsigned threads = 1;
};

// Receives packed bytes in order. Returning false aborts the entry (ENCODE_SINK_FAILED).
class PackedSink {
public:
    virtual ~PackedSink() = default;
    virtual bool PutPacked(const uint8_t* data, size_t size) = 0;
};

// Collects packed bytes in memory (tests, comments, small service data).
class MemorySink : public PackedSink {
public:
    bool PutPacked(const uint8_t* data, size_t size) override;
    std::vector<uint8_t> bytes;
};

constexpr uint64_t ENCODER_UNKNOWN_SIZE = ~0ull;
constexpr uint32_t ENCODER_MIN_DICTIONARY = 0x20000;   // exponent 0 of the header field
// The dictionary of the strongest level when none is asked for: on large inputs it pays for
// the larger match tables (16 MiB against 8: text 4% smaller for 5% more time and 325 MB
// instead of 250 while compressing; 32 MiB gains another 0.5% for half as much memory again).
constexpr uint32_t LEVEL5_DEFAULT_DICTIONARY = 16u << 20;
constexpr uint32_t ENCODER_MAX_DICTIONARY = sizeof(size_t) >= 8 ? 0x40000000 : 0x10000000;

class Encoder50 {
public:
    Encoder50();
    ~Encoder50();
    Encoder50(const Encoder50&) = delete;
    Encoder50& operator=(const Encoder50&) = delete;

    // Sets the options for the following entries and drops any solid state. Allocation of the
    // window happens at the first BeginEntry; its failure throws std::bad_alloc.
    EncodeStatus Configure(const EncoderOptions& options);

    // Starts an entry. sizeHint is the entry's unpacked size when known: a non-solid entry
    // smaller than the dictionary then records (and uses) a smaller dictionary, which lets the
    // extractor allocate less. Bytes written beyond a known hint are still encoded correctly,
    // only with the dictionary recorded for the hint.
    EncodeStatus BeginEntry(PackedSink& sink, uint64_t sizeHint = ENCODER_UNKNOWN_SIZE);
    EncodeStatus Write(const void* data, size_t size);
    // Encodes what is buffered, writes the final block and leaves the solid state for the next
    // entry. After it, PackedSize() is the entry's packed size.
    EncodeStatus FinishEntry();

    // Dictionary size to record in the entry's header (a power of two, at least 128 KiB).
    uint32_t EntryDictionarySize() const;
    // The header's compression-information value for the entry: algorithm version 0 (bits
    // 0-5), solid bit 6 when the entry continues the previous one, method = level (bits 7-9),
    // dictionary exponent (bits 10-13).
    uint32_t CompressionInfo() const;
    uint64_t PackedSize() const;
    uint64_t UnpackedSize() const;

    struct State;

private:
    std::unique_ptr<State> state;
};

// One-shot helper: a whole non-solid entry into memory.
EncodeStatus EncodeBuffer(const EncoderOptions& options, const void* data, size_t size,
                          std::vector<uint8_t>& packed, uint32_t* dictionarySize = nullptr);
