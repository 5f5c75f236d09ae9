// The 2.9 compressor. An entry is cut into segments of at most SEGMENT_MAX bytes; each segment
// gets its filter (the filter block is the segment, announced by a record just before its
// first byte), the filtered bytes join the history, and a hash-chain parse turns them into
// tokens. Tokens are packed into blocks of options.blockSymbols symbols, each with its own
// tables coded as changes to the previous block's lengths. A streamed entry is cut into the
// same segments as a whole one, so both give the same bytes; history older than a dictionary
// is dropped as it goes (no match reaches it), and finished bytes leave after each segment.
//
// The writer mirrors every piece of decoder state a choice depends on: the recent distances
// and last length, the previous code lengths, and the filter programs and their last lengths.
#include "encode/Encoder29.h"
#include "decode/Decoder29.h"
#include "decode/Filters29.h"
#include "encode/BitWriter.h"
#include "encode/HuffmanBuilder.h"
#include "decode/PackedFormat50.h"
#include "encode/PpmEncoder.h"
#include "encode/StreamFilters.h"
#include <algorithm>
#include <cstring>

namespace {

// A filter block must fit the splitting filters' half of filter memory and stay within half
// of the smallest window, so it is complete in the window before write-out passes it.
constexpr uint32_t SEGMENT_MAX = MAX_SPLIT_BLOCK_29;
constexpr unsigned MAX_LEVEL = 5;
constexpr uint32_t MAX_MATCH = 257;   // longest length every match form can express
constexpr uint32_t HASH_BITS = 16;
constexpr uint32_t NO_POSITION = 0xFFFFFFFFu;
constexpr uint32_t SHORT_SEARCH = 64;  // distances examined for 2-byte matches
constexpr uint32_t NO_SYMBOL = 0xFFFF;
constexpr size_t TEXT_SAMPLE = 0x10000;  // first bytes of an entry the text test looks at
const uint32_t TABLE_SIZES[4] = {MAIN_SYMBOLS_29, DISTANCE_SYMBOLS_29, LOW_DISTANCE_SYMBOLS_29, LENGTH_SYMBOLS_29};
const uint32_t TABLE_OFFSETS[4] = {0, MAIN_SYMBOLS_29, MAIN_SYMBOLS_29 + DISTANCE_SYMBOLS_29,
                                   MAIN_SYMBOLS_29 + DISTANCE_SYMBOLS_29 + LOW_DISTANCE_SYMBOLS_29};

struct Token {
    uint16_t main;
    uint16_t lengthSlot = NO_SYMBOL;  // length table (recent-distance matches)
    uint16_t distanceSlot = NO_SYMBOL;
    uint16_t lowSymbol = NO_SYMBOL;
    uint8_t bitsA = 0, bitsB = 0;     // raw fields: after main or length slot; after distance slot
    uint32_t valueA = 0, valueB = 0;
    uint32_t record = 0;              // filter record index (main = SYMBOL29_FILTER)
};

uint32_t LengthSlot29(uint32_t v)  // v = length minus the form's minimum, 0..255
{
    uint32_t slot = 0;
    while (slot + 1 < LENGTH_SYMBOLS_29 && SLOTS29.lengthBase[slot + 1] <= v) slot++;
    return slot;
}

uint32_t DistanceSlot29(uint32_t v)  // v = distance - 1
{
    uint32_t slot = 0;
    while (slot + 1 < DISTANCE_SYMBOLS_29 && SLOTS29.distanceBase[slot + 1] <= v) slot++;
    return slot;
}

uint32_t LengthBonus29(uint32_t distance)
{
    return (distance >= LENGTH29_BONUS_DISTANCE1) + (distance >= LENGTH29_BONUS_DISTANCE2);
}

void PutNumber(BitWriter& w, uint32_t v)
{
    if (v < 16) {
        w.Put(0, 2);
        w.Put(v, 4);
    } else if (v < 256) {
        w.Put(1, 2);
        w.Put(v, 8);
    } else if (v < 0x10000) {
        w.Put(2, 2);
        w.Put(v, 16);
    } else {
        w.Put(3, 2);
        w.Put(v >> 16, 16);
        w.Put(v & 0xFFFF, 16);
    }
}

struct SegmentFilter {
    FilterKind29 kind = FK29_NONE;
    uint32_t registers[FILTER_REGISTERS_29] = {};
    uint32_t registerMask = 0;
};

}  // namespace

struct Encoder29::State {
    Encoder29Options options;
    uint32_t dictionary = 0;
    bool configured = false;
    bool haveSolidState = false;

    // Decoder state mirrored.
    uint32_t oldDistance[4] = {};
    uint32_t lastLength = 0;
    uint8_t previousLengths[TABLE_LENGTHS_29] = {};
    std::vector<FilterKind29> programs;
    std::vector<uint32_t> programLengths;
    uint32_t lastProgram = 0;

    // History: filtered bytes of this entry (and, solid, the end of the previous ones).
    std::vector<uint8_t> history;
    std::vector<uint32_t> head;
    std::vector<uint32_t> chain;
    uint32_t inserted = 0;

    // PPMd: the model goes on through a solid run once started.
    PpmEncoder ppm;
    bool ppmStarted = false;
    bool usePpm = false;             // the current entry is one PPMd block
    std::vector<uint8_t> ppmOut;
    bool ppmOk = true;

    std::vector<Token> tokens;
    std::vector<std::vector<uint8_t>> records;  // filter record bodies with their flags first
    BitWriter out;
    bool firstBlockOfEntry = true;

    // The entry being streamed: where its packed bytes go, the input of a segment not yet
    // complete, and how many of its bytes were encoded (the filters' offsets count them).
    PackedSink* sink = nullptr;
    bool entryOpen = false;
    std::vector<uint8_t> pending;
    std::vector<uint8_t> filtered;
    uint64_t entryDone = 0;
    uint32_t segmentMax = 0;

    void ResetEntryState(bool solid);
    // Keeps the last dictionary of history (all a match can reach); the match finder indexes
    // what is kept again as the parse goes on.
    void DropOldHistory();
    // Filters one segment of the entry, parses it and hands the finished bytes to the sink.
    bool EncodeSegment(const uint8_t* in, uint32_t n);
    // Packed bytes complete so far to the sink.
    bool Drain();
    EncodeStatus Fail(EncodeStatus status);
    uint32_t Hash(uint32_t pos) const
    {
        const uint8_t* p = history.data() + pos;
        return ((uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) * 2654435761u) >> (32 - HASH_BITS);
    }
    void InsertUpTo(uint32_t end);
    uint32_t MatchLength(uint32_t pos, uint32_t distance, uint32_t limit) const;
    void FindMatch(uint32_t pos, uint32_t limit, uint32_t& bestLength, uint32_t& bestDistance);
    void ParseSegment(uint32_t begin, uint32_t end);
    void PpmSegment(uint32_t begin, uint32_t end);
    void PpmRecord(const std::vector<uint8_t>& record);
    bool WantsPpm(const uint8_t* data, size_t size) const;
    void AddLiteral(uint8_t b) { AddToken(Token{b}); }
    void AddMatch(uint32_t length, uint32_t distance);
    void AddToken(const Token& t);
    SegmentFilter ChooseFilter(const uint8_t* data, uint32_t size);
    void AddFilterRecord(const SegmentFilter& f, uint32_t length);
    void FlushBlock(bool last);
    void WriteTables(const uint8_t* lengths, bool keep);
    void WriteToken(const Token& t, const uint16_t* codes, const uint8_t* lengths);
};

void Encoder29::State::ResetEntryState(bool solid)
{
    if (!solid) {
        std::fill(std::begin(oldDistance), std::end(oldDistance), 0u);
        lastLength = 0;
        std::memset(previousLengths, 0, sizeof previousLengths);
        programs.clear();
        programLengths.clear();
        lastProgram = 0;
        history.clear();
        head.clear();
    } else if (history.size() > 2 * size_t(dictionary)) {
        // Only the last dictionary of history can be referred to. Dropping the rest now and
        // then (not at every entry) keeps many small solid entries from re-indexing it each time.
        DropOldHistory();
    }
    if (head.empty()) {
        // The match finder starts over the kept history; it is indexed as the parse reaches it.
        head.assign(size_t(1) << HASH_BITS, NO_POSITION);
        chain.assign(history.size(), NO_POSITION);
        inserted = 0;
    }
    tokens.clear();
    records.clear();
    firstBlockOfEntry = true;
}

void Encoder29::State::DropOldHistory()
{
    history.erase(history.begin(), history.end() - dictionary);
    head.assign(size_t(1) << HASH_BITS, NO_POSITION);
    chain.assign(history.size(), NO_POSITION);
    inserted = 0;
}

bool Encoder29::State::EncodeSegment(const uint8_t* in, uint32_t n)
{
    if (filtered.size() < segmentMax) filtered.resize(segmentMax);
    SegmentFilter f = ChooseFilter(in, n);
    const uint32_t offset = uint32_t(entryDone);  // the block's position in the entry's output
    bool ok = true;
    switch (f.kind) {
    case FK29_E8: ok = ForwardX86Filter29(in, n, offset, false, filtered.data()); break;
    case FK29_E8E9: ok = ForwardX86Filter29(in, n, offset, true, filtered.data()); break;
    case FK29_ITANIUM: ok = ForwardItaniumFilter29(in, n, offset, filtered.data()); break;
    case FK29_DELTA: ForwardDeltaFilter29(in, n, f.registers[0], filtered.data()); break;
    case FK29_RGB: ForwardRgbFilter29(in, n, f.registers[0] - 3, f.registers[1], filtered.data()); break;
    case FK29_AUDIO: ForwardAudioFilter29(in, n, f.registers[0], filtered.data()); break;
    case FK29_NONE: break;
    }
    if (!ok) f.kind = FK29_NONE;
    const uint32_t begin = uint32_t(history.size());
    if (f.kind == FK29_NONE) {
        history.insert(history.end(), in, in + n);
    } else {
        AddFilterRecord(f, n);
        history.insert(history.end(), filtered.data(), filtered.data() + n);
    }
    if (usePpm) PpmSegment(begin, begin + n);
    else ParseSegment(begin, begin + n);
    entryDone += n;
    // A segment never refers further back than the dictionary, so history beyond it goes now
    // and then: memory follows the dictionary, not the entry.
    if (history.size() > 2 * size_t(dictionary)) DropOldHistory();
    return Drain();
}

bool Encoder29::State::Drain()
{
    std::vector<uint8_t>& bytes = usePpm ? ppmOut : out.WholeBytes();
    if (bytes.empty()) return true;
    bool put = sink->PutPacked(bytes.data(), bytes.size());
    bytes.clear();
    return put;
}

EncodeStatus Encoder29::State::Fail(EncodeStatus status)
{
    entryOpen = false;
    haveSolidState = false;
    ppmStarted = false;
    return status;
}

void Encoder29::State::InsertUpTo(uint32_t end)
{
    if (chain.size() < history.size()) chain.resize(history.size(), NO_POSITION);
    for (; inserted < end && inserted + 3 <= history.size(); inserted++) {
        uint32_t h = Hash(inserted);
        chain[inserted] = head[h];
        head[h] = inserted;
    }
}

uint32_t Encoder29::State::MatchLength(uint32_t pos, uint32_t distance, uint32_t limit) const
{
    const uint8_t* a = history.data() + pos;
    const uint8_t* b = a - distance;
    uint32_t n = 0;
    while (n < limit && a[n] == b[n]) n++;
    return n;
}

void Encoder29::State::FindMatch(uint32_t pos, uint32_t limit, uint32_t& bestLength, uint32_t& bestDistance)
{
    // Chain entries examined, and the length at which a match is taken without looking further.
    static const unsigned DEPTH[MAX_LEVEL + 1] = {0, 4, 12, 32, 96, 384};
    static const unsigned NICE[MAX_LEVEL + 1] = {0, 16, 32, 64, 128, MAX_MATCH};
    bestLength = 0;
    bestDistance = 0;
    if (limit < 3) return;
    InsertUpTo(pos);
    unsigned depth = DEPTH[options.level];
    const uint32_t fullLimit = limit;
    limit = std::min<uint32_t>(limit, NICE[options.level]);
    uint32_t candidate = head[Hash(pos)];
    while (candidate != NO_POSITION && depth-- > 0) {
        uint32_t distance = pos - candidate;
        if (distance > dictionary) break;
        // Only a longer match matters: the byte that would make it longer is checked first.
        if (bestLength > 0 && history[pos + bestLength] != history[candidate + bestLength]) {
            candidate = chain[candidate];
            continue;
        }
        uint32_t length = MatchLength(pos, distance, limit);
        // Candidates come nearest first: a farther one must be longer. Far matches must also
        // be long enough for their length form (the decoder adds the distance bonus).
        if (length >= 3 + LengthBonus29(distance) && length > bestLength) {
            bestLength = length;
            bestDistance = distance;
            if (length >= limit) break;
        }
        candidate = chain[candidate];
    }
    // A match cut at the nice length may go on.
    if (bestLength == limit && limit < fullLimit) bestLength = MatchLength(pos, bestDistance, fullLimit);
}

void Encoder29::State::AddToken(const Token& t)
{
    tokens.push_back(t);
}

void Encoder29::State::AddMatch(uint32_t length, uint32_t distance)
{
    Token t{0};
    if (length == lastLength && distance == oldDistance[0]) {
        t.main = SYMBOL29_REPEAT_LAST;
        AddToken(t);
        return;
    }
    for (uint32_t i = 0; i < 4; i++) {
        if (oldDistance[i] != distance) continue;
        for (uint32_t k = i; k > 0; k--) oldDistance[k] = oldDistance[k - 1];
        oldDistance[0] = distance;
        lastLength = length;
        t.main = uint16_t(SYMBOL29_OLD_DISTANCE + i);
        uint32_t slot = LengthSlot29(length - 2);
        t.lengthSlot = uint16_t(slot);
        t.bitsA = SLOTS29.lengthBits[slot];
        t.valueA = length - 2 - SLOTS29.lengthBase[slot];
        AddToken(t);
        return;
    }
    std::memmove(oldDistance + 1, oldDistance, 3 * sizeof oldDistance[0]);
    oldDistance[0] = distance;
    lastLength = length;
    if (length == 2) {
        uint32_t i = 0;
        while (i + 1 < 8 && SLOTS29.shortBase[i + 1] <= distance - 1) i++;
        t.main = uint16_t(SYMBOL29_SHORT_DISTANCE + i);
        t.bitsA = SLOTS29.shortBits[i];
        t.valueA = distance - 1 - SLOTS29.shortBase[i];
        AddToken(t);
        return;
    }
    uint32_t coded = length - LengthBonus29(distance) - 3;
    uint32_t slot = LengthSlot29(coded);
    t.main = uint16_t(SYMBOL29_FIRST_MATCH + slot);
    t.bitsA = SLOTS29.lengthBits[slot];
    t.valueA = coded - SLOTS29.lengthBase[slot];
    uint32_t d = DistanceSlot29(distance - 1);
    uint32_t rest = distance - 1 - SLOTS29.distanceBase[d];
    uint32_t bits = SLOTS29.distanceBits[d];
    t.distanceSlot = uint16_t(d);
    if (d > 9) {
        t.bitsB = uint8_t(bits - 4);
        t.valueB = rest >> 4;
        t.lowSymbol = uint16_t(rest & 15);
    } else {
        t.bitsB = uint8_t(bits);
        t.valueB = rest;
    }
    AddToken(t);
}

void Encoder29::State::ParseSegment(uint32_t begin, uint32_t end)
{
    const bool lazy = options.level >= 2;
    const bool shortMatches = options.level >= 3;
    uint32_t pos = begin;
    while (pos < end) {
        const uint32_t limit = std::min(MAX_MATCH, end - pos);
        // History before pos is this entry's (or, solid, the kept end of earlier ones).
        const uint32_t reach = std::min(pos, dictionary);
        // Recent distances first: they cost no distance code.
        uint32_t repLength = 0, repDistance = 0;
        for (uint32_t i = 0; i < 4; i++) {
            uint32_t d = oldDistance[i];
            if (d == 0 || d > reach || d > pos) continue;
            uint32_t n = MatchLength(pos, d, limit);
            if (n > repLength) repLength = n, repDistance = d;
        }
        uint32_t length, distance;
        FindMatch(pos, limit, length, distance);
        if (repLength >= 2 && repLength + 1 >= length) {
            length = repLength;
            distance = repDistance;
        }
        if (length < 2 && shortMatches && limit >= 2) {
            for (uint32_t d = 1; d <= SHORT_SEARCH && d <= reach; d++) {
                if (MatchLength(pos, d, 2) == 2) {
                    length = 2;
                    distance = d;
                    break;
                }
            }
        }
        if (length >= 3 && lazy && pos + 1 < end && distance != repDistance) {
            uint32_t nextLength, nextDistance;
            FindMatch(pos + 1, std::min(MAX_MATCH, end - pos - 1), nextLength, nextDistance);
            if (nextLength > length + 1) length = 0;  // a literal, then the better match
        }
        if (length >= 2) {
            AddMatch(length, distance);
            pos += length;
        } else {
            AddLiteral(history[pos]);
            pos++;
        }
        if (tokens.size() >= options.blockSymbols) FlushBlock(false);
    }
}

SegmentFilter Encoder29::State::ChooseFilter(const uint8_t* data, uint32_t size)
{
    SegmentFilter f;
    switch (options.filter) {
    case FILTER29_NONE: return f;
    case FILTER29_AUTO: {
        FilterPick pick = PickFilter(data, size);
        if (!pick.use) return f;
        if (pick.code == SF_E8) f.kind = FK29_E8;
        else if (pick.code == SF_E8E9) f.kind = FK29_E8E9;
        else if (pick.code == SF_DELTA) {
            f.kind = FK29_DELTA;
            f.registers[0] = pick.channels;
            f.registerMask = 1;
        }
        return f;
    }
    case FILTER29_E8: f.kind = FK29_E8; break;
    case FILTER29_E8E9: f.kind = FK29_E8E9; break;
    case FILTER29_ITANIUM: f.kind = FK29_ITANIUM; break;
    case FILTER29_DELTA:
        f.kind = FK29_DELTA;
        f.registers[0] = options.channels;
        f.registerMask = 1;
        break;
    case FILTER29_RGB:
        f.kind = FK29_RGB;
        f.registers[0] = options.rgbStride + 3;
        f.registers[1] = options.rgbFirstColour;
        f.registerMask = options.rgbFirstColour ? 3 : 1;
        if (size < 3 || options.rgbStride > size) f.kind = FK29_NONE;
        break;
    case FILTER29_AUDIO:
        f.kind = FK29_AUDIO;
        f.registers[0] = options.channels;
        f.registerMask = 1;
        break;
    }
    return f;
}

void Encoder29::State::AddFilterRecord(const SegmentFilter& f, uint32_t length)
{
    BitWriter body;
    uint32_t flags = 0;
    uint32_t p = 0;
    while (p < programs.size() && programs[p] != f.kind) p++;
    const bool newProgram = p == programs.size();
    if (newProgram) {
        programs.push_back(f.kind);
        programLengths.push_back(0);
    }
    if (newProgram || p != lastProgram) {
        flags |= FILTER29_FLAG_PROGRAM;
        PutNumber(body, p + 1);
    }
    lastProgram = p;
    PutNumber(body, 0);  // the block starts at the next byte
    if (newProgram || programLengths[p] != length) {
        flags |= FILTER29_FLAG_LENGTH;
        PutNumber(body, length);
        programLengths[p] = length;
    }
    if (f.registerMask) {
        flags |= FILTER29_FLAG_REGISTERS;
        body.Put(f.registerMask, 7);
        for (uint32_t i = 0; i < FILTER_REGISTERS_29; i++)
            if (f.registerMask & (1u << i)) PutNumber(body, f.registers[i]);
    }
    if (newProgram) {
        std::vector<uint8_t> code = MakeFilterProgram29(f.kind);
        PutNumber(body, uint32_t(code.size()));
        for (uint8_t b : code) body.Put(b, 8);
    }
    std::vector<uint8_t> bytes = body.Finish();
    bytes.insert(bytes.begin(), uint8_t(flags));
    if (usePpm) {
        PpmRecord(bytes);
        return;
    }
    Token t{uint16_t(SYMBOL29_FILTER)};
    t.record = uint32_t(records.size());
    records.push_back(std::move(bytes));
    AddToken(t);
}

// A filter record in a PPMd block: the escape, code 3, then flags, size and body as symbols.
// The size bytes here are most significant first.
void Encoder29::State::PpmRecord(const std::vector<uint8_t>& record)
{
    const uint32_t flags = record[0];
    const uint32_t size = uint32_t(record.size() - 1);
    bool ok = ppm.EncodeSymbol(uint8_t(ppm.EscapeByte())) && ppm.EncodeSymbol(PPM29_FILTER);
    if (size <= FILTER29_SIZE_IN_BYTE) {
        ok = ok && ppm.EncodeSymbol(uint8_t(flags | (size - 1)));
    } else if (size - FILTER29_BYTE_SIZE_BASE <= 0xFF) {
        ok = ok && ppm.EncodeSymbol(uint8_t(flags | FILTER29_SIZE_IN_BYTE)) &&
             ppm.EncodeSymbol(uint8_t(size - FILTER29_BYTE_SIZE_BASE));
    } else {
        ok = ok && ppm.EncodeSymbol(uint8_t(flags | FILTER29_SIZE_IN_WORD)) &&
             ppm.EncodeSymbol(uint8_t(size >> 8)) && ppm.EncodeSymbol(uint8_t(size));
    }
    for (size_t i = 1; i < record.size(); i++) ok = ok && ppm.EncodeSymbol(record[i]);
    ppmOk = ppmOk && ok;
}

// Bytes go to the model one by one, except runs of the previous byte and long matches, which
// the escape sequences carry in a few symbols.
void Encoder29::State::PpmSegment(uint32_t begin, uint32_t end)
{
    constexpr uint32_t MIN_RUN = 4, MAX_RUN = 259, MIN_COPY = 32, MAX_COPY = 287;
    uint32_t pos = begin;
    while (pos < end) {
        const uint32_t left = end - pos;
        if (pos > 0 && left >= MIN_RUN) {
            uint32_t run = MatchLength(pos, 1, std::min(left, MAX_RUN));
            if (run >= MIN_RUN) {
                ppmOk = ppmOk && ppm.EncodeRun(run);
                pos += run;
                continue;
            }
        }
        if (left >= MIN_COPY) {
            uint32_t length, distance;
            FindMatch(pos, std::min(left, MAX_COPY), length, distance);
            if (length >= MIN_COPY && distance >= 2) {
                ppmOk = ppmOk && ppm.EncodeMatch(distance, length);
                pos += length;
                continue;
            }
        }
        ppmOk = ppmOk && ppm.EncodeLiteral(history[pos]);
        pos++;
    }
}

bool Encoder29::State::WantsPpm(const uint8_t* data, size_t size) const
{
    if (options.method == METHOD29_PPM) return true;
    if (options.method == METHOD29_LZ || options.level < 4 || size < 1024) return false;
    // Text: nearly all bytes printable or line and tab controls.
    const size_t sample = std::min<size_t>(size, TEXT_SAMPLE);
    size_t text = 0;
    for (size_t i = 0; i < sample; i++) {
        uint8_t b = data[i];
        text += (b >= 0x20 && b < 0x7F) || b == '\n' || b == '\r' || b == '\t' || b >= 0xC0;
    }
    return text * 20 >= sample * 19;
}

void Encoder29::State::WriteTables(const uint8_t* lengths, bool keep)
{
    // A block start begins on a byte boundary: bit 15 clear (LZ), bit 14 = keep.
    out.Finish();
    out.Put(0, 1);
    out.Put(keep ? 1 : 0, 1);
    if (!keep) std::memset(previousLengths, 0, sizeof previousLengths);

    std::vector<uint8_t> symbols;
    std::vector<uint8_t> extra;
    for (uint32_t i = 0; i < TABLE_LENGTHS_29;) {
        uint32_t run = 1;
        while (i + run < TABLE_LENGTHS_29 && lengths[i + run] == lengths[i] && run < 138) run++;
        if (lengths[i] == 0 && run >= 3) {
            if (run <= 10)
                symbols.push_back(CODE_LENGTH_ZEROS_SHORT), extra.push_back(uint8_t(run - 3));
            else
                symbols.push_back(CODE_LENGTH_ZEROS_LONG), extra.push_back(uint8_t(run - 11));
            i += run;
            continue;
        }
        if (i > 0 && lengths[i] == lengths[i - 1]) {
            // Repeats of the previous length, counted from this position.
            uint32_t rep = 0;
            while (i + rep < TABLE_LENGTHS_29 && lengths[i + rep] == lengths[i - 1] && rep < 138) rep++;
            if (rep >= 3) {
                if (rep <= 10)
                    symbols.push_back(CODE_LENGTH_REPEAT_SHORT), extra.push_back(uint8_t(rep - 3));
                else
                    symbols.push_back(CODE_LENGTH_REPEAT_LONG), extra.push_back(uint8_t(rep - 11));
                i += rep;
                continue;
            }
        }
        symbols.push_back(uint8_t((lengths[i] - previousLengths[i]) & 15));
        extra.push_back(0);
        i++;
    }
    uint32_t freq[CODE_LENGTH_SYMBOLS] = {};
    for (uint8_t s : symbols) freq[s]++;
    uint8_t clen[CODE_LENGTH_SYMBOLS];
    uint16_t ccode[CODE_LENGTH_SYMBOLS];
    BuildCodeLengths(freq, CODE_LENGTH_SYMBOLS, HUFFMAN_MAX_BITS, clen);
    BuildCanonicalCodes(clen, CODE_LENGTH_SYMBOLS, ccode);
    for (uint32_t i = 0; i < CODE_LENGTH_SYMBOLS;) {
        if (clen[i] == 0) {
            uint32_t run = 1;
            while (i + run < CODE_LENGTH_SYMBOLS && clen[i + run] == 0 && run < 17) run++;
            if (run >= 3) {
                out.Put(15, 4);
                out.Put(run - 2, 4);
                i += run;
                continue;
            }
        }
        out.Put(clen[i], 4);
        if (clen[i] == 15) out.Put(0, 4);
        i++;
    }
    for (size_t k = 0; k < symbols.size(); k++) {
        uint32_t s = symbols[k];
        out.Put(ccode[s], clen[s]);
        if (s == CODE_LENGTH_REPEAT_SHORT || s == CODE_LENGTH_ZEROS_SHORT) out.Put(extra[k], 3);
        if (s == CODE_LENGTH_REPEAT_LONG || s == CODE_LENGTH_ZEROS_LONG) out.Put(extra[k], 7);
    }
    std::memcpy(previousLengths, lengths, TABLE_LENGTHS_29);
}

void Encoder29::State::WriteToken(const Token& t, const uint16_t* codes, const uint8_t* lengths)
{
    const uint16_t* mainCodes = codes + TABLE_OFFSETS[0];
    const uint8_t* mainLengths = lengths + TABLE_OFFSETS[0];
    out.Put(mainCodes[t.main], mainLengths[t.main]);
    if (t.main == SYMBOL29_FILTER) {
        const std::vector<uint8_t>& r = records[t.record];
        const uint32_t flags = r[0];
        const uint32_t size = uint32_t(r.size() - 1);
        if (size <= FILTER29_SIZE_IN_BYTE) {
            out.Put(flags | (size - 1), 8);
        } else if (size - FILTER29_BYTE_SIZE_BASE <= 0xFF) {
            out.Put(flags | FILTER29_SIZE_IN_BYTE, 8);
            out.Put(size - FILTER29_BYTE_SIZE_BASE, 8);
        } else {
            out.Put(flags | FILTER29_SIZE_IN_WORD, 8);
            out.Put(size, 16);
        }
        for (size_t i = 1; i < r.size(); i++) out.Put(r[i], 8);
        return;
    }
    if (t.lengthSlot != NO_SYMBOL) {
        out.Put(codes[TABLE_OFFSETS[3] + t.lengthSlot], lengths[TABLE_OFFSETS[3] + t.lengthSlot]);
    }
    out.Put(t.valueA, t.bitsA);
    if (t.distanceSlot != NO_SYMBOL) {
        out.Put(codes[TABLE_OFFSETS[1] + t.distanceSlot], lengths[TABLE_OFFSETS[1] + t.distanceSlot]);
        out.Put(t.valueB, t.bitsB);
        if (t.lowSymbol != NO_SYMBOL)
            out.Put(codes[TABLE_OFFSETS[2] + t.lowSymbol], lengths[TABLE_OFFSETS[2] + t.lowSymbol]);
    }
}

void Encoder29::State::FlushBlock(bool last)
{
    if (tokens.empty() && !last) return;
    uint32_t freq[TABLE_LENGTHS_29] = {};
    for (const Token& t : tokens) {
        freq[TABLE_OFFSETS[0] + t.main]++;
        if (t.lengthSlot != NO_SYMBOL) freq[TABLE_OFFSETS[3] + t.lengthSlot]++;
        if (t.distanceSlot != NO_SYMBOL) freq[TABLE_OFFSETS[1] + t.distanceSlot]++;
        if (t.lowSymbol != NO_SYMBOL) freq[TABLE_OFFSETS[2] + t.lowSymbol]++;
    }
    freq[SYMBOL29_END_OF_BLOCK]++;  // every block ends with it
    uint8_t lengths[TABLE_LENGTHS_29];
    uint16_t codes[TABLE_LENGTHS_29];
    for (uint32_t k = 0; k < 4; k++) {
        BuildCodeLengths(freq + TABLE_OFFSETS[k], TABLE_SIZES[k], HUFFMAN_MAX_BITS, lengths + TABLE_OFFSETS[k]);
        BuildCanonicalCodes(lengths + TABLE_OFFSETS[k], TABLE_SIZES[k], codes + TABLE_OFFSETS[k]);
    }
    // The first block of an entry codes its lengths from zero, later ones as changes.
    WriteTables(lengths, !firstBlockOfEntry);
    firstBlockOfEntry = false;
    for (const Token& t : tokens) WriteToken(t, codes, lengths);
    tokens.clear();
    records.clear();
    out.Put(codes[SYMBOL29_END_OF_BLOCK], lengths[SYMBOL29_END_OF_BLOCK]);
    // Bit 15 set: new tables follow. At the entry end: bit 15 clear and bit 14 set, so the
    // next solid entry starts with a block start of its own.
    if (last) out.Put(1, 2);
    else out.Put(1, 1);
}

void EntryProfile29::Add(const uint8_t* data, size_t count)
{
    if (head.size() < TEXT_SAMPLE) {
        size_t n = std::min(count, TEXT_SAMPLE - head.size());
        head.insert(head.end(), data, data + n);
    }
    for (size_t i = 0; i < count; i++) counts[data[i]]++;
    size += count;
}

Encoder29::Encoder29() : state(new State) {}
Encoder29::~Encoder29() = default;

EncodeStatus Encoder29::Configure(const Encoder29Options& options)
{
    if (options.level < 1 || options.level > MAX_LEVEL) return ENCODE_BAD_OPTIONS;
    if (options.dictionarySize == 0 || options.dictionarySize > ENCODER29_MAX_DICTIONARY) return ENCODE_BAD_OPTIONS;
    if (options.blockSymbols == 0) return ENCODE_BAD_OPTIONS;
    if (options.ppmMemoryMb < 1 || options.ppmMemoryMb > 256 || options.ppmOrder < 2 || options.ppmOrder > 64)
        return ENCODE_BAD_OPTIONS;
    if (options.filter == FILTER29_DELTA && (options.channels < 1 || options.channels > 1024)) return ENCODE_BAD_OPTIONS;
    if (options.filter == FILTER29_AUDIO && (options.channels < 1 || options.channels > 128)) return ENCODE_BAD_OPTIONS;
    if (options.filter == FILTER29_RGB && (options.rgbStride < 3 || options.rgbStride % 3 != 0 || options.rgbFirstColour > 2)) return ENCODE_BAD_OPTIONS;
    State& s = *state;
    s.options = options;
    s.dictionary = ENCODER29_MIN_DICTIONARY;
    while (s.dictionary < options.dictionarySize) s.dictionary <<= 1;
    s.configured = true;
    s.haveSolidState = false;
    s.ppmStarted = false;
    return ENCODE_OK;
}

void Encoder29::SetMethod(Method29 method)
{
    state->options.method = method;
}

uint32_t Encoder29::DictionarySize() const
{
    return state->dictionary;
}

EncodeStatus Encoder29::EncodeEntry(const uint8_t* data, size_t size, bool solid, std::vector<uint8_t>& packed)
{
    EntryProfile29 profile;
    profile.Add(data, size);
    MemorySink sink;
    EncodeStatus status = BeginEntry(sink, profile, solid);
    if (status == ENCODE_OK) status = Write(data, size);
    if (status == ENCODE_OK) status = FinishEntry();
    if (status == ENCODE_OK) packed.insert(packed.end(), sink.bytes.begin(), sink.bytes.end());
    return status;
}

EncodeStatus Encoder29::BeginEntry(PackedSink& sink, const EntryProfile29& profile, bool solid)
{
    State& s = *state;
    if (!s.configured) return ENCODE_BAD_STATE;
    const bool continues = solid && s.haveSolidState;
    // Until the entry is finished, its state is not one a following entry may continue.
    s.haveSolidState = false;
    s.ResetEntryState(continues);
    s.out.Clear();
    s.sink = &sink;
    s.entryOpen = true;
    s.entryDone = 0;
    s.pending.clear();
    s.segmentMax = std::min(SEGMENT_MAX, s.dictionary / 2);
    s.usePpm = s.WantsPpm(profile.head.data(), profile.size);
    if (s.usePpm) {
        // The escape byte is the rarest byte of the entry, so escapes stay rare.
        int escape = 0;
        for (int b = 1; b < 256; b++)
            if (profile.counts[b] < profile.counts[escape]) escape = b;
        // A new model unless a solid run goes on with one.
        const bool reset = !(continues && s.ppmStarted);
        const int order = PpmRepresentableOrder(s.options.ppmOrder);
        s.ppmOut.clear();
        s.ppmOk = true;
        s.ppmStarted = false;
        if (!s.ppm.StartBlock(s.ppmOut, order, s.options.ppmMemoryMb, escape, reset)) {
            s.entryOpen = false;
            return ENCODE_BAD_OPTIONS;
        }
        s.ppmStarted = true;
    }
    return ENCODE_OK;
}

EncodeStatus Encoder29::Write(const uint8_t* data, size_t size)
{
    State& s = *state;
    if (!s.entryOpen) return ENCODE_BAD_STATE;
    while (size != 0) {
        // Whole segments are taken straight from the caller; a partial one waits for more.
        if (s.pending.empty() && size >= s.segmentMax) {
            if (!s.EncodeSegment(data, s.segmentMax)) return s.Fail(ENCODE_SINK_FAILED);
            data += s.segmentMax;
            size -= s.segmentMax;
            continue;
        }
        size_t n = std::min(size, s.segmentMax - s.pending.size());
        s.pending.insert(s.pending.end(), data, data + n);
        data += n;
        size -= n;
        if (s.pending.size() == s.segmentMax) {
            if (!s.EncodeSegment(s.pending.data(), s.segmentMax)) return s.Fail(ENCODE_SINK_FAILED);
            s.pending.clear();
        }
    }
    return ENCODE_OK;
}

EncodeStatus Encoder29::FinishEntry()
{
    State& s = *state;
    if (!s.entryOpen) return ENCODE_BAD_STATE;
    if (!s.pending.empty()) {
        if (!s.EncodeSegment(s.pending.data(), uint32_t(s.pending.size()))) return s.Fail(ENCODE_SINK_FAILED);
        s.pending.clear();
    }
    if (s.usePpm) {
        s.ppmOk = s.ppmOk && s.ppm.EncodeEndOfData();
        // The model refused a symbol: the solid state no longer matches any decoder.
        if (!s.ppmOk) return s.Fail(ENCODE_BAD_STATE);
        if (!s.Drain()) return s.Fail(ENCODE_SINK_FAILED);
    } else {
        s.FlushBlock(true);
        s.out.Finish();
        if (!s.Drain()) return s.Fail(ENCODE_SINK_FAILED);
    }
    s.entryOpen = false;
    s.haveSolidState = true;
    return ENCODE_OK;
}

EncodeStatus EncodeBuffer29(const Encoder29Options& options, const void* data, size_t size, std::vector<uint8_t>& packed)
{
    Encoder29 encoder;
    EncodeStatus status = encoder.Configure(options);
    if (status != ENCODE_OK) return status;
    return encoder.EncodeEntry(static_cast<const uint8_t*>(data), size, false, packed);
}
