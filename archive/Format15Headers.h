// The parts of the 1.5-format header reader that work on bytes alone: type normalisation, the
// compact Unicode name form, the extended times and the field-by-field parse of one header
// already loaded into a HeaderReader. Reading from the file, deciphering and reporting stay
// with the ArchiveReader (Format15Headers.cpp holds both halves).
#pragma once
#include <cstddef>
#include <cstdint>

#include "archive/Format15Layout.h"
#include "archive/HeaderRecords.h"

class HeaderReader;

// The normalised HeaderType of a raw type byte; other types keep their raw value.
uint32_t NormaliseType15(uint8_t rawType);

// Decodes the compact Unicode form of a name. `name` holds the name field's `nameSize` bytes
// (the plain form the copy runs refer to), `encoded` the `encodedSize` bytes behind the plain
// form's zero byte. Writes at most `capacity` units, terminated (the last unit is the
// terminator when the output fills up); gives the count of units before the terminator.
size_t DecodeUnicodeName(const uint8_t* name, size_t nameSize, const uint8_t* encoded,
                         size_t encodedSize, wchar_t* out, size_t capacity);

// The 1.5 method code of an encrypted entry by the algorithm version it needs: 1..3 for the
// oldest versions (no cipher here), 4 for everything else.
uint32_t CryptMethodForVersion15(uint32_t unpackVersion);

// Fields of the block that starts every header.
struct Block15 {
    uint16_t crc = 0;
    uint8_t type = 0;
    uint16_t flags = 0;
    uint16_t size = 0;
};

// What the main header says about the archive.
struct MainFlags15 {
    bool is_volume = false;
    bool old_comment = false;
    bool is_locked = false;
    bool is_solid = false;
    bool new_numbering = false;
    bool has_recovery = false;
    bool encrypted_headers = false;
};

// Parses the main header's fields (the reader stands behind the block).
MainFlags15 ParseMain15(HeaderReader& reader, const ArchiveBlockHeader& block,
                        MainHeaderRecord& main);

// Parses a file (`isFile`) or service header's fields into `record`, which is reset first.
// Gives true when the header's own CRC (over the parsed fields only, for a header with an old
// comment) matches. `isComment` is set for a service header named "CMT".
bool ParseEntry15(HeaderReader& reader, const ArchiveBlockHeader& block, EntryRecord& record,
                  bool isFile, bool* isComment);

// Parses the end header's optional fields.
void ParseEnd15(HeaderReader& reader, const ArchiveBlockHeader& block, EndRecord& end);
