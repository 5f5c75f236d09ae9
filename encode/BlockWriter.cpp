// Blocks are closed greedily: the open block grows by fixed stretches of tokens while one
// table set for both is estimated to cost less than two. A closed block is held back until
// the next one (or the end of the entry) shows whether it is the last of the entry, since
// that flag sits in its header in front of the body.
#include "encode/BlockWriter.h"
#include "decode/HuffmanTable.h"
#include "encode/HuffmanBuilder.h"
#include <algorithm>
#include <cstring>

namespace {

constexpr size_t STRETCH_TOKENS = 4096;
// Blocks whose body stays below this are decoded by the extractor's worker threads; bigger
// ones fall back to its single driving thread for the rest of the entry.
constexpr uint64_t MAX_BODY_BITS = 0x1C000ull * 8;

// Planned borders: stretches this small can follow changes of the data closely; a window of
// this many is cut at once.
constexpr size_t PLAN_STRETCH_TOKENS = 2048;
constexpr size_t PLAN_STRETCHES = 32;

constexpr unsigned DISTANCE_BASE = MAIN_SYMBOLS_50;
constexpr unsigned LOW_BASE = DISTANCE_BASE + DISTANCE_SYMBOLS_50;
constexpr unsigned LENGTH_BASE = LOW_BASE + LOW_DISTANCE_SYMBOLS_50;

constexpr unsigned ALPHABET_BASE[4] = {0, DISTANCE_BASE, LOW_BASE, LENGTH_BASE};
constexpr unsigned ALPHABET_SIZE[4] = {MAIN_SYMBOLS_50, DISTANCE_SYMBOLS_50, LOW_DISTANCE_SYMBOLS_50, LENGTH_SYMBOLS_50};

unsigned FilterNumberBytes(uint32_t value)
{
    return value < 0x100 ? 1 : value < 0x10000 ? 2 : value < 0x1000000 ? 3 : 4;
}

void PutFilterNumber(BitWriter& out, uint32_t value)
{
    unsigned bytes = FilterNumberBytes(value);
    out.Put(bytes - 1, 2);
    for (unsigned k = 0; k < bytes; k++) out.Put((value >> (8 * k)) & 0xFF, 8);
}

// The code-length section as items of the 20-symbol code: 0..15 literal lengths, 16/17
// repeat the previous length 3..10 / 11..138 times, 18/19 write 3..10 / 11..138 zeros.
struct LengthItem {
    uint8_t symbol;
    uint8_t extraCount;
    uint8_t extra;
};

// At most one item per length; returns how many were written to `items`.
unsigned RunLengthItems(const uint8_t* lengths, LengthItem* items)
{
    unsigned count = 0;
    unsigned i = 0;
    while (i < TABLE_LENGTHS_50) {
        uint8_t v = lengths[i];
        unsigned run = 1;
        while (i + run < TABLE_LENGTHS_50 && lengths[i + run] == v) run++;
        if (v == 0 && run >= 3) {
            unsigned n = std::min(run, 138u);
            if (n >= 11)
                items[count++] = LengthItem{CODE_LENGTH_ZEROS_LONG, 7, static_cast<uint8_t>(n - 11)};
            else
                items[count++] = LengthItem{CODE_LENGTH_ZEROS_SHORT, 3, static_cast<uint8_t>(n - 3)};
            i += n;
            continue;
        }
        if (v != 0 && i > 0 && lengths[i - 1] == v && run >= 3) {
            unsigned n = std::min(run, 138u);
            if (n >= 11)
                items[count++] = LengthItem{CODE_LENGTH_REPEAT_LONG, 7, static_cast<uint8_t>(n - 11)};
            else
                items[count++] = LengthItem{CODE_LENGTH_REPEAT_SHORT, 3, static_cast<uint8_t>(n - 3)};
            i += n;
            continue;
        }
        items[count++] = LengthItem{v, 0, 0};
        i++;
    }
    return count;
}

// Writes (or, with out null, only counts) the section.
uint64_t CodeLengthSection(BitWriter* out, const uint8_t* lengths)
{
    LengthItem items[TABLE_LENGTHS_50];
    const unsigned itemCount = RunLengthItems(lengths, items);
    uint32_t freq[CODE_LENGTH_SYMBOLS] = {};
    for (unsigned k = 0; k < itemCount; k++) freq[items[k].symbol]++;
    uint8_t clen[CODE_LENGTH_SYMBOLS];
    BuildCodeLengths(freq, CODE_LENGTH_SYMBOLS, HUFFMAN_MAX_BITS, clen);
    uint16_t codes[CODE_LENGTH_SYMBOLS];
    BuildCanonicalCodes(clen, CODE_LENGTH_SYMBOLS, codes);

    uint64_t bits = 0;
    // The 20 lengths go out as 4-bit values; 15 escapes: 15,0 is a real 15 and 15,z writes
    // z + 2 zeros, which shortens the usual tail of unused run codes.
    for (unsigned i = 0; i < CODE_LENGTH_SYMBOLS;) {
        unsigned zeros = 0;
        while (i + zeros < CODE_LENGTH_SYMBOLS && clen[i + zeros] == 0)
            zeros++;
        if (zeros >= 3) {
            unsigned n = std::min(zeros, 17u);
            if (out) out->Put(15, 4), out->Put(n - 2, 4);
            bits += 8;
            i += n;
        } else if (clen[i] == 15) {
            if (out) out->Put(15, 4), out->Put(0, 4);
            bits += 8;
            i++;
        } else {
            if (out) out->Put(clen[i], 4);
            bits += 4;
            i++;
        }
    }
    for (unsigned k = 0; k < itemCount; k++) {
        const LengthItem& item = items[k];
        if (out) {
            out->Put(codes[item.symbol], clen[item.symbol]);
            out->Put(item.extra, item.extraCount);
        }
        bits += clen[item.symbol] + item.extraCount;
    }
    return bits;
}

uint64_t SymbolBits(const SymbolStats& stats, const uint8_t* lengths)
{
    uint64_t bits = stats.rawBits;
    for (unsigned s = 0; s < TABLE_LENGTHS_50; s++) bits += uint64_t(stats.freq[s]) * lengths[s];
    return bits;
}

uint64_t EstimateBlockBits(const SymbolStats& stats)
{
    uint8_t lengths[TABLE_LENGTHS_50];
    BuildBlockLengths(stats, lengths);
    return SymbolBits(stats, lengths) + CodeLengthSection(nullptr, lengths);
}

}  // namespace

void SymbolStats::AddCoded(const LzToken& token)
{
    switch (token.kind) {
    case TOKEN_LITERAL:
        freq[token.value]++;
        break;
    case TOKEN_MATCH: {
        SlotBits len = LengthToSlot(token.length - LengthBonus(token.value));
        SlotBits dist = DistanceToSlot(token.value);
        freq[SYMBOL50_FIRST_MATCH + len.slot]++;
        freq[DISTANCE_BASE + dist.slot]++;
        rawBits += len.bitCount;
        if (dist.bitCount < 4) {
            rawBits += dist.bitCount;
        } else {
            rawBits += dist.bitCount - 4;
            freq[LOW_BASE + (dist.bits & 15)]++;
        }
        break;
    }
    case TOKEN_REPEAT_LAST:
        freq[SYMBOL50_REPEAT_LAST]++;
        break;
    case TOKEN_RECENT: {
        SlotBits len = LengthToSlot(token.length);
        freq[SYMBOL50_OLD_DISTANCE + token.value]++;
        freq[LENGTH_BASE + len.slot]++;
        rawBits += len.bitCount;
        break;
    }
    case TOKEN_FILTER:
        freq[SYMBOL50_FILTER]++;
        rawBits += 2 + 8 * FilterNumberBytes(0) + 2 + 8 * FilterNumberBytes(token.value) + 3;
        if (token.code == SF_DELTA) rawBits += 5;
        break;
    }
}

void SymbolStats::Add(const SymbolStats& other)
{
    for (unsigned s = 0; s < TABLE_LENGTHS_50; s++) freq[s] += other.freq[s];
    rawBits += other.rawBits;
}

void BuildBlockLengths(const SymbolStats& stats, uint8_t* lengths)
{
    for (unsigned a = 0; a < 4; a++)
        BuildCodeLengths(stats.freq + ALPHABET_BASE[a], ALPHABET_SIZE[a], HUFFMAN_MAX_BITS,
                         lengths + ALPHABET_BASE[a]);
}

uint64_t CodeLengthSectionBits(const uint8_t* lengths) { return CodeLengthSection(nullptr, lengths); }

void WriteCodeLengthSection(BitWriter& out, const uint8_t* lengths) { CodeLengthSection(&out, lengths); }

void BlockWriter::EncodeTokens(BitWriter& out, const LzToken* tokens, size_t count, const uint8_t* lengths)
{
    uint16_t codes[TABLE_LENGTHS_50];
    for (unsigned a = 0; a < 4; a++)
        BuildCanonicalCodes(lengths + ALPHABET_BASE[a], ALPHABET_SIZE[a], codes + ALPHABET_BASE[a]);
    auto put = [&](unsigned symbol) { out.Put(codes[symbol], lengths[symbol]); };
    for (size_t k = 0; k < count; k++) {
        const LzToken& token = tokens[k];
        switch (token.kind) {
        case TOKEN_LITERAL:
            put(token.value);
            break;
        case TOKEN_MATCH: {
            SlotBits len = LengthToSlot(token.length - LengthBonus(token.value));
            SlotBits dist = DistanceToSlot(token.value);
            put(SYMBOL50_FIRST_MATCH + len.slot);
            out.Put(len.bits, len.bitCount);
            put(DISTANCE_BASE + dist.slot);
            if (dist.bitCount < 4) {
                out.Put(dist.bits, dist.bitCount);
            } else {
                out.Put(dist.bits >> 4, dist.bitCount - 4);
                put(LOW_BASE + (dist.bits & 15));
            }
            break;
        }
        case TOKEN_REPEAT_LAST:
            put(SYMBOL50_REPEAT_LAST);
            break;
        case TOKEN_RECENT: {
            SlotBits len = LengthToSlot(token.length);
            put(SYMBOL50_OLD_DISTANCE + token.value);
            put(LENGTH_BASE + len.slot);
            out.Put(len.bits, len.bitCount);
            break;
        }
        case TOKEN_FILTER:
            // The block always starts where the record stands, so its offset is 0.
            put(SYMBOL50_FILTER);
            PutFilterNumber(out, 0);
            PutFilterNumber(out, token.value);
            out.Put(token.code, 3);
            if (token.code == SF_DELTA) out.Put(token.length - 1u, 5);
            break;
        }
    }
}

void BlockWriter::CloseBlock(size_t end)
{
    uint8_t fresh[TABLE_LENGTHS_50];
    BuildBlockLengths(blockStats, fresh);
    uint64_t freshBits = SymbolBits(blockStats, fresh) + CodeLengthSection(nullptr, fresh);
    bool reuse = haveTables && end > blockStart;
    for (unsigned s = 0; reuse && s < TABLE_LENGTHS_50; s++)
        if (blockStats.freq[s] != 0 && tables[s] == 0) reuse = false;
    if (reuse && SymbolBits(blockStats, tables) > freshBits) reuse = false;

    scratch.Clear();
    if (!reuse) {
        WriteCodeLengthSection(scratch, fresh);
        std::memcpy(tables, fresh, sizeof tables);
        haveTables = true;
    }
    EncodeTokens(scratch, pending.data() + blockStart, end - blockStart, tables);
    heldBits = scratch.BitCount();
    heldBody = scratch.Finish();
    heldTables = !reuse;
    haveHeld = true;
    blockStart = end;
    blockStats = SymbolStats();
}

bool BlockWriter::EmitHeld(PackedSink& sink, bool last, uint64_t& packedSize)
{
    if (!haveHeld) return true;
    haveHeld = false;
    uint32_t size = static_cast<uint32_t>(heldBody.size());
    unsigned sizeBytes = size < 0x100 ? 1 : size < 0x10000 ? 2 : 3;
    unsigned finalBits = static_cast<unsigned>(heldBits - 8 * uint64_t(size - 1));
    uint8_t header[5];
    header[0] = static_cast<uint8_t>((finalBits - 1) | ((sizeBytes - 1) << BLOCK_SIZE_BYTES_SHIFT) |
                                     (last ? BLOCK_FLAG_LAST_IN_ENTRY : 0) |
                                     (heldTables ? BLOCK_FLAG_TABLES : 0));
    header[1] = BlockHeaderCheck(header[0], size);
    for (unsigned k = 0; k < sizeBytes; k++) header[2 + k] = static_cast<uint8_t>(size >> (8 * k));
    if (!sink.PutPacked(header, 2 + sizeBytes) || !sink.PutPacked(heldBody.data(), heldBody.size()))
        return false;
    packedSize += 2 + sizeBytes + heldBody.size();
    return true;
}

bool BlockWriter::FlushPlanned(PackedSink& sink, bool final, uint64_t& packedSize)
{
    // Borders are chosen over a window of stretches at once: the cheapest way to cut the
    // window into blocks (each estimated with its own tables) is found by trying every block
    // that ends at each stretch border. All blocks but the window's last are written; that
    // one stays open, since the stretches after the window may still belong to it.
    const size_t stretchTokens = PLAN_STRETCH_TOKENS;
    for (;;) {
        const size_t first = blockStart;
        size_t available = pending.size() - first;
        size_t stretches = available / stretchTokens;
        if (final) stretches = (available + stretchTokens - 1) / stretchTokens;
        if (stretches == 0 || (!final && stretches < PLAN_STRETCHES)) break;
        stretches = std::min(stretches, PLAN_STRETCHES);
        std::vector<SymbolStats> parts(stretches);
        std::vector<size_t> border(stretches + 1, 0);
        for (size_t k = 0; k < stretches; k++) {
            border[k + 1] = std::min(available, (k + 1) * stretchTokens);
            for (size_t t = border[k]; t < border[k + 1]; t++) parts[k].Add(pending[first + t]);
        }
        std::vector<uint64_t> cost(stretches + 1, ~0ull);
        std::vector<size_t> from(stretches + 1, 0);
        cost[0] = 0;
        for (size_t j = 1; j <= stretches; j++) {
            SymbolStats block;
            for (size_t i = j; i-- > 0;) {
                block.Add(parts[i]);
                uint64_t bits = EstimateBlockBits(block);
                // One stretch always fits; longer blocks stay within the worker threads' limit.
                if (i + 1 < j && bits > MAX_BODY_BITS) break;
                if (cost[i] != ~0ull && cost[i] + bits < cost[j]) {
                    cost[j] = cost[i] + bits;
                    from[j] = i;
                }
            }
        }
        std::vector<size_t> cuts;
        for (size_t j = stretches; j != 0; j = from[j]) cuts.push_back(j);
        std::reverse(cuts.begin(), cuts.end());
        // Without more input coming, every block is written; otherwise the last stays open,
        // unless it is the whole window.
        size_t write = final || cuts.size() == 1 ? cuts.size() : cuts.size() - 1;
        size_t done = 0;
        for (size_t c = 0; c < write; c++) {
            blockStats = SymbolStats();
            for (size_t k = done; k < cuts[c]; k++) blockStats.Add(parts[k]);
            if (!EmitHeld(sink, false, packedSize)) return false;
            CloseBlock(first + border[cuts[c]]);
            done = cuts[c];
        }
        if (final && blockStart == pending.size()) break;
    }
    if (!final) return true;
    if (!haveHeld) {
        // An entry without tokens still needs its one (empty) block.
        blockStats = SymbolStats();
        CloseBlock(blockStart);
    }
    return EmitHeld(sink, true, packedSize);
}

bool BlockWriter::Flush(PackedSink& sink, bool final, uint64_t& packedSize)
{
    bool ok = planned ? FlushPlanned(sink, final, packedSize) : Close(sink, final, packedSize);
    // Planned borders leave no open block of the greedy kind behind.
    if (planned) blockEnd = blockStart;
    pending.erase(pending.begin(), pending.begin() + blockStart);
    blockEnd -= blockStart;
    blockStart = 0;
    return ok;
}

bool BlockWriter::CloseChunk(PackedSink& sink, uint64_t& packedSize)
{
    // As the end of an entry, but the last block stays held.
    if (!Close(sink, false, packedSize, true)) return false;
    pending.clear();
    blockStart = blockEnd = 0;
    haveTables = false;
    return true;
}

void BlockWriter::TakeChunkEnd(BlockWriter& chunk)
{
    std::swap(heldBody, chunk.heldBody);
    heldBits = chunk.heldBits;
    heldTables = chunk.heldTables;
    haveHeld = chunk.haveHeld;
    chunk.haveHeld = false;
    CopyTables(chunk);
    // The held block's tables are in force once it is written: the chunk writer forgot them
    // only for a chunk after it. A solid run's next entry may re-use them, as with one writer.
    haveTables = haveHeld;
}

void BlockWriter::CopyTables(const BlockWriter& from)
{
    std::memcpy(tables, from.tables, sizeof tables);
    haveTables = from.haveTables;
}

bool BlockWriter::Close(PackedSink& sink, bool final, uint64_t& packedSize, bool chunkEnd)
{
    const bool all = final || chunkEnd;
    for (;;) {
        size_t available = pending.size() - blockEnd;
        if (available == 0 || (available < STRETCH_TOKENS && !all)) break;
        size_t count = std::min(STRETCH_TOKENS, available);
        SymbolStats stretch;
        for (size_t k = blockEnd; k < blockEnd + count; k++) stretch.Add(pending[k]);
        const uint64_t stretchBits = EstimateBlockBits(stretch);
        if (blockEnd != blockStart) {
            SymbolStats merged = blockStats;
            merged.Add(stretch);
            uint64_t mergedBits = EstimateBlockBits(merged);
            if (mergedBits <= MAX_BODY_BITS && mergedBits <= blockBits + stretchBits) {
                blockStats = merged;
                blockBits = mergedBits;
                blockEnd += count;
                continue;
            }
            // Closing makes blockEnd the start of the next block.
            if (!EmitHeld(sink, false, packedSize)) return false;
            CloseBlock(blockEnd);
        }
        blockStats = stretch;
        blockBits = stretchBits;
        blockEnd += count;
    }
    if (!all) return true;
    if (blockEnd != blockStart || (!haveHeld && !chunkEnd)) {
        if (!EmitHeld(sink, false, packedSize)) return false;
        CloseBlock(blockEnd);
    }
    return chunkEnd || EmitHeld(sink, true, packedSize);
}
