// Moving one entry's data through a PackedStream: a stored entry is copied, a compressed one is
// decoded. Shared by the extraction loop and by the service-data reader, so both treat the
// expected size and the end of input the same way.
#pragma once
#include <cstddef>
#include <cstdint>

class PackedStream;
class Decoder;
struct EntryRecord;

// Stored entries move in blocks of this size.
constexpr size_t STORED_COPY_BLOCK = 0x100000;
// Smallest copy buffer: a lying size field then costs more rounds, not a tiny buffer.
constexpr size_t STORED_COPY_MIN = 0x10000;

// Copies packed bytes to the write side until the input ends, writing at most `expected` bytes
// in total (an entry of unknown size passes a negative value: no limit).
void CopyStoredData(PackedStream& stream, int64_t expected);

// Moves the entry's data: method 0 is copied, others go through `decoder` (or a decoder made
// for this call when it is null). `solid` continues the decoder's previous state. Gives false
// when the entry's algorithm cannot be decoded here. A decoder's window that cannot be
// allocated throws std::bad_alloc, which ends the run as out of memory.
bool MoveEntryData(PackedStream& stream, const EntryRecord& record, Decoder* decoder, bool solid);
