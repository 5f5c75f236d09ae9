// Moving one entry's data through a PackedIo: a stored entry is copied, a compressed one is
// decoded. Shared by the extraction loop and by the service-data reader, so both treat the
// expected size and the end of input the same way.
#pragma once
#include <cstddef>
#include <cstdint>

#include "decode/EngineStatus.h"
#include "decode/EntryCoding.h"

class PackedIo;
class Decoder;

// Stored entries move in blocks of this size.
constexpr size_t STORED_COPY_BLOCK = 0x100000;
// Smallest copy buffer: a lying size field then costs more rounds, not a tiny buffer.
constexpr size_t STORED_COPY_MIN = 0x10000;

// Copies packed bytes to the write side until the input ends, writing at most `expected` bytes
// in total (an entry of unknown size passes a negative value: no limit). READ_FAILED when the
// input reported a failure.
EngineStatus CopyStoredData(PackedIo& io, int64_t expected);

// Moves the entry's data: method 0 is copied, others go through `decoder` (or a decoder made
// for this call when it is null); coding.solid continues the decoder's previous state.
// UNKNOWN_METHOD when the algorithm cannot be decoded here, OUT_OF_MEMORY when no window can
// serve the entry. A window that cannot be allocated throws std::bad_alloc. Damaged data is not
// a status: it ends the entry early and the entry's checksum tells.
EngineStatus MoveEntryData(PackedIo& io, const EntryCoding& coding, Decoder* decoder);

// Whether the entry can be decoded here at all, asked before any output is made: UNKNOWN_METHOD
// for an algorithm this engine does not know or a dictionary above `maxDictionary` (when that
// is not 0: a memory budget refuses it like an unknown method), OUT_OF_MEMORY for a dictionary
// size of 0, which no window serves.
EngineStatus CheckCoding(const EntryCoding& coding, uint64_t maxDictionary);
