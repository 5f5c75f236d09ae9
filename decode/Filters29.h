// The filters of the 2.9 algorithm as pure functions, shared by the decoder and the writer.
// A filter record in the stream carries a program; the decoder does not interpret program
// code: it recognises the six standard programs by their length and CRC32 (plus the XOR check
// of the first byte) and runs its own implementation of each. Any byte string with those three
// properties is accepted, so the writer builds its own program bodies (MakeFilterProgram29).
//
// A filter runs on FILTER_MEMORY_29: the block at offset 0, seven 32-bit registers, and it
// leaves its output either in place or (delta, RGB, audio) in the second half of the memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Bytes a filter block is processed in; the extra 4 let the x86 filters read a whole address
// at the last position they examine.
constexpr uint32_t FILTER_MEMORY_29 = 0x40000;
constexpr uint32_t FILTER_MEMORY_ALLOC_29 = FILTER_MEMORY_29 + 4;
// Filters writing their output behind the input are limited to half of the memory.
constexpr uint32_t MAX_SPLIT_BLOCK_29 = FILTER_MEMORY_29 / 2;
constexpr uint32_t FILTER_REGISTERS_29 = 7;
// Register 4 holds the block length, register 6 the block's offset in the entry's output.
constexpr uint32_t REGISTER_LENGTH_29 = 4;
constexpr uint32_t REGISTER_OFFSET_29 = 6;
// A program is sent once; later records name it by number. Numbers and pending calls are
// bounded so hostile streams cannot grow the lists without end.
constexpr uint32_t MAX_FILTER_PROGRAMS_29 = 8192;
constexpr uint32_t MAX_PENDING_CALLS_29 = 8192;
// Program code is shorter than this; the code of one record is read into a 32 KiB buffer.
constexpr uint32_t MAX_PROGRAM_SIZE_29 = 0x10000;
constexpr uint32_t MAX_FILTER_RECORD_29 = 0x8000;

enum FilterKind29 : uint8_t {
    FK29_NONE,  // unrecognised program: its block produces no output
    FK29_E8,
    FK29_E8E9,
    FK29_ITANIUM,
    FK29_DELTA,
    FK29_RGB,
    FK29_AUDIO,
};

struct StandardProgram29 {
    uint32_t length;  // bytes of program code
    uint32_t crc;     // CRC32 of the whole code
    FilterKind29 kind;
};
// The six programs the decoder recognises.
extern const StandardProgram29 STANDARD_PROGRAMS_29[6];

// The kind of a program from its code, FK29_NONE when it is not a standard one.
FilterKind29 RecogniseProgram29(const uint8_t* code, size_t size);
// A program body that RecogniseProgram29 maps to kind (not FK29_NONE): the first byte is the
// XOR of the others and four bytes are solved for so the CRC32 comes out right.
std::vector<uint8_t> MakeFilterProgram29(FilterKind29 kind);

// Runs the standard filter of kind on memory (FILTER_MEMORY_ALLOC_29 bytes, the block at 0)
// with the given registers. False when the length or the parameters are out of range (the
// block then passes through unchanged). Never touches bytes outside memory.
bool RunStandardFilter29(FilterKind29 kind, uint8_t* memory, uint32_t registers[FILTER_REGISTERS_29]);
// Where the output of a run lies and how long it is: registers[4] & 0x3FFFF bytes, behind the
// input for the splitting kinds when that fits, else at the memory start.
uint32_t FilterOutputSize29(const uint32_t registers[FILTER_REGISTERS_29]);
uint32_t FilterOutputOffset29(FilterKind29 kind, bool succeeded, uint32_t outputSize);

// The writer's side: each function turns size bytes of original data, lying at offset in the
// entry's output, into what the filter of the same kind turns back. out may equal in only for
// the in-place kinds (E8, E8E9, Itanium). False when the block cannot be represented (the
// writer then leaves it unfiltered).
bool ForwardX86Filter29(const uint8_t* in, uint32_t size, uint32_t offset, bool jumps, uint8_t* out);
bool ForwardItaniumFilter29(const uint8_t* in, uint32_t size, uint32_t offset, uint8_t* out);
void ForwardDeltaFilter29(const uint8_t* in, uint32_t size, uint32_t channels, uint8_t* out);
// stride: bytes per image row (the register holds stride + 3); firstColour 0..2.
void ForwardRgbFilter29(const uint8_t* in, uint32_t size, uint32_t stride, uint32_t firstColour, uint8_t* out);
void ForwardAudioFilter29(const uint8_t* in, uint32_t size, uint32_t channels, uint8_t* out);
