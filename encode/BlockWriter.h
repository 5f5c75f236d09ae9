// Turns the token stream of an entry into blocks: each block carries its own Huffman tables
// or re-uses the tables in force (the previous block's, or in a solid run the previous
// entry's). Block borders are chosen by comparing the estimated size of merging the next
// stretch of tokens into the open block against closing it, and a block's body is kept small
// enough for the extractor to hand blocks to its worker threads.
#pragma once
#include "encode/BitWriter.h"
#include "encode/Encoder50.h"
#include "encode/LzToken.h"
#include "decode/PackedFormat50.h"
#include <cstdint>
#include <vector>

// Symbol counts of a stretch of tokens: all four alphabets side by side, in the order their
// code lengths are sent, plus the raw bits the stretch needs besides its symbols.
struct SymbolStats {
    uint32_t freq[TABLE_LENGTHS_50] = {};
    uint64_t rawBits = 0;
    // Literals, most of the tokens, are counted here without a call.
    void Add(const LzToken& token)
    {
        if (token.kind == TOKEN_LITERAL) freq[token.value]++;
        else AddCoded(token);
    }
    void AddCoded(const LzToken& token);  // any other kind
    void Add(const SymbolStats& other);
};

// Code lengths for every alphabet built from the counts, each limited to 15 bits.
void BuildBlockLengths(const SymbolStats& stats, uint8_t* lengths);
// Bits the code-length section takes for these lengths.
uint64_t CodeLengthSectionBits(const uint8_t* lengths);
// Writes the code-length section: the 20 lengths of the code-length code, then all lengths
// run-length coded through it.
void WriteCodeLengthSection(BitWriter& out, const uint8_t* lengths);

class BlockWriter {
public:
    // Forgets the tables in force: the next block must carry tables (a non-solid entry).
    void ForgetTables() { haveTables = false; }
    // Chooses block borders by comparing many ways to cut a window of tokens (slower, smaller)
    // instead of growing each block greedily.
    void PlanBorders(bool on) { planned = on; }
    void Add(const LzToken& token) { pending.push_back(token); }
    // Writes the blocks that are complete. With `final`, writes everything, the last block
    // marked as the entry's last. Returns false when the sink refuses bytes.
    bool Flush(PackedSink& sink, bool final, uint64_t& packedSize);
    size_t PendingCount() const { return pending.size(); }

    // Chunks written apart (greedy borders only): CloseChunk writes every block of the tokens
    // added, the last one held back (it is only known later whether the entry ends with it);
    // the next chunk then starts a block of its own, with tables of its own. A writer that
    // wrote a chunk on another thread hands its held block and its tables to the one that
    // writes the stream (TakeChunkEnd), which sends the held block before the next chunk's
    // bytes (SendHeld), or as the entry's last at its end (Flush with final).
    bool CloseChunk(PackedSink& sink, uint64_t& packedSize);
    bool SendHeld(PackedSink& sink, uint64_t& packedSize) { return EmitHeld(sink, false, packedSize); }
    void TakeChunkEnd(BlockWriter& chunk);
    void CopyTables(const BlockWriter& from);

private:
    // Flush less the compaction; chunkEnd: as final, but the last block stays held.
    bool Close(PackedSink& sink, bool final, uint64_t& packedSize, bool chunkEnd = false);
    void CloseBlock(size_t end);
    bool FlushPlanned(PackedSink& sink, bool final, uint64_t& packedSize);
    bool EmitHeld(PackedSink& sink, bool last, uint64_t& packedSize);
    void EncodeTokens(BitWriter& out, const LzToken* tokens, size_t count, const uint8_t* lengths);

    // Tokens not yet in a closed block, after those closed since the last Flush (dropped at
    // its end, so closing a block does not move the rest of a segment's tokens each time).
    std::vector<LzToken> pending;
    size_t blockStart = 0;           // pending[blockStart, blockEnd) forms the open block
    size_t blockEnd = 0;
    SymbolStats blockStats;          // counts of the open block
    uint64_t blockBits = 0;          // its estimated size (greedy borders)
    uint8_t tables[TABLE_LENGTHS_50] = {};  // lengths in force in the extractor
    bool haveTables = false;
    bool planned = false;

    // The newest closed block: its header waits until it is known whether it is the last.
    std::vector<uint8_t> heldBody;
    uint64_t heldBits = 0;
    bool heldTables = false;
    bool haveHeld = false;
    BitWriter scratch;
};
