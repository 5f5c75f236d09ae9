// The threaded form of the 5.0 decoder: read-ahead, distribution of blocks to worker threads,
// their decoding into items, and the replay of the items into the owner's window.
#include "decode/Decoder50Threaded.h"
#include "decode/Slots50.h"
#include <algorithm>
#include <cstring>

namespace {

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
// Items and literal bytes a slot reserves up front (enough for the blocks of the usual
// compression levels); the arrays grow as needed. Untouched room costs address space only.
constexpr size_t INITIAL_ITEMS = 0x10000;
constexpr size_t INITIAL_LITERALS = 0x40000;
// Items and literal bytes a worker keeps free before each round of the fast loop (it stops
// when fewer are left) and the symbol after it.
constexpr uint32_t ROOM_PER_ROUND = 256;
// The fast loop's steps start this many bytes before a worker's stop: a step consumes at most
// 14 bytes and peeks 8 bytes from the byte it is at, so all its symbols start before the stop.
constexpr int64_t FAST_STEP_MARGIN = 24;
// Literal runs and matches are copied by words of this size: the literal bytes keep that
// much slack behind them, and the window always has it behind a step's end.
constexpr uint32_t LITERAL_SLACK = 16;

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
    : owner(decoder), threads(threadCount), workers(std::max(threadCount, 2u) - 1),
      // Room for a batch of the largest blocks the workers take, the loop's own block beside
      // them, and as much again read ahead; whole MiB. A smaller buffer is touched (and faulted
      // in) less, and reads in smaller pieces, more often.
      readAhead(std::min<uint32_t>(READ_AHEAD, ((2 * workers + 2) * 2 * uint32_t(LARGE_BLOCK) + 0xFFFFF) & ~0xFFFFFu))
{
}

ThreadedDecode50::~ThreadedDecode50()
{
    // Workers may still read the buffer and fill slots (an entry left by an exception).
    try {
        Settle();
    } catch (...) {
    }
}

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
        buffer.reset(new uint8_t[readAhead + READ_AHEAD_SLACK]);
        for (Batch& b : batches) {
            b.slots.resize(2 * size_t(workers));
            for (Slot& s : b.slots) {
                s.ownTables.reset(new HuffmanTable[TABLE_COUNT]);
                s.fast.reset(new FastTables50);
                s.items.Resize(INITIAL_ITEMS, 0);
                s.literals.Resize(INITIAL_LITERALS, 0);
            }
            b.carried.reset(new HuffmanTable[TABLE_COUNT]);
        }
        pool.reset(new WorkerPool(workers));
    }
    Settle();
    bufferAt = 0;
    dataSize = 0;
    servedTo = 0;
    inputEnded = inputFailed = false;
    ahead = replaying = nullptr;
    nextSlot = 0;
    std::memset(buffer.get(), 0, READ_AHEAD_SLACK);

    struct Driving {
        ThreadedDecode50& self;
        Decoder& d;
        Driving(ThreadedDecode50& threadedForm, Decoder& decoder) : self(threadedForm), d(decoder)
        {
            d.input = &self;
            d.threadedActive = true;
        }
        ~Driving()
        {
            d.input = &d.stream;
            d.threadedActive = false;
            if (std::uncaught_exceptions() > 0) {
                try {
                    self.Settle();
                } catch (...) {
                }
            }
        }
    } driving(*this, owner);
    owner.Run50(solid);
    // A batch handed out past the point where the entry ended is not needed; its failure
    // (memory for items) still counts.
    Settle();
}

void ThreadedDecode50::WriteUnpacked(const uint8_t* bytes, size_t count)
{
    owner.stream.WriteUnpacked(bytes, count);
}

// Stream offset of the first byte the owner's loop still holds in its own buffer.
uint64_t ThreadedDecode50::HeldFrom() const
{
    return servedTo - uint64_t(std::max(owner.inputEnd, 0));
}

// Keeps the data from keepFrom on and reads as much more as the buffer takes, in whole
// multiples of 16 bytes so a deciphering stream is never asked for a part of a block.
void ThreadedDecode50::Fill(uint64_t keepFrom)
{
    if (inputEnded || inputFailed) return;
    // The workers read the buffer where it is now: they finish before anything moves.
    Settle();
    keepFrom = std::min(std::max(keepFrom, bufferAt), BufferEnd());
    uint32_t drop = uint32_t(keepFrom - bufferAt);
    if (drop > 0) {
        std::memmove(buffer.get(), buffer.get() + drop, dataSize - drop);
        dataSize -= drop;
        bufferAt = keepFrom;
    }
    while (readAhead - dataSize >= 16) {
        int32_t want = int32_t((readAhead - dataSize) & ~15u);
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
    std::memset(buffer.get() + dataSize, 0, std::min<size_t>(READ_AHEAD_SLACK, readAhead + READ_AHEAD_SLACK - dataSize));
}

int32_t ThreadedDecode50::ReadPacked(uint8_t* out, int32_t count)
{
    if (count <= 0) return 0;
    // What the owner still holds starts at HeldFrom; the blocks ahead lie behind it.
    if (servedTo >= BufferEnd()) Fill(HeldFrom());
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
    const uint64_t headerAt = HeldFrom() + uint64_t(d.reader.bytePosition) + (d.reader.bitPosition != 0 ? 1 : 0);
    // Blocks decoded ahead are valid only as a chain from where the loop is: once it reads a
    // header anywhere else (a block that ended off its stated size), the rest is dropped.
    if (replaying) {
        if (nextSlot < replaying->count) {
            if (replaying->slots[nextSlot].headerAt == headerAt) return Replay(replaying->slots[nextSlot++]);
            Drop();
            return StartAt(headerAt);
        }
        replaying = nullptr;
    }
    if (ahead) {
        // The batch's own block: the loop decodes it while the workers go on.
        if (ahead->directAt == headerAt) return d.ReadBlockHeader();
        if (ahead->slots[0].headerAt == headerAt) {
            Batch& done = *ahead;
            Finish(done);
            ahead = nullptr;
            replaying = &done;
            nextSlot = 0;
            // The workers take the next batch while the loop replays this one.
            Batch& next = &done == &batches[0] ? batches[1] : batches[0];
            if (done.more && Distribute(next, done.nextAt, done.lastTables)) ahead = &next;
            return Replay(done.slots[nextSlot++]);
        }
        Drop();
    }
    return StartAt(headerAt);
}

// Hands out a batch behind the block at headerAt and lets the loop read that block itself.
bool ThreadedDecode50::StartAt(uint64_t headerAt)
{
    Decoder& d = owner;
    if (Distribute(batches[0], headerAt, d.tablesReady ? d.tables.get() : nullptr)) ahead = &batches[0];
    return d.ReadBlockHeader();
}

// Waits for a running batch and records where each of its blocks stopped.
void ThreadedDecode50::Finish(Batch& b)
{
    if (!b.running) return;
    b.running = false;
    pool->WaitForTasks();
    for (uint32_t i = 0; i < b.count; i++) b.slots[i].stopAt = bufferAt * 8 + b.slots[i].stopBit;
}

// No worker runs afterwards; finished batches stay valid (their stop points are absolute).
void ThreadedDecode50::Settle()
{
    for (Batch& b : batches) Finish(b);
}

void ThreadedDecode50::Drop()
{
    Settle();
    ahead = replaying = nullptr;
    nextSlot = 0;
}

// Reads the header of the block at directAt (the loop decodes that one), then the headers and
// tables of the blocks behind it into the batch's slots, as far as they are complete in the
// buffer, small, and valid, and releases the workers on them. inForce: the tables in force
// ahead of directAt (null when none were read yet). False when no slot was handed out.
bool ThreadedDecode50::Distribute(Batch& b, uint64_t directAt, const HuffmanTable* inForce)
{
    b.count = 0;
    if (BufferEnd() < directAt + readAhead / 2) Fill(HeldFrom());
    if (directAt < bufferAt) return false;

    BitReader reader;
    reader.AttachBuffer(buffer.get());
    uint8_t lengths[TABLE_LENGTHS_50];
    uint64_t at = directAt;
    bool carriedLoaded = false;  // b.carried holds the tables in force (inForce points at it)
    for (bool direct = true; b.count < b.slots.size(); direct = false) {
        if (BufferEnd() < at + MIN_BYTES_AHEAD) break;
        reader.SetBitPosition(size_t(at - bufferAt) * 8);
        BlockHeader h;
        if (!ReadBlockHeaderFields(reader, h)) break;
        if (direct) {
            // Only its tables matter here, for a slot behind it that has none.
            if (h.tablesPresent) {
                if (!ReadCodeLengths(reader, nullptr, TABLE_LENGTHS_50, lengths, nullptr, b.carried[TABLE_CODE_LENGTH]))
                    break;
                BuildTables50(lengths, b.carried.get());
                inForce = b.carried.get();
                carriedLoaded = true;
            }
            b.directAt = at;
        } else {
            Slot& s = b.slots[b.count];
            if (h.blockSize > LARGE_BLOCK) break;
            if (h.tablesPresent) {
                if (!ReadCodeLengths(reader, nullptr, TABLE_LENGTHS_50, lengths, nullptr, s.ownTables[TABLE_CODE_LENGTH]))
                    break;
                BuildTables50(lengths, s.ownTables.get());
                inForce = s.ownTables.get();
            } else if (!inForce) {
                break;  // the loop decides what a block without any tables does
            } else if (inForce != b.carried.get() && !carriedLoaded && b.count == 0) {
                // Tables from before the batch can change under it (the loop reads a direct
                // block's tables into its own): the workers get a copy.
                std::copy(inForce, inForce + TABLE_COUNT, b.carried.get());
                inForce = b.carried.get();
                carriedLoaded = true;
            }
            s.headerAt = at;
            s.header = h;
            s.tables = inForce;
            s.startBit = reader.BitPosition();
            int64_t lastByte = int64_t(at - bufferAt) + h.headerSize + h.blockSize - 1;
            int64_t limitBits = int64_t(dataSize > WORKER_MARGIN ? dataSize - WORKER_MARGIN : 0) * 8;
            s.stopBits = std::min(lastByte * 8 + h.finalByteBits, limitBits);
            b.count++;
        }
        b.lastTables = inForce;
        b.more = !h.lastBlockInEntry;
        at += h.headerSize + uint32_t(h.blockSize);
        b.nextAt = at;
        if (h.lastBlockInEntry) break;
    }
    if (b.count == 0) return false;

    uint32_t per = (b.count + workers - 1) / workers;
    uint32_t taskCount = 0;
    for (uint32_t first = 0; first < b.count; first += per)
        b.tasks[taskCount++] = Task{this, &b.slots, first, std::min(per, b.count - first)};
    for (uint32_t t = 0; t < taskCount; t++) pool->QueueTask(&ThreadedDecode50::RunTask, &b.tasks[t]);
    pool->StartTasks();
    b.running = true;
    return true;
}

void ThreadedDecode50::RunTask(void* parameter)
{
    Task& task = *static_cast<Task*>(parameter);
    for (uint32_t i = 0; i < task.count; i++) task.self->DecodeSlot((*task.slots)[task.first + i]);
}

// Worker side: the symbols of one block as items, from the first symbol until the block ends
// (checked before every symbol, as the loop does) or the data read so far runs out. The fast
// loop's item form takes whole steps well inside those limits; single symbols (a filter
// record, the last ones before the end) are taken here.
void ThreadedDecode50::DecodeSlot(Slot& s) const
{
    const uint8_t* const in = buffer.get();
    size_t bitPos = s.startBit;
    const int64_t stopBits = s.stopBits;
    BuildFastTables50(s.tables, *s.fast);
    // Fast steps start this far before the stop: one step reads at most 22 bytes from its start.
    const uint8_t* const fastLimit = in + std::max<int64_t>(stopBits / 8 - FAST_STEP_MARGIN, 0);
    const HuffmanTable& mainTable = s.tables[TABLE_MAIN];
    const HuffmanTable& distTable = s.tables[TABLE_DISTANCE];
    const HuffmanTable& lowTable = s.tables[TABLE_LOW_DISTANCE];
    const HuffmanTable& lengthTable = s.tables[TABLE_LENGTH];
    constexpr uint32_t mainBits = QuickBitsFor(MAIN_SYMBOLS_50), distBits = QuickBitsFor(DISTANCE_SYMBOLS_50);
    constexpr uint32_t lowBits = QuickBitsFor(LOW_DISTANCE_SYMBOLS_50), lengthBits = QuickBitsFor(LENGTH_SYMBOLS_50);
    // Raw cursors into the arrays, which grow (and move) only at the top of the loop.
    DecodedItem* item = s.items.data.get();
    DecodedItem* itemEnd = item + s.items.size;
    uint8_t* literal = s.literals.data.get();
    uint8_t* literalEnd = literal + s.literals.size - LITERAL_SLACK;
    uint32_t run = 0;  // literals of this loop since the last item
    auto closeRun = [&]() {
        if (run > 0) *item++ = DecodedItem{0, uint16_t(run), ITEM_LITERALS, 0};
        run = 0;
    };

    while (int64_t(bitPos) < stopBits) {
        // Room for the fast loop to make progress and for one symbol after it.
        if (itemEnd - item < int64_t(ROOM_PER_ROUND) || literalEnd - literal < int64_t(ROOM_PER_ROUND)) {
            size_t items = size_t(item - s.items.data.get()), literals = size_t(literal - s.literals.data.get());
            if (itemEnd - item < int64_t(ROOM_PER_ROUND)) s.items.Resize(2 * s.items.size, items);
            if (literalEnd - literal < int64_t(ROOM_PER_ROUND)) s.literals.Resize(2 * s.literals.size, literals);
            item = s.items.data.get() + items;
            itemEnd = s.items.data.get() + s.items.size;
            literal = s.literals.data.get() + literals;
            literalEnd = s.literals.data.get() + s.literals.size - LITERAL_SLACK;
        }
        if (in + bitPos / 8 < fastLimit) {
            closeRun();
            bitPos = DecodeItemsFast(*s.fast, s.tables, in, bitPos, fastLimit, item, itemEnd - 4, literal,
                                     literalEnd - 4);
            if (int64_t(bitPos) >= stopBits) break;
        }
        if (run >= MAX_LITERAL_RUN) closeRun();
        uint64_t w = BitReader::PeekWide(in, bitPos);
        const uint32_t sym = TakeSymbol(LookupEntry(mainTable, mainBits, uint32_t(w >> 48)), w, bitPos);
        if (sym < 256) {
            *literal++ = uint8_t(sym);
            run++;
            continue;
        }
        closeRun();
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
            *item++ = DecodedItem{distance, uint16_t(length), ITEM_MATCH, 0};
        } else if (sym == SYMBOL_FILTER) {
            uint32_t start = ReadFilterNumber(in, bitPos);
            uint32_t blockLength = ReadFilterNumber(in, bitPos);
            if (blockLength > MAX_FILTER_BLOCK) blockLength = 0;
            uint32_t type = TakeBits(in, bitPos, 3);
            uint32_t channels = type == SF_DELTA ? TakeBits(in, bitPos, 5) + 1 : 0;
            *item++ = DecodedItem{start, uint16_t(channels), ITEM_FILTER, uint8_t(type)};
            *item++ = DecodedItem{blockLength, 0, ITEM_FILTER_LENGTH, 0};
        } else if (sym == SYMBOL_REPEAT_LAST) {
            *item++ = DecodedItem{0, 0, ITEM_REPEAT_LAST, 0};
        } else {
            const uint32_t slot = TakeSymbol(LookupEntry(lengthTable, lengthBits, uint32_t(w >> 48)), w, bitPos);
            const uint32_t length = SLOTS.lengthBase[slot] + TopBits(w, SLOTS.lengthBits[slot]);
            bitPos += SLOTS.lengthBits[slot];
            *item++ = DecodedItem{0, uint16_t(length), uint8_t(ITEM_OLD_DISTANCE + sym - 258), 0};
        }
    }
    closeRun();
    s.itemCount = size_t(item - s.items.data.get());
    s.literalCount = size_t(literal - s.literals.data.get());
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
    // Steps starting below this also keep a word copy's slack inside the window.
    const uint32_t wordLimit = directLimit - LITERAL_SLACK;
    const DecodedItem* it = s.items.data.get();
    const DecodedItem* const end = it + s.itemCount;
    const uint8_t* literal = s.literals.data.get();
    uint32_t done = 0;  // literals of the run at `it` already in the window
    uint32_t pos = d.unpackPos;
    // The recent distances and the last length in locals (window stores may alias members).
    uint32_t d0 = d.oldDistance[0], d1 = d.oldDistance[1], d2 = d.oldDistance[2], d3 = d.oldDistance[3];
    uint32_t last = d.lastLength;
    auto keep = [&]() {
        d.oldDistance[0] = d0;
        d.oldDistance[1] = d1;
        d.oldDistance[2] = d2;
        d.oldDistance[3] = d3;
        d.lastLength = last;
    };
    // The length and distance of a match item, with the recent distances updated; false for
    // a repeat before any match (nothing to copy).
    auto takeMatch = [&](const DecodedItem& item, uint32_t& length, uint32_t& distance) {
        if (item.kind == ITEM_REPEAT_LAST) {
            length = last;
            distance = d0;
            return last != 0;
        }
        const uint32_t i = item.kind - ITEM_OLD_DISTANCE;  // wraps for a new match
        distance = item.kind == ITEM_MATCH ? item.value : i == 0 ? d0 : i == 1 ? d1 : i == 2 ? d2 : d3;
        // The distance goes to the front; those before its old place move back by one.
        if (i != 0) {
            if (i >= 3) d3 = d2;
            if (i >= 2) d2 = d1;
            d1 = d0;
            d0 = distance;
        }
        last = length = item.length;
        return true;
    };
    // The exact copy of one match, wrapping where it must.
    auto copyMatch = [&](uint32_t length, uint32_t distance) {
        uint32_t from = pos - distance;
        if (from < directLimit && pos < directLimit) {
            CopyForward(win + pos, win + from, length, distance);
            pos += length;
        } else {
            pos = d.window.CopyMatch(pos, length, distance);
        }
    };
    auto addFilter = [&](const DecodedItem& item, const DecodedItem& second) {
        StreamFilter f;
        f.type = item.extra;
        f.channels = uint8_t(item.length);
        f.blockStart = item.value;
        f.blockLength = second.value;
        d.unpackPos = pos;
        d.AddFilter(f);  // may write out, which moves flushMark: back to the checks
    };

    while (it < end) {
        pos &= mask;
        d.unpackPos = pos;
        if (d.FlushDue(pos)) {
            d.WriteOut();
            if (d.writtenSize > d.expectedSize) {
                keep();
                return false;
            }
        }
        // As in the fast loop: symbols starting below posLimit can neither make a write-out due
        // nor wrap, and everything they write (with a word of slack) stays inside the window.
        const uint32_t room = (d.flushMark - pos) & mask;
        uint32_t budget = 0;
        if (room == 0 || room > MAX_MATCH_LENGTH) {
            uint32_t toFlush = (room == 0 ? size : room) - MAX_MATCH_LENGTH;
            uint32_t toEnd = pos < wordLimit ? wordLimit - pos : 0;
            budget = std::min(toFlush, toEnd);
        }
        if (budget == 0) {
            // One symbol, which may wrap the position; then the checks again.
            const DecodedItem& item = *it++;
            if (item.kind == ITEM_LITERALS) {
                win[pos++] = literal[done++];
                if (done < item.length) it--;  // more of the run after the checks
                else {
                    literal += done;
                    done = 0;
                }
                continue;
            }
            uint32_t length, distance;
            if (item.kind == ITEM_FILTER) addFilter(item, *it++);
            else if (takeMatch(item, length, distance)) copyMatch(length, distance);
            continue;
        }
        uint8_t* out = win + pos;
        uint8_t* const outLimit = out + budget;
        uint8_t saved[LITERAL_SLACK], word[LITERAL_SLACK];
        // Writes n bytes by whole words; the bytes the last word puts past them are restored
        // (they are older window contents a long match may still read).
        auto putWords = [&](const uint8_t* from, uint32_t n) {
            uint8_t* const stop = out + n;
            std::memcpy(saved, stop, LITERAL_SLACK);
            for (uint8_t* to = out; to < stop; to += LITERAL_SLACK, from += LITERAL_SLACK) {
                std::memcpy(word, from, LITERAL_SLACK);
                std::memcpy(to, word, LITERAL_SLACK);
            }
            std::memcpy(stop, saved, LITERAL_SLACK);
            out = stop;
        };
        while (out < outLimit && it < end) {
            const DecodedItem item = *it++;
            uint32_t length = item.length, distance;
            if (item.kind == ITEM_MATCH) {
                distance = item.value;
                d3 = d2;
                d2 = d1;
                d1 = d0;
                d0 = distance;
                last = length;
            } else if (item.kind == ITEM_LITERALS) {
                // Each literal is a symbol that must start below the limit: the rest of a run
                // that reaches it waits for the checks.
                const uint32_t n = std::min(item.length - done, uint32_t(outLimit - out));
                putWords(literal + done, n);
                done += n;
                if (done < item.length) {
                    it--;
                    break;
                }
                literal += done;
                done = 0;
                continue;
            } else if (item.kind == ITEM_FILTER) {
                pos = uint32_t(out - win);
                addFilter(item, *it++);
                break;
            } else if (!takeMatch(item, length, distance)) {
                continue;
            }
            const uint32_t at = uint32_t(out - win);
            if (distance >= LITERAL_SLACK && distance <= at) {
                putWords(out - distance, length);
            } else {
                pos = at;
                copyMatch(length, distance);
                out = win + pos;
            }
        }
        pos = uint32_t(out - win);
    }
    keep();
    d.unpackPos = pos & mask;
    return true;
}
