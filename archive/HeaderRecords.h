// Format-independent header records. Both container formats fill the same fields, so the
// extraction loop, the comment reader and volume switching never look at raw header bytes.
// A record is reset before each header of its kind is parsed (ResetEntryRecord), which is why
// every field has a defined "absent" value.
#pragma once
#include <cstdint>
#include <vector>

#include "crypto/DataDigest.h"
#include "decode/EntryCoding.h"
#include "platform/TimeValue.h"

// Longest name or path the engine keeps, terminator included.
constexpr size_t NAME_CAPACITY = 2048;

// Normalised header types; the 1.5 reader maps its own type bytes onto these.
enum HeaderType : uint32_t {
    HEADER_MAIN = 1,
    HEADER_FILE = 2,
    HEADER_SERVICE = 3,
    HEADER_CRYPT = 4,
    HEADER_END = 5,
    HEADER_NONE = 255,
};

enum ArchiveFormat { FORMAT_NONE, FORMAT_15, FORMAT_50, FORMAT_FUTURE };

// Host classes that decide how attributes and names are taken over.
enum HostClass : uint8_t { HOST_WINDOWS = 0, HOST_UNIX = 1, HOST_OTHER = 2 };

// Unpacked size stored for an entry whose size was unknown when it was written.
constexpr int64_t UNKNOWN_UNPACKED_SIZE = 0x7FFFFFFF7FFFFFFFll;

// Algorithm version given to entries whose algorithm this engine cannot decode.
constexpr uint32_t UNPACK_VERSION_UNKNOWN = 9999;

// The header read last. (The decoder has a block header of its own; this is the archive's.)
struct ArchiveBlockHeader {
    uint32_t crc = 0;      // as stored; the 1.5 format keeps 16 bits
    uint32_t type = HEADER_NONE;
    uint32_t flags = 0;
    uint32_t size = 0;     // all header bytes including the CRC field, without the data area
    bool skip_if_unknown = false;
};

struct MainHeaderRecord {
    ArchiveBlockHeader block;
    bool locator_present = false;
    int64_t quick_open_pos = 0;   // absolute file positions, 0 when absent; nothing acts on them
    int64_t recovery_pos = 0;
    // 1.5 format only: a comment block is embedded in the main header, and the two reserved
    // values, kept as stored.
    bool old_comment = false;
    uint16_t reserved1 = 0;
    uint32_t reserved2 = 0;
};

struct CryptRecord {
    ArchiveBlockHeader block;
    bool check_present = false;
    uint32_t kdf_log2 = 0;
    uint8_t salt[16] = {};
    uint8_t check_value[8] = {};
};

struct EndRecord {
    ArchiveBlockHeader block;
    bool next_volume = false;
    // 1.5 format only, kept as stored: the end flags' data CRC and volume number.
    uint32_t data_crc = 0;
    uint32_t volume_number = 0;
};

struct EntryRecord {
    ArchiveBlockHeader block;
    uint8_t host_os = 0;
    HostClass host_class = HOST_WINDOWS;
    uint32_t unpack_version = 0;
    uint8_t method = 0;              // 0 stored, 1..5 compression levels
    uint32_t attributes = 0;
    wchar_t name[NAME_CAPACITY] = {};
    std::vector<uint8_t> service_data;
    TimeValue mtime, ctime, atime;   // zero when absent
    int64_t packed_size = 0;
    int64_t unpacked_size = 0;
    ChecksumValue hash_value;        // its type is the hash type; CHECKSUM_NONE without one
    uint32_t file_flags = 0;
    bool split_before = false;
    bool split_after = false;
    bool depends_on_previous = false;
    bool unknown_size = false;
    bool encrypted = false;
    uint32_t crypt_method = 0;       // 0 none, 1..3 older methods (no cipher), 4 the 1.5 AES
                                     // method, 5 the 5.0 AES method
    bool salt_present = false;
    uint8_t salt[16] = {};           // 1.5 format: the first 8 bytes
    uint8_t iv[16] = {};
    bool check_present = false;
    uint8_t check_value[8] = {};
    bool use_mac = false;
    uint8_t hash_key[32] = {};
    uint32_t kdf_log2 = 0;
    bool solid = false;
    bool directory = false;
    bool version_appended = false;
    uint32_t version_number = 0;     // the number appended as ";N" when version_appended
    uint32_t dictionary_size = 0;
    uint32_t redirection_type = 0;   // 0 none; 1..5 links and copies
    wchar_t redirection_target[NAME_CAPACITY] = {};
    bool target_is_directory = false;
    // Owner data is kept for completeness; nothing acts on it.
    char user_name[256] = {};
    char group_name[256] = {};
    uint64_t user_id = 0;
    uint64_t group_id = 0;
};

// What the decoder needs of an entry.
inline EntryCoding CodingOf(const EntryRecord& record)
{
    EntryCoding coding;
    coding.method = record.method;
    coding.algorithm_version = record.unpack_version;
    coding.dictionary_size = record.dictionary_size;
    coding.unpacked_size = record.unknown_size ? -1 : record.unpacked_size;
    coding.solid = record.solid;
    return coding;
}

// Clears everything a header of the record's kind may set, keeping the service data buffer's
// storage for reuse.
void ResetEntryRecord(EntryRecord& record);
