// Byte layout of the 5.0 container format, shared by its reader (archive/) and its writer
// (encode/): one list of header flags, extra record types and field bits serves both
// directions, so they cannot drift apart. The header types are HeaderRecords.h's HeaderType,
// whose values are this format's type numbers.
// Every header starts with a CRC32 (u32) of the rest of the header, the header size (vint of
// 1..3 bytes), the type and the block flags (vints), then the extra area size and the data
// size when the flags say so.
#pragma once
#include <cstddef>
#include <cstdint>

// Block flags.
constexpr uint64_t HFL_EXTRA = 0x01;            // an extra area ends the header
constexpr uint64_t HFL_DATA = 0x02;             // a data area follows the header
constexpr uint64_t HFL_SKIP_IF_UNKNOWN = 0x04;
constexpr uint64_t HFL_SPLIT_BEFORE = 0x08;     // data continues from the previous volume
constexpr uint64_t HFL_SPLIT_AFTER = 0x10;      // data continues in the next volume
constexpr uint64_t HFL_DEPENDS = 0x20;          // the header depends on the preceding one

// Main header flags.
constexpr uint64_t MHFL_VOLUME = 0x01;
constexpr uint64_t MHFL_VOLUME_NUMBER = 0x02;   // a volume number field follows
constexpr uint64_t MHFL_SOLID = 0x04;
constexpr uint64_t MHFL_RECOVERY = 0x08;
constexpr uint64_t MHFL_LOCK = 0x10;

// File and service header flags.
constexpr uint64_t FHFL_DIRECTORY = 0x01;
constexpr uint64_t FHFL_MTIME = 0x02;           // a u32 of Unix seconds follows
constexpr uint64_t FHFL_CRC32 = 0x04;           // a u32 data CRC32 follows
constexpr uint64_t FHFL_UNKNOWN_SIZE = 0x08;

// The compression information vint of file and service headers: bits 0..5 the algorithm
// version (0 is the only one known), bit 6 solid, bits 7..9 the method, bits 10..13 the
// dictionary size as an exponent over 128 KiB.
constexpr uint64_t COMPRESSION_ALGORITHM_MASK = 0x3F;
constexpr uint64_t COMPRESSION_SOLID = 0x40;
constexpr unsigned COMPRESSION_METHOD_SHIFT = 7;
constexpr uint64_t COMPRESSION_METHOD_MASK = 7;
constexpr unsigned COMPRESSION_DICTIONARY_SHIFT = 10;
constexpr uint64_t COMPRESSION_DICTIONARY_MASK = 0x0F;
constexpr uint64_t DICTIONARY_BASE_50 = 0x20000;

// Extra record types of file and service headers.
enum ExtraRecordType : uint64_t {
    EXTRA_CRYPT = 1,
    EXTRA_HASH = 2,
    EXTRA_TIMES = 3,
    EXTRA_VERSION = 4,
    EXTRA_REDIRECTION = 5,
    EXTRA_OWNER = 6,
    EXTRA_SERVICE_DATA = 7,
};
constexpr uint64_t EXTRA_LOCATOR = 1;  // the main header's only record

// Locator record flags: a quick-open offset follows; a recovery record offset follows.
constexpr uint64_t LOCATOR_QUICK_OPEN = 0x01;
constexpr uint64_t LOCATOR_RECOVERY = 0x02;

// Encryption (archive header and entry record): version 0 only; flags: a password check
// value follows; checksums are keyed with the password.
constexpr uint64_t CRYPT_VERSION = 0;
constexpr uint64_t CRYPT_PASSWORD_CHECK = 0x01;
constexpr uint64_t CRYPT_USE_MAC = 0x02;
// The check value is followed by this many bytes of its SHA-256, so a reader can tell a
// damaged value from a wrong password.
constexpr size_t CHECK_SUM_SIZE = 4;

constexpr uint64_t HASH_BLAKE2SP = 0;

// High-precision time record flags.
constexpr uint64_t TIME_UNIX = 0x01;
constexpr uint64_t TIME_MTIME = 0x02;
constexpr uint64_t TIME_CTIME = 0x04;
constexpr uint64_t TIME_ATIME = 0x08;
constexpr uint64_t TIME_NANOSECONDS = 0x10;

// Redirection record flags.
constexpr uint64_t REDIRECTION_TO_DIRECTORY = 0x01;

// Owner record flags: user name, group name, user id, group id present.
constexpr uint64_t OWNER_USER_NAME = 0x01;
constexpr uint64_t OWNER_GROUP_NAME = 0x02;
constexpr uint64_t OWNER_USER_ID = 0x04;
constexpr uint64_t OWNER_GROUP_ID = 0x08;

// End of archive flags.
constexpr uint64_t EHFL_NEXT_VOLUME = 0x01;
