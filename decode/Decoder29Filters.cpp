// The decoder's side of the 2.9 filters: reading filter records from the LZ and PPMd streams,
// the program and pending-call lists, and the write-out that applies due calls.
//
// Bounds: programs and pending calls are capped (MAX_FILTER_PROGRAMS_29, MAX_PENDING_CALLS_29);
// a record is parsed from a zero-padded copy of at most MAX_FILTER_RECORD_29 bytes, so its
// number fields can run past the record without leaving the buffer; a block is copied into
// filter memory only up to its size, and the standard filters check their lengths.
#include "decode/Decoder.h"
#include "decode/Decoder29.h"
#include <algorithm>
#include <cstring>

namespace {

// The number fields of one record take a few dozen bytes; the zeros after the record copy
// cover them.
constexpr uint32_t RECORD_SLACK = 64;

}  // namespace

uint32_t ReadFilterNumber29(BitReader& reader)
{
    const uint32_t v = reader.PeekBits16();
    switch (v >> 14) {
    case 0:
        reader.SkipBits(6);
        return (v >> 10) & 15;
    case 1:
        if (v & 0x3C00) {
            reader.SkipBits(10);
            return (v >> 6) & 0xFF;
        }
        reader.SkipBits(14);
        return 0xFFFFFF00u | ((v >> 2) & 0xFF);
    case 2:
        reader.SkipBits(2);
        return reader.ReadBits(16);
    default:
        reader.SkipBits(2);
        {
            uint32_t high = reader.ReadBits(16);
            return high << 16 | reader.ReadBits(16);
        }
    }
}

void Decoder29::ResetFilters(bool solid)
{
    if (!solid) {
        filterPrograms.clear();
        programLengths.clear();
        lastProgram = 0;
    }
    pendingCalls.clear();
}

bool Decoder29::ReadFilterCodeLZ()
{
    BitReader& r = o.reader;
    const uint32_t flags = r.ReadBits(8);
    uint32_t size = (flags & FILTER29_SIZE_MASK) + 1;
    if (size == FILTER29_SIZE_IN_BYTE + 1) size = r.ReadBits(8) + FILTER29_BYTE_SIZE_BASE;
    else if (size == FILTER29_SIZE_IN_WORD + 1) size = r.ReadBits(16);
    if (size == 0) return false;
    recordBytes.resize(size);
    for (uint32_t i = 0; i < size; i++) {
        if (r.bytePosition >= o.inputEnd - 1 && !Refill() && i + 1 < size) return false;
        recordBytes[i] = uint8_t(r.ReadBits(8));
    }
    return AddFilterCode(flags, recordBytes.data(), size);
}

bool Decoder29::ReadFilterCodePPM()
{
    const int flags = PpmByte();
    if (flags < 0) return false;
    uint32_t size = (uint32_t(flags) & FILTER29_SIZE_MASK) + 1;
    if (size == FILTER29_SIZE_IN_BYTE + 1) {
        int b = PpmByte();
        if (b < 0) return false;
        size = uint32_t(b) + FILTER29_BYTE_SIZE_BASE;
    } else if (size == FILTER29_SIZE_IN_WORD + 1) {
        int b1 = PpmByte();
        if (b1 < 0) return false;
        int b2 = PpmByte();
        if (b2 < 0) return false;
        size = uint32_t(b1) * 256 + uint32_t(b2);
    }
    if (size == 0) return false;
    recordBytes.resize(size);
    for (uint32_t i = 0; i < size; i++) {
        int b = PpmByte();
        if (b < 0) return false;
        recordBytes[i] = uint8_t(b);
    }
    return AddFilterCode(uint32_t(flags), recordBytes.data(), size);
}

bool Decoder29::AddFilterCode(uint32_t flags, const uint8_t* code, uint32_t codeSize)
{
    BitReader& cr = codeReader;
    cr.Reset();
    const uint32_t copied = std::min(codeSize, MAX_FILTER_RECORD_29);
    std::memcpy(cr.buffer, code, copied);
    // Fields read past the record see zeros, never an earlier record's bytes.
    std::memset(cr.buffer + copied, 0, std::min<uint32_t>(RECORD_SLACK, INPUT_WINDOW + INPUT_SLACK - copied));
    if (filterMemory.empty()) filterMemory.assign(FILTER_MEMORY_ALLOC_29, 0);

    uint32_t p = lastProgram;
    if (flags & FILTER29_FLAG_PROGRAM) {
        p = ReadFilterNumber29(cr);
        if (p == 0) ResetFilters(false);
        else p--;
    }
    if (p > filterPrograms.size() || p > programLengths.size()) return false;
    lastProgram = p;

    FilterCall29 call;
    call.active = true;
    const bool newProgram = p == filterPrograms.size();
    if (newProgram) {
        if (p > MAX_FILTER_PROGRAMS_29) return false;
        filterPrograms.push_back(FilterProgram29());
        programLengths.push_back(0);
    }
    call.program = p;

    // Applied calls leave empty slots; the live ones move down in order and the new call
    // takes the first free slot after them.
    size_t live = 0;
    for (size_t i = 0; i < pendingCalls.size(); i++)
        if (pendingCalls[i].active) pendingCalls[live++] = pendingCalls[i];
    if (live == pendingCalls.size()) {
        if (pendingCalls.size() > MAX_PENDING_CALLS_29) return false;
        pendingCalls.emplace_back();
    }
    for (size_t i = live; i < pendingCalls.size(); i++) pendingCalls[i] = FilterCall29();
    FilterCall29& slot = pendingCalls[live];

    const uint32_t mask = o.window.windowMask;
    uint32_t start = ReadFilterNumber29(cr);
    if (flags & FILTER29_FLAG_START_258) start += FILTER29_START_258;
    call.blockStart = (start + o.unpackPos) & mask;
    if (flags & FILTER29_FLAG_LENGTH) {
        call.blockLength = ReadFilterNumber29(cr);
        programLengths[p] = call.blockLength;
    } else {
        call.blockLength = p < programLengths.size() ? programLengths[p] : 0;
    }
    // A start behind the written part belongs to the next pass over the window.
    call.waitsForNextWindow = o.flushedPos != o.unpackPos && ((o.flushedPos - o.unpackPos) & mask) <= start;
    call.initRegisters[REGISTER_LENGTH_29] = call.blockLength;
    if (flags & FILTER29_FLAG_REGISTERS) {
        const uint32_t registerMask = cr.ReadBits(7);
        for (uint32_t i = 0; i < FILTER_REGISTERS_29; i++)
            if (registerMask & (1u << i)) call.initRegisters[i] = ReadFilterNumber29(cr);
    }
    slot = call;  // registered now: a failure below still leaves it to the final write-out

    if (newProgram) {
        const uint32_t size = ReadFilterNumber29(cr);
        if (size >= MAX_PROGRAM_SIZE_29 || size == 0 || uint32_t(cr.bytePosition) + size > codeSize) return false;
        std::vector<uint8_t> program(size);
        for (uint32_t i = 0; i < size; i++) {
            if (cr.bytePosition + 3 >= INPUT_WINDOW) return false;
            program[i] = uint8_t(cr.ReadBits(8));
        }
        filterPrograms[p].kind = RecogniseProgram29(program.data(), size);
    }
    slot.kind = filterPrograms[p].kind;
    return true;
}

// Copies a block out of the window into filter memory, never more than the memory holds.
void Decoder29::CopyBlockToMemory(uint32_t start, uint32_t length)
{
    const uint32_t n = std::min(length, FILTER_MEMORY_29);
    const uint32_t first = std::min(n, o.window.windowSize - start);
    std::memcpy(filterMemory.data(), o.window.window + start, first);
    std::memcpy(filterMemory.data() + first, o.window.window, n - first);
}

// Runs a call on filter memory; returns the output size and sets where the output lies.
uint32_t Decoder29::RunCall(FilterCall29& call, uint32_t& outputOffset)
{
    uint32_t registers[FILTER_REGISTERS_29];
    std::memcpy(registers, call.initRegisters, sizeof registers);
    registers[REGISTER_OFFSET_29] = uint32_t(o.writtenSize);
    outputOffset = 0;
    if (call.kind == FK29_NONE) return 0;  // unknown program: its block is left out
    const bool ok = RunStandardFilter29(call.kind, filterMemory.data(), registers);
    const uint32_t size = FilterOutputSize29(registers);
    outputOffset = FilterOutputOffset29(call.kind, ok, size);
    return size;
}

void Decoder29::WriteOut29()
{
    const uint32_t mask = o.window.windowMask;
    uint32_t border = o.flushedPos;
    uint32_t size = (o.unpackPos - border) & mask;
    for (size_t i = 0; i < pendingCalls.size(); i++) {
        FilterCall29& call = pendingCalls[i];
        if (!call.active) continue;
        if (call.waitsForNextWindow) {
            call.waitsForNextWindow = false;
            continue;
        }
        const uint32_t blockStart = call.blockStart, blockLength = call.blockLength;
        if (((blockStart - border) & mask) >= size) continue;
        if (border != blockStart) {
            o.WriteArea(border, blockStart);
            border = blockStart;
            size = (o.unpackPos - border) & mask;
        }
        if (blockLength > size) {
            // Not complete yet: written up to its start, the rest waits for more output.
            for (size_t j = i; j < pendingCalls.size(); j++)
                if (pendingCalls[j].active) pendingCalls[j].waitsForNextWindow = false;
            o.flushedPos = border;
            return;
        }
        const uint32_t end = (blockStart + blockLength) & mask;
        CopyBlockToMemory(blockStart, blockLength);
        uint32_t outputOffset = 0;
        uint32_t outputSize = RunCall(call, outputOffset);
        call.active = false;
        // Further calls on the same block take the output of the previous one as input.
        while (i + 1 < pendingCalls.size()) {
            FilterCall29& next = pendingCalls[i + 1];
            if (!next.active || next.blockStart != blockStart || next.blockLength != outputSize ||
                next.waitsForNextWindow)
                break;
            if (outputOffset != 0) std::memmove(filterMemory.data(), filterMemory.data() + outputOffset, outputSize);
            outputSize = RunCall(next, outputOffset);
            next.active = false;
            i++;
        }
        // Cut at the declared size like every other write, so a damaged stream cannot make
        // the entry longer than its header says; the count still takes the whole block.
        const int64_t before = o.writtenSize;
        o.WriteData(filterMemory.data() + outputOffset, outputSize);
        o.writtenSize = before + outputSize;
        border = end;
        size = (o.unpackPos - border) & mask;
    }
    o.WriteArea(border, o.unpackPos);
    o.flushedPos = o.unpackPos;
}
