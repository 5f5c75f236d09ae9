// Byte layout of the 1.5 container format, shared by its reader (archive/) and its writer
// (encode/): one list of type bytes, flags and field offsets serves both directions, so they
// cannot drift apart.
// Every header starts with a 7-byte block: a 16-bit CRC (low half of the CRC32 of the header
// from offset 2 on), a type byte, 16 bits of flags and the 16-bit size of the whole header.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t BLOCK15_SIZE = 7;
// Offset where the CRC's coverage starts: everything behind the CRC field itself.
constexpr size_t BLOCK15_CRC_START = 2;

// Raw type bytes. Only main, file, service and end map onto the normalised header types; the
// rest keep their raw value.
enum Header15Type : uint8_t {
    TYPE15_MAIN = 0x73,
    TYPE15_FILE = 0x74,
    TYPE15_OLD_COMMENT = 0x75,  // embedded in the main header; its fixed fields only are read
    TYPE15_OLD_AUTHENTICITY = 0x76,  // written with a CRC that never matched: not verified
    TYPE15_OLD_SERVICE = 0x77,
    TYPE15_OLD_RECOVERY = 0x78,
    TYPE15_OLD_SIGNATURE = 0x79,  // not verified either
    TYPE15_SERVICE = 0x7A,
    TYPE15_END = 0x7B,
};

// Block flags common to all types.
constexpr uint16_t BLOCK15_SKIP_IF_UNKNOWN = 0x4000;
// Types without a layout of their own: a 4-byte data size follows the block.
constexpr uint16_t BLOCK15_DATA_SIZE = 0x8000;

// Main header: the block, a 16-bit and a 32-bit reserved value.
constexpr size_t MAIN15_SIZE = 13;
constexpr uint16_t MAIN15_VOLUME = 0x0001;
constexpr uint16_t MAIN15_OLD_COMMENT = 0x0002;  // a comment block follows inside the header
constexpr uint16_t MAIN15_LOCKED = 0x0004;
constexpr uint16_t MAIN15_SOLID = 0x0008;
constexpr uint16_t MAIN15_NEW_NUMBERING = 0x0010;
constexpr uint16_t MAIN15_RECOVERY = 0x0040;
constexpr uint16_t MAIN15_ENCRYPTED_HEADERS = 0x0080;
constexpr uint16_t MAIN15_FIRST_VOLUME = 0x0100;

// The old comment block: the block, then unpacked size (16), version (8), method (8) and the
// comment's CRC (16); the packed comment follows within the block's size.
constexpr size_t OLD_COMMENT15_FIXED = 6;
// Where that block stands: behind the signature and the main header's fixed fields.
constexpr size_t OLD_COMMENT15_OFFSET = 7 + MAIN15_SIZE;

// File and service headers: fixed fields up to the attributes, then the high size halves with
// ENTRY15_LARGE, the name, the service data (service headers), the salt, the extended times.
constexpr size_t ENTRY15_FIXED_SIZE = 32;
constexpr size_t ENTRY15_HIGH_SIZES = 8;
constexpr uint16_t ENTRY15_SPLIT_BEFORE = 0x0001;
constexpr uint16_t ENTRY15_SPLIT_AFTER = 0x0002;
constexpr uint16_t ENTRY15_ENCRYPTED = 0x0004;
constexpr uint16_t ENTRY15_OLD_COMMENT = 0x0008;  // the CRC covers only the parsed fields then
constexpr uint16_t ENTRY15_SOLID = 0x0010;
// Bits 5..7: dictionary size 64 KiB << value; all three set marks a directory.
constexpr uint16_t ENTRY15_DICTIONARY_MASK = 0x00E0;
constexpr unsigned ENTRY15_DICTIONARY_SHIFT = 5;
constexpr uint16_t ENTRY15_DIRECTORY = 0x00E0;
constexpr uint32_t ENTRY15_MIN_DICTIONARY = 0x10000;
constexpr uint16_t ENTRY15_LARGE = 0x0100;
constexpr uint16_t ENTRY15_UNICODE_NAME = 0x0200;
constexpr uint16_t ENTRY15_SALT = 0x0400;
constexpr uint16_t ENTRY15_VERSION = 0x0800;
constexpr uint16_t ENTRY15_EXTENDED_TIME = 0x1000;

constexpr size_t SALT15_SIZE = 8;
// Method bytes are characters: '0' stored, '1'..'5' compression levels.
constexpr uint8_t METHOD15_STORED = 0x30;
// The algorithm version every entry of this writer needs (and the highest this reader takes).
constexpr uint8_t UNPACK_VERSION_29 = 29;

// Host systems as this format numbers them; 3 and 5 have Unix attributes, 6 and up are unknown.
enum Host15 : uint8_t {
    HOST15_DOS = 0,
    HOST15_OS2 = 1,
    HOST15_WIN32 = 2,
    HOST15_UNIX = 3,
    HOST15_MAC = 4,
    HOST15_BEOS = 5,
};
// Unix file type bits of a symbolic link (its target is the entry's data).
constexpr uint32_t UNIX_TYPE_MASK = 0xF000;
constexpr uint32_t UNIX_TYPE_SYMLINK = 0xA000;

// Extended times: a 16-bit word of four 4-bit groups, modification time in the highest, then
// creation, access and archive time. In a group, bit 3 says the time is present, bit 2 adds a
// second, bits 0..1 count the bytes of the sub-second remainder that follow (the high-order
// bytes of 24 bits of 100-ns units). Creation and access times bring a DOS time of their own
// first; the archive time has no slot and ends the field.
constexpr unsigned EXTTIME15_GROUPS = 3;
constexpr unsigned EXTTIME15_PRESENT = 0x8;
constexpr unsigned EXTTIME15_ODD_SECOND = 0x4;
constexpr unsigned EXTTIME15_COUNT_MASK = 0x3;
constexpr unsigned EXTTIME15_REMAINDER_BYTES = 3;

// End of archive header flags.
constexpr uint16_t END15_NEXT_VOLUME = 0x0001;
constexpr uint16_t END15_DATA_CRC = 0x0002;
// The end header may sit in reserved space later overwritten: a CRC mismatch is accepted when
// the 7 bytes before the position behind it are all zero.
constexpr uint16_t END15_RESERVED_SPACE = 0x0004;
constexpr uint16_t END15_VOLUME_NUMBER = 0x0008;

// Names in the compact Unicode form: the plain bytes, a zero byte, then one high byte and
// groups of a flag byte with four 2-bit codes (top bits first) and the items they describe.
enum UnicodeNameCode : unsigned {
    UNAME_LOW_BYTE = 0,      // one byte, high byte 0
    UNAME_HIGH_BYTE = 1,     // one byte under the shared high byte
    UNAME_FULL_UNIT = 2,     // two bytes, little-endian
    UNAME_COPY_RUN = 3,      // length byte (+ correction byte when bit 7 is set)
};
constexpr uint8_t UNAME_RUN_CORRECTED = 0x80;
constexpr unsigned UNAME_MIN_RUN = 2;
constexpr unsigned UNAME_MAX_RUN = 0x7F + UNAME_MIN_RUN;
