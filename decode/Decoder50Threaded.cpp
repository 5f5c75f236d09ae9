// The threaded form of the 5.0 decoder: read-ahead, distribution of blocks to worker threads,
// their decoding into items, and the replay of the items into the owner's window.
#include "decode/Decoder50Threaded.h"
#include "decode/Slots50.h"
#include <algorithm>
#include <cstring>

namespace {

enum ItemKind : uint8_t {
    ITEM_LITERALS,      // length literals, next in the slot's literal bytes
    ITEM_MATCH,         // length at distance value (length increases applied)
    ITEM_REPEAT_LAST,   // the last match again
    ITEM_OLD_DISTANCE,  // length at recent distance number extra
    ITEM_FILTER,        // type extra, channels length, block start value; the next item ...
    ITEM_FILTER_LENGTH, // ... holds the block length
};

constexpr uint32_t SYMBOL_FILTER = 256;
constexpr uint32_t SYMBOL_REPEAT_LAST = 257;
constexpr uint32_t SYMBOL_FIRST_MATCH = 262;
constexpr uint32_t MAX_LITERAL_RUN = 0xFFFF;

// A block is distributed only with this many bytes from its header on: the header and the
// longest table set (under 840 bytes) then come from real data, so reading them can neither
// fail nor differ from the loop's own reading, which may refill in between.
constexpr uint32_t MIN_BYTES_AHEAD = 2048;
// Workers start no symbol in the last bytes of the data read so far: the longest symbol with a
// filter record and the peek behind it stay inside real data, and the loop itself decodes the
// end of the input, where its refills decide when the entry stops.
constexpr uint32_t WORKER_MARGIN = 64;
// Zero bytes kept behind the data (the slack of the read-ahead buffer).
constexpr uint32_t READ_AHEAD_SLACK = 4096;
// Items a slot reserves up front; the arrays grow as needed.
constexpr size_t INITIAL_ITEMS = 16640;

const SlotTables50 SLOTS;

inline uint32_t TopBits(uint64_t w, uint32_t n)
{
    return uint32_t((w >> 1) >> (63 - n));  // n = 0 gives 0
}

inline uint32_t TakeSymbol(uint32_t e, uint64_t& w, size_t& bitPos)
{
    uint32_t n = e & LOOKUP_LENGTH_MASK;
    w <<= n;
    bitPos += n;
    return e >> LOOKUP_SYMBOL_SHIFT;
}

inline uint32_t TakeBits(const uint8_t* in, size_t& bitPos, uint32_t n)
{
    uint32_t v = TopBits(BitReader::PeekWide(in, bitPos), n);
    bitPos += n;
    return v;
}

uint32_t ReadFilterNumber(const uint8_t* in, size_t& bitPos)
{
    uint32_t bytes = TakeBits(in, bitPos, 2) + 1;
    uint32_t value = 0;
    for (uint32_t i = 0; i < bytes; i++) value |= TakeBits(in, bitPos, 8) << (8 * i);
    return value;
}

}  // namespace

ThreadedDecode50::ThreadedDecode50(Decoder& decoder, uint32_t threadCount)
    : owner(decoder), threads(threadCount), tasks{}
{
}

ThreadedDecode50::~ThreadedDecode50() = default;

uint64_t Decoder::BlocksDecodedAhead() const
{
    return threaded ? threaded->BlocksDecodedAhead() : 0;
}

bool Decoder::NextBlock()
{
    return threadedActive ? threaded->NextBlock() : ReadBlockHeader();
}

void ThreadedDecode50::Run(bool solid)
{
    if (!buffer) {
        // Not cleared: only bytes below dataSize and the zeroed slack behind them are ever read.
        buffer.reset(new uint8_t[READ_AHEAD + READ_AHEAD_SLACK]);
        slots.resize(2 * size_t(threads));
        for (Slot& s : slots) {
            s.ownTables.reset(new HuffmanTable[TABLE_COUNT]);
            s.items.reserve(INITIAL_ITEMS);
        }
        pool.reset(new WorkerPool(threads));
    }
    bufferAt = 0;
    dataSize = 0;
    servedTo = 0;
    inputEnded = inputFailed = false;
    nextSlot = slotCount = 0;
    std::memset(buffer.get(), 0, READ_AHEAD_SLACK);

    struct Driving {
        Decoder& d;
        Driving(Decoder& decoder, PackedIo* source) : d(decoder)
        {
            d.input = source;
            d.threadedActive = true;
        }
        ~Driving()
        {
            d.input = &d.stream;
            d.threadedActive = false;
        }
    } driving(owner, this);
    owner.Run50(solid);
}

void ThreadedDecode50::WriteUnpacked(const uint8_t* bytes, size_t count)
{
    owner.stream.WriteUnpacked(bytes, count);
}

// Keeps the data from keepFrom on and reads as much more as the buffer takes, in whole
// multiples of 16 bytes so a deciphering stream is never asked for a part of a block.
void ThreadedDecode50::Fill(uint64_t keepFrom)
{
    if (inputEnded || inputFailed) return;
    keepFrom = std::min(std::max(keepFrom, bufferAt), BufferEnd());
    uint32_t drop = uint32_t(keepFrom - bufferAt);
    if (drop > 0) {
        std::memmove(buffer.get(), buffer.get() + drop, dataSize - drop);
        dataSize -= drop;
        bufferAt = keepFrom;
    }
    while (READ_AHEAD - dataSize >= 16) {
        int32_t want = int32_t((READ_AHEAD - dataSize) & ~15u);
        int32_t got = owner.stream.ReadPacked(buffer.get() + dataSize, want);
        if (got < 0) {
            inputFailed = true;
            break;
        }
        if (got == 0) {
            inputEnded = true;
            break;
        }
        dataSize += uint32_t(std::min(got, want));
    }
    // Bytes behind the data read as zero, as in the loop's own buffer.
    std::memset(buffer.get() + dataSize, 0, std::min<size_t>(READ_AHEAD_SLACK, READ_AHEAD + READ_AHEAD_SLACK - dataSize));
}

int32_t ThreadedDecode50::ReadPacked(uint8_t* out, int32_t count)
{
    if (count <= 0) return 0;
    // What the owner still holds starts at servedTo - inputEnd; the blocks ahead lie behind it.
    if (servedTo >= BufferEnd()) Fill(servedTo - uint64_t(std::max(owner.inputEnd, 0)));
    uint64_t available = BufferEnd() - servedTo;
    if (available == 0) return inputFailed ? -1 : 0;
    uint32_t n = uint32_t(std::min<uint64_t>(available, uint64_t(count)));
    std::memcpy(out, buffer.get() + (servedTo - bufferAt), n);
    servedTo += n;
    return int32_t(n);
}

bool ThreadedDecode50::NextBlock()
{
    Decoder& d = owner;
    const uint64_t heldFrom = servedTo - uint64_t(std::max(d.inputEnd, 0));
    const uint64_t headerAt =
        heldFrom + uint64_t(d.reader.bytePosition) + (d.reader.bitPosition != 0 ? 1 : 0);
    // Blocks decoded ahead are valid only as a chain from where the loop is: once it reads a
    // header anywhere else (a block that ended off its stated size), the rest is dropped.
    if (nextSlot < slotCount && slots[nextSlot].headerAt != headerAt) nextSlot = slotCount = 0;
    if (nextSlot == slotCount) {
        nextSlot = 0;
        slotCount = Distribute(headerAt);
    }
    if (nextSlot == slotCount) return d.ReadBlockHeader();
    return Replay(slots[nextSlot++]);
}

// Reads the headers and tables of the blocks from headerAt on into the slots, as far as they
// are complete in the buffer, small, and valid, and has the workers decode them. Returns the
// number of slots decoded; fewer than two are not worth the hand-over and count as none.
uint32_t ThreadedDecode50::Distribute(uint64_t headerAt)
{
    Decoder& d = owner;
    if (BufferEnd() < headerAt + READ_AHEAD / 2) Fill(servedTo - uint64_t(std::max(d.inputEnd, 0)));
    if (headerAt < bufferAt) return 0;

    BitReader reader;
    reader.AttachBuffer(buffer.get());
    const HuffmanTable* inForce = d.tables.get();
    bool haveTables = d.tablesReady;
    uint8_t lengths[TABLE_LENGTHS_50];
    uint32_t count = 0;
    uint64_t at = headerAt;
    while (count < slots.size()) {
        if (BufferEnd() < at + MIN_BYTES_AHEAD) break;
        Slot& s = slots[count];
        reader.SetBitPosition(size_t(at - bufferAt) * 8);
        BlockHeader h;
        if (!ReadBlockHeaderFields(reader, h) || h.blockSize > LARGE_BLOCK) break;
        if (h.tablesPresent) {
            if (!ReadCodeLengths(reader, nullptr, TABLE_LENGTHS_50, lengths, nullptr, s.ownTables[TABLE_CODE_LENGTH]))
                break;
            BuildTables50(lengths, s.ownTables.get());
            inForce = s.ownTables.get();
            haveTables = true;
        } else if (!haveTables) {
            break;  // the loop decides what a block without any tables does
        }
        s.headerAt = at;
        s.header = h;
        s.tables = inForce;
        s.startBit = reader.BitPosition();
        int64_t lastByte = int64_t(at - bufferAt) + h.headerSize + h.blockSize - 1;
        s.endBits = lastByte * 8 + h.finalByteBits;
        count++;
        if (h.lastBlockInEntry) break;
        at += h.headerSize + uint32_t(h.blockSize);
    }
    if (count < 2) return 0;

    limitBits = int64_t(dataSize > WORKER_MARGIN ? dataSize - WORKER_MARGIN : 0) * 8;
    uint32_t per = (count + threads - 1) / threads;
    uint32_t taskCount = 0;
    for (uint32_t first = 0; first < count; first += per)
        tasks[taskCount++] = Task{this, first, std::min(per, count - first)};
    for (uint32_t t = 0; t < taskCount; t++) pool->QueueTask(&ThreadedDecode50::RunTask, &tasks[t]);
    pool->WaitForTasks();
    for (uint32_t i = 0; i < count; i++) slots[i].stopAt = bufferAt * 8 + slots[i].stopBit;
    return count;
}

void ThreadedDecode50::RunTask(void* parameter)
{
    Task& task = *static_cast<Task*>(parameter);
    for (uint32_t i = 0; i < task.count; i++) task.self->DecodeSlot(task.self->slots[task.first + i]);
}

// Worker side: the symbols of one block as items, from the first symbol until the block ends
// (checked before every symbol, as the loop does) or the data read so far runs out.
void ThreadedDecode50::DecodeSlot(Slot& s) const
{
    s.items.clear();
    s.literals.clear();
    const uint8_t* const in = buffer.get();
    size_t bitPos = s.startBit;
    const int64_t stopBits = std::min(s.endBits, limitBits);
    const HuffmanTable& mainTable = s.tables[TABLE_MAIN];
    const HuffmanTable& distTable = s.tables[TABLE_DISTANCE];
    const HuffmanTable& lowTable = s.tables[TABLE_LOW_DISTANCE];
    const HuffmanTable& lengthTable = s.tables[TABLE_LENGTH];
    constexpr uint32_t mainBits = QuickBitsFor(MAIN_SYMBOLS_50), distBits = QuickBitsFor(DISTANCE_SYMBOLS_50);
    constexpr uint32_t lowBits = QuickBitsFor(LOW_DISTANCE_SYMBOLS_50), lengthBits = QuickBitsFor(LENGTH_SYMBOLS_50);
    std::vector<DecodedItem>& items = s.items;
    size_t literalRun = SIZE_MAX;  // index of the open literal run, if the last item is one

    while (int64_t(bitPos) < stopBits) {
        uint64_t w = BitReader::PeekWide(in, bitPos);
        const uint32_t sym = TakeSymbol(LookupEntry(mainTable, mainBits, uint32_t(w >> 48)), w, bitPos);
        if (sym < 256) {
            if (literalRun == SIZE_MAX || items[literalRun].length == MAX_LITERAL_RUN) {
                literalRun = items.size();
                items.push_back(DecodedItem{0, 0, ITEM_LITERALS, 0});
            }
            items[literalRun].length++;
            s.literals.push_back(uint8_t(sym));
            continue;
        }
        literalRun = SIZE_MAX;
        if (sym >= SYMBOL_FIRST_MATCH) {
            const uint32_t slot = sym - SYMBOL_FIRST_MATCH;
            uint32_t length = SLOTS.lengthBase[slot] + TopBits(w, SLOTS.lengthBits[slot]);
            w <<= SLOTS.lengthBits[slot];
            bitPos += SLOTS.lengthBits[slot];
            const uint32_t ds = TakeSymbol(LookupEntry(distTable, distBits, uint32_t(w >> 48)), w, bitPos);
            uint32_t distance = SLOTS.distanceBase[ds];
            if (ds >= 4) {
                const uint32_t dbits = SLOTS.distanceBits[ds];
                w = BitReader::PeekWide(in, bitPos);
                if (dbits < 4) {
                    distance += TopBits(w, dbits);
                    bitPos += dbits;
                } else {
                    const uint32_t high = dbits - 4;
                    distance += TopBits(w, high) << 4;
                    w <<= high;
                    bitPos += high;
                    distance += TakeSymbol(LookupEntry(lowTable, lowBits, uint32_t(w >> 48)), w, bitPos);
                }
            }
            length += SLOTS.lengthBonus[ds];
            items.push_back(DecodedItem{distance, uint16_t(length), ITEM_MATCH, 0});
        } else if (sym == SYMBOL_FILTER) {
            uint32_t start = ReadFilterNumber(in, bitPos);
            uint32_t blockLength = ReadFilterNumber(in, bitPos);
            if (blockLength > MAX_FILTER_BLOCK) blockLength = 0;
            uint32_t type = TakeBits(in, bitPos, 3);
            uint32_t channels = type == SF_DELTA ? TakeBits(in, bitPos, 5) + 1 : 0;
            items.push_back(DecodedItem{start, uint16_t(channels), ITEM_FILTER, uint8_t(type)});
            items.push_back(DecodedItem{blockLength, 0, ITEM_FILTER_LENGTH, 0});
        } else if (sym == SYMBOL_REPEAT_LAST) {
            items.push_back(DecodedItem{0, 0, ITEM_REPEAT_LAST, 0});
        } else {
            const uint32_t slot = TakeSymbol(LookupEntry(lengthTable, lengthBits, uint32_t(w >> 48)), w, bitPos);
            const uint32_t length = SLOTS.lengthBase[slot] + TopBits(w, SLOTS.lengthBits[slot]);
            bitPos += SLOTS.lengthBits[slot];
            items.push_back(DecodedItem{0, uint16_t(length), ITEM_OLD_DISTANCE, uint8_t(sym - 258)});
        }
    }
    s.stopBit = bitPos;
}

// Driver side: takes the slot's block as the loop's current block, replays its items and
// leaves the loop's reader where the worker stopped (the block's end, or the point from which
// the loop decodes the rest itself). False when the entry ends (output past the declared size).
bool ThreadedDecode50::Replay(Slot& s)
{
    Decoder& d = owner;
    d.blockHeader = s.header;
    if (s.header.tablesPresent) {
        // The slot's array becomes the decoder's; blocks after it that point at it still can.
        std::swap(d.tables, s.ownTables);
        d.tablesReady = true;
        d.tablesSerial++;  // the fast loop's derived tables follow the new ones
    }
    blocksAhead++;
    if (!ApplyItems(s)) return false;

    // The loop's buffer restarts at the stop position; its next refill reads from there.
    const uint64_t stopAt = s.stopAt / 8;
    std::memset(d.reader.buffer, 0, size_t(std::max(d.inputEnd, 0)));
    d.inputEnd = 0;
    d.refillMark = 0;
    d.reader.bytePosition = 0;
    d.reader.bitPosition = int32_t(s.stopAt & 7);
    servedTo = stopAt;
    const uint64_t blockEnd = s.headerAt + s.header.headerSize + uint32_t(s.header.blockSize);
    d.blockHeader.blockStart = 0;
    d.blockHeader.blockSize = int32_t(int64_t(blockEnd) - int64_t(stopAt));
    return true;
}

// The items in order with the loop's checks before every symbol: the masking of the position,
// a due write-out and the declared size. Between checks it moves as far as the loop's fast
// path would (no write-out due, no copy reaching the window end), which changes nothing.
bool ThreadedDecode50::ApplyItems(const Slot& s)
{
    Decoder& d = owner;
    const uint32_t mask = d.window.windowMask;
    const uint32_t size = d.window.windowSize;
    uint8_t* const win = d.window.window;
    const uint32_t directLimit = size - MAX_MATCH_LENGTH;
    const DecodedItem* it = s.items.data();
    const DecodedItem* const end = it + s.items.size();
    const uint8_t* literal = s.literals.data();
    uint32_t literalsLeft = 0;
    uint32_t pos = d.unpackPos;

    auto copyMatch = [&](uint32_t length, uint32_t distance) {
        uint32_t from = pos - distance;
        if (from < directLimit && pos < directLimit) {
            CopyForward(win + pos, win + from, length, distance);
            pos += length;
        } else {
            pos = d.window.CopyMatch(pos, length, distance);
        }
    };
    // Opens the next literal run; false when no symbol is left.
    auto symbolLeft = [&]() {
        if (literalsLeft == 0 && it < end && it->kind == ITEM_LITERALS) literalsLeft = (it++)->length;
        return literalsLeft > 0 || it < end;
    };

    while (symbolLeft()) {
        pos &= mask;
        d.unpackPos = pos;
        if (d.FlushDue(pos)) {
            d.WriteOut();
            if (d.writtenSize > d.expectedSize) return false;
        }
        // As in the fast loop: symbols starting below posLimit can neither make a write-out due
        // nor wrap. Without such room one symbol goes, then the checks again.
        const uint32_t room = (d.flushMark - pos) & mask;
        uint32_t budget = 0;
        if (room == 0 || room > MAX_MATCH_LENGTH) {
            uint32_t toFlush = (room == 0 ? size : room) - MAX_MATCH_LENGTH;
            uint32_t toEnd = pos < directLimit ? directLimit - pos : 0;
            budget = std::min(toFlush, toEnd);
        }
        // With no budget the one symbol may wrap the position below posLimit: stop after it.
        const uint32_t posLimit = budget > 0 ? pos + budget : 0;
        do {
            if (literalsLeft > 0) {
                uint32_t n = pos < posLimit ? std::min(literalsLeft, posLimit - pos) : 1;
                std::memcpy(win + pos, literal, n);
                pos += n;
                literal += n;
                literalsLeft -= n;
                continue;
            }
            const DecodedItem& item = *it++;
            if (item.kind == ITEM_MATCH) {
                d.oldDistance[3] = d.oldDistance[2];
                d.oldDistance[2] = d.oldDistance[1];
                d.oldDistance[1] = d.oldDistance[0];
                d.oldDistance[0] = item.value;
                d.lastLength = item.length;
                copyMatch(item.length, item.value);
            } else if (item.kind == ITEM_REPEAT_LAST) {
                if (d.lastLength != 0) copyMatch(d.lastLength, d.oldDistance[0]);
            } else if (item.kind == ITEM_OLD_DISTANCE) {
                uint32_t i = item.extra;
                uint32_t distance = d.oldDistance[i];
                for (; i > 0; i--) d.oldDistance[i] = d.oldDistance[i - 1];
                d.oldDistance[0] = distance;
                d.lastLength = item.length;
                copyMatch(item.length, distance);
            } else {
                StreamFilter f;
                f.type = item.extra;
                f.channels = uint8_t(item.length);
                f.blockStart = item.value;
                f.blockLength = (it++)->value;
                d.unpackPos = pos;
                d.AddFilter(f);  // may write out, which moves flushMark: back to the checks
                break;
            }
        } while (pos < posLimit && symbolLeft());
    }
    d.unpackPos = pos & mask;
    return true;
}
