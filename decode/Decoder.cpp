// The Decoder's entry set-up, input window, block headers, tables, filter list and write-out.
// The symbol loop of the 5.0 algorithm lives in Decoder50.cpp.
#include "decode/Decoder.h"
#include "decode/Decoder29.h"
#include "decode/Decoder50Threaded.h"
#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The unread tail moves to the buffer start once the position passes this point.
constexpr int32_t INPUT_MOVE_POINT = 16384;
// Distance kept between refillMark and the valid input end: more than one symbol step reads.
constexpr int32_t REFILL_MARGIN = 30;
// Unread bytes wanted before a block header (at most 6 bytes), a table set and a filter record.
constexpr int32_t MIN_BYTES_HEADER = 7;
constexpr int32_t MIN_BYTES_TABLES = 25;
constexpr int32_t MIN_BYTES_FILTER = 16;

const uint32_t TABLE_SIZES[TABLE_COUNT] = {MAIN_SYMBOLS_50, DISTANCE_SYMBOLS_50, LOW_DISTANCE_SYMBOLS_50,
                                           LENGTH_SYMBOLS_50, CODE_LENGTH_SYMBOLS};

}  // namespace

Decoder::Decoder(PackedIo& io) : stream(io), input(&io), tables(new HuffmanTable[TABLE_COUNT])
{
    reader.Create(true);
    filters.reserve(64);
    InitData(false);
}

Decoder::~Decoder() = default;

void Decoder::SetThreadCount(uint32_t n)
{
    threadCount = std::min(std::max(n, 1u), MAX_DECODE_THREADS);
    if (threadCount == 1) threaded.reset();
    else if (!threaded || threaded->Threads() != threadCount) threaded.reset(new ThreadedDecode50(*this, threadCount));
}

EngineStatus Decoder::SetWindowSize(uint64_t dictionarySize, bool solid)
{
    // No window serves a zero dictionary. Larger than the 32-bit window positions can address
    // is an allocation that cannot succeed.
    if (dictionarySize == 0) return EngineStatus::OUT_OF_MEMORY;
    if (dictionarySize > MAX_WINDOW_SIZE) throw std::bad_alloc();
    uint32_t size = MIN_WINDOW_SIZE;
    while (size < dictionarySize) size <<= 1;  // sizes from the archive are powers of two already
    window.Resize(size, solid, unpackPos);
    return EngineStatus::OK;
}

EngineStatus Decoder::Run(uint32_t algorithmVersion, bool solid)
{
    // Without a window there is nowhere to decode to; the caller sizes it before every entry.
    if (window.windowSize == 0) return EngineStatus::OUT_OF_MEMORY;
    if (algorithmVersion != 50 && algorithmVersion != 29) return EngineStatus::UNKNOWN_METHOD;
    // A solid entry goes on where the last one stopped; any other starts at offset 0.
    uint32_t start = solid ? unpackPos & window.windowMask : 0;
    if (algorithmVersion == 50) {
        // Blocks decoded ahead are replayed into a contiguous window only.
        if (threaded && !window.fragmented) threaded->Run(solid);
        else Run50(solid);
    } else {
        if (!decoder29) decoder29.reset(new Decoder29(*this));
        decoder29->Run29(solid);
    }
    // What left the window plus what is still pending covers every byte this entry wrote
    // (pending bytes of an earlier entry written out now are counted twice, which only
    // makes a later growth copy a little more).
    uint64_t produced = uint64_t(writtenSize) + ((unpackPos - flushedPos) & window.windowMask);
    window.NoteWritten(start, produced);
    return EngineStatus::OK;
}

void Decoder::EmptyTables()
{
    static const uint8_t ZERO_LENGTHS[MAX_ALPHABET] = {};
    for (uint32_t t = 0; t < TABLE_COUNT; t++) BuildTable(ZERO_LENGTHS, TABLE_SIZES[t], tables[t]);
    tablesSerial++;
}

void Decoder::InitData(bool solid)
{
    if (!solid) {
        std::fill(std::begin(oldDistance), std::end(oldDistance), 0u);
        lastLength = 0;
        EmptyTables();
        unpackPos = flushedPos = 0;
        flushMark = std::min(window.windowSize, MAX_WRITE_OUT) & window.windowMask;
        tablesReady = false;
    }
    filters.clear();
    reader.Reset();
    writtenSize = 0;
    // Bytes past inputEnd must read as zero (a damaged stream may run into them).
    std::memset(reader.buffer, 0, size_t(std::max(inputEnd, 0)));
    inputEnd = refillMark = 0;
    blockHeader = BlockHeader();
}

bool Decoder::Refill()
{
    int32_t remaining = inputEnd - reader.bytePosition;
    if (remaining < 0) return false;
    blockHeader.blockSize -= reader.bytePosition - blockHeader.blockStart;
    // Bytes past the valid input must read as zero: stale bytes of earlier input must never
    // be decoded again. Those the new input overwrites need no clearing, so only what is left
    // of the stale stretch after reading is cleared.
    const int32_t staleEnd = inputEnd;
    if (reader.bytePosition > INPUT_MOVE_POINT) {
        std::memmove(reader.buffer, reader.buffer + reader.bytePosition, size_t(remaining));
        reader.bytePosition = 0;
        inputEnd = remaining;
    }
    // A source may deliver less than asked before its data ends; ask again until the window
    // is full or the source reports the end, so a block header or table set is never decoded
    // from a half-filled window.
    int32_t read = 0;
    while (inputEnd != INPUT_WINDOW) {
        read = input->ReadPacked(reader.buffer + inputEnd, INPUT_WINDOW - inputEnd);
        if (read <= 0) break;
        inputEnd += std::min(read, INPUT_WINDOW - inputEnd);
    }
    if (inputEnd < staleEnd) std::memset(reader.buffer + inputEnd, 0, size_t(staleEnd - inputEnd));
    refillMark = inputEnd - REFILL_MARGIN;
    blockHeader.blockStart = reader.bytePosition;
    if (blockHeader.blockSize != -1)
        refillMark = std::min(refillMark, blockHeader.blockStart + blockHeader.blockSize - 1);
    return read != -1;
}

bool Decoder::RefillBelow(int32_t minBytes)
{
    return inputEnd - reader.bytePosition >= minBytes || Refill();
}

bool ReadBlockHeaderFields(BitReader& reader, BlockHeader& header)
{
    reader.AlignToByte();
    uint32_t flags = reader.ReadBits(8);
    uint32_t checksum = reader.ReadBits(8);
    uint32_t sizeBytes = ((flags >> BLOCK_SIZE_BYTES_SHIFT) & 3) + 1;
    // Block sizes take at most three bytes; the fourth form is not defined.
    if (sizeBytes == 4) return false;
    uint32_t size = 0;
    for (uint32_t i = 0; i < sizeBytes; i++) size |= reader.ReadBits(8) << (8 * i);
    if (checksum != BlockHeaderCheck(flags, size)) return false;

    header.blockSize = int32_t(size);
    header.finalByteBits = (flags & 7) + 1;
    header.headerSize = sizeBytes + 2;
    header.lastBlockInEntry = (flags & BLOCK_FLAG_LAST_IN_ENTRY) != 0;
    header.tablesPresent = (flags & BLOCK_FLAG_TABLES) != 0;
    return true;
}

void BuildTables50(const uint8_t* lengths, HuffmanTable* tables)
{
    for (uint32_t t = 0; t < TABLE_CODE_LENGTH; t++) {
        BuildTable(lengths, TABLE_SIZES[t], tables[t]);
        lengths += TABLE_SIZES[t];
    }
}

bool Decoder::ReadBlockHeader()
{
    if (!RefillBelow(MIN_BYTES_HEADER)) return false;
    if (!ReadBlockHeaderFields(reader, blockHeader)) return false;
    blockHeader.blockStart = reader.bytePosition;
    refillMark = std::min(refillMark, blockHeader.blockStart + blockHeader.blockSize - 1);
    return !blockHeader.tablesPresent || ReadTables();
}

bool Decoder::ReadTables()
{
    if (!RefillBelow(MIN_BYTES_TABLES)) return false;
    if (!ReadCodeLengths(reader, this, TABLE_LENGTHS_50, tableLengths, nullptr, tables[TABLE_CODE_LENGTH]))
        return false;
    tablesReady = true;
    // Lengths read from the zero bytes past the input are not data.
    if (reader.bytePosition > inputEnd) return false;
    BuildTables50(tableLengths, tables.get());
    tablesSerial++;
    return true;
}

bool Decoder::PastBlockEnd() const
{
    int32_t lastByte = blockHeader.blockStart + blockHeader.blockSize - 1;
    return reader.bytePosition > lastByte ||
           (reader.bytePosition == lastByte && uint32_t(reader.bitPosition) >= blockHeader.finalByteBits);
}

uint32_t Decoder::ReadFilterNumber()
{
    uint32_t bytes = reader.ReadBits(2) + 1;
    uint32_t value = 0;
    for (uint32_t i = 0; i < bytes; i++) value |= reader.ReadBits(8) << (8 * i);
    return value;
}

bool Decoder::ReadFilter(StreamFilter& f)
{
    if (!RefillBelow(MIN_BYTES_FILTER)) return false;
    f = StreamFilter();
    f.blockStart = ReadFilterNumber();
    f.blockLength = ReadFilterNumber();
    if (f.blockLength > MAX_FILTER_BLOCK) f.blockLength = 0;
    f.type = uint8_t(reader.ReadBits(3));
    if (f.type == SF_DELTA) f.channels = uint8_t(reader.ReadBits(5) + 1);
    return true;
}

void Decoder::AddFilter(StreamFilter f)
{
    if (filters.size() >= MAX_PENDING_FILTERS) {
        WriteOut();
        if (filters.size() >= MAX_PENDING_FILTERS) filters.clear();
    }
    const uint32_t mask = window.windowMask;
    // A block that starts behind the part already written refers to the next pass over the
    // window; it must not be applied before write-out has come round to it.
    f.waitsForNextWindow = flushedPos != unpackPos && ((flushedPos - unpackPos) & mask) <= f.blockStart;
    f.blockStart = (f.blockStart + unpackPos) & mask;
    filters.push_back(f);
}

void Decoder::WriteData(const uint8_t* bytes, uint32_t n)
{
    if (writtenSize >= expectedSize) return;
    int64_t room = expectedSize - writtenSize;
    stream.WriteUnpacked(bytes, size_t(std::min<int64_t>(n, room)));
    writtenSize += n;
}

void Decoder::WriteArea(uint32_t start, uint32_t end)
{
    if (window.fragmented) {
        uint32_t n = (end - start) & window.windowMask;
        while (n > 0) {
            uint32_t k = window.ContiguousLength(start, n);
            WriteData(&window.ByteAt(start), k);
            start = (start + k) & window.windowMask;
            n -= k;
        }
        return;
    }
    if (end < start) {
        WriteData(window.window + start, window.windowSize - start);
        WriteData(window.window, end);
    } else {
        WriteData(window.window + start, end - start);
    }
}

void Decoder::WriteOut()
{
    const uint32_t mask = window.windowMask;
    uint32_t border = flushedPos;
    const uint32_t full = (unpackPos - border) & mask;
    uint32_t left = full;
    bool stopped = false;

    for (size_t k = 0; k < filters.size(); k++) {
        StreamFilter& f = filters[k];
        if (f.type == SF_DONE) continue;
        if (f.waitsForNextWindow) {
            if (((f.blockStart - flushedPos) & mask) <= full) f.waitsForNextWindow = false;
            continue;
        }
        if (((f.blockStart - border) & mask) >= left) continue;  // starts beyond this write-out
        if (border != f.blockStart) {
            WriteArea(border, f.blockStart);
            border = f.blockStart;
            left = (unpackPos - border) & mask;
        }
        if (f.blockLength > left) {
            // The block is not complete yet: write up to its start and wait for more output.
            flushedPos = border;
            for (size_t j = k; j < filters.size(); j++)
                if (filters[j].type != SF_DONE) filters[j].waitsForNextWindow = false;
            stopped = true;
            break;
        }
        if (f.blockLength > 0) {
            uint32_t n = f.blockLength;
            uint32_t end = (f.blockStart + n) & mask;
            uint8_t* const scratch = filterInput.Reserve(n);
            uint8_t* out = f.type == SF_DELTA ? deltaOutput.Reserve(n) : scratch;
            const uint8_t* in = scratch;
            if (window.fragmented) {
                window.CopyOut(scratch, f.blockStart, n);
            } else if (f.blockStart >= end && end != 0) {
                uint32_t first = window.windowSize - f.blockStart;
                std::memcpy(scratch, window.window + f.blockStart, first);
                std::memcpy(scratch + first, window.window, end);
            } else {
                // In one piece: the filter reads the window itself and the block is copied once.
                in = window.window + f.blockStart;
            }
            bool transformed = ApplyFilterCopy(f, in, n, uint32_t(writtenSize), out);
            f.type = SF_DONE;
            // Filtered output is cut at the declared size like every other write, so a
            // damaged stream cannot make the entry longer than its header says.
            if (transformed) {
                int64_t before = writtenSize;
                WriteData(out, n);
                writtenSize = before;
            }
            writtenSize += n;
            border = end;
            left = (unpackPos - border) & mask;
        }
    }
    filters.erase(std::remove_if(filters.begin(), filters.end(),
                                 [](const StreamFilter& f) { return f.type == SF_DONE; }),
                  filters.end());
    if (!stopped) {
        WriteArea(border, unpackPos);
        flushedPos = unpackPos;
    }
    const uint32_t step = std::min(window.windowSize, MAX_WRITE_OUT);
    flushMark = (unpackPos + step) & mask;
    if (flushMark == unpackPos ||
        (flushedPos != unpackPos && ((flushedPos - unpackPos) & mask) < ((flushMark - unpackPos) & mask)))
        flushMark = flushedPos;
}
