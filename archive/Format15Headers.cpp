// Reading one header of the 1.5 container format into the same records the 5.0 reader fills,
// so extraction, comments and volumes never look at the format. The parse of the loaded bytes
// (ParseMain15, ParseEntry15, ParseEnd15, DecodeUnicodeName) is pure; ReadFormat15Header adds
// the file reads, the header cipher and the reports.
// Every field is read through the HeaderReader's bounded getters: a header whose sizes claim
// more than it holds reads zeros, never bytes outside it.
#include "archive/Format15Headers.h"

#include <cstring>
#include <cwchar>
#include <vector>

#include "archive/ArchivePasswords.h"
#include "archive/ArchiveReader.h"
#include "archive/HeaderReader.h"
#include "crypto/ArchiveCipher.h"
#include "platform/Directory.h"
#include "platform/Memory.h"
#include "platform/Text.h"

namespace {

// Longest stored name that is read; longer ones are cut.
constexpr size_t MAX_NAME_BYTES = 8191;
// Unknown unpacked size: all bits of the stored size set.
constexpr uint32_t UNKNOWN_SIZE_HALF = 0xFFFFFFFF;
// Host values from this one on are systems this reader does not know.
constexpr uint8_t FIRST_UNKNOWN_HOST15 = 6;
// Up to this algorithm version a directory may be marked only by its attribute.
constexpr uint32_t OLD_DIRECTORY_VERSION = 20;
constexpr uint32_t REDIRECTION_UNIX_SYMLINK = 1;
constexpr int64_t NANOSECONDS_PER_TICK_15 = 100;

// Adds a size to a position as signed 64-bit values; an overflow gives 0, which the caller
// treats as a broken header.
int64_t AddPosition(int64_t position, uint64_t add)
{
    const uint64_t maxPos = static_cast<uint64_t>(INT64_MAX);
    if (position <= 0 || add > maxPos - static_cast<uint64_t>(position)) return 0;
    return position + static_cast<int64_t>(add);
}

// The number behind the last ";" of a name that carries a version suffix.
uint32_t VersionSuffix(const wchar_t* name)
{
    const wchar_t* semicolon = wcsrchr(name, L';');
    if (semicolon == nullptr) return 0;
    uint32_t value = 0;
    for (const wchar_t* p = semicolon + 1; *p >= L'0' && *p <= L'9'; p++)
        value = value * 10 + static_cast<uint32_t>(*p - L'0');
    return value;
}

// The extended times: each present group refines its time with an odd second and a
// sub-second remainder; creation and access times bring their DOS time first.
void ReadExtendedTimes(HeaderReader& reader, EntryRecord& record)
{
    uint32_t flags = reader.GetU16();
    TimeValue* slots[EXTTIME15_GROUPS] = {&record.mtime, &record.ctime, &record.atime};
    for (unsigned i = 0; i < EXTTIME15_GROUPS; i++) {
        unsigned group = (flags >> (4 * (3 - i))) & 0x0F;
        if ((group & EXTTIME15_PRESENT) == 0) continue;
        if (i != 0) slots[i]->FromDosTime(reader.GetU32());
        LocalTimeFields fields = slots[i]->ToLocalFields();
        if (group & EXTTIME15_ODD_SECOND) fields.second++;
        unsigned count = group & EXTTIME15_COUNT_MASK;
        uint32_t remainder = 0;
        for (unsigned j = 0; j < count; j++)
            remainder |= static_cast<uint32_t>(reader.GetByte())
                         << (8 * (j + EXTTIME15_REMAINDER_BYTES - count));
        fields.fraction = static_cast<uint32_t>(remainder * NANOSECONDS_PER_TICK_15);
        slots[i]->FromLocalFields(fields);
    }
}

}  // namespace

uint32_t NormaliseType15(uint8_t rawType)
{
    switch (rawType) {
    case TYPE15_MAIN: return HEADER_MAIN;
    case TYPE15_FILE: return HEADER_FILE;
    case TYPE15_SERVICE: return HEADER_SERVICE;
    case TYPE15_END: return HEADER_END;
    default: return rawType;
    }
}

size_t DecodeUnicodeName(const uint8_t* name, size_t nameSize, const uint8_t* encoded,
                         size_t encodedSize, wchar_t* out, size_t capacity)
{
    if (capacity == 0) return 0;
    size_t pos = 0;
    size_t i = 0;
    uint8_t high = 0;
    if (encodedSize > 0) high = encoded[i++];
    unsigned flags = 0;
    unsigned codesLeft = 0;
    while (i < encodedSize && pos < capacity) {
        if (codesLeft == 0) {
            flags = encoded[i++];
            codesLeft = 4;
        }
        unsigned code = (flags >> 6) & 3;
        bool complete = true;
        switch (code) {
        case UNAME_LOW_BYTE:
            if (i >= encodedSize) { complete = false; break; }
            out[pos++] = static_cast<wchar_t>(encoded[i++]);
            break;
        case UNAME_HIGH_BYTE:
            if (i >= encodedSize) { complete = false; break; }
            out[pos++] = static_cast<wchar_t>((high << 8) | encoded[i++]);
            break;
        case UNAME_FULL_UNIT:
            if (encodedSize - i < 2) { complete = false; break; }
            out[pos++] = static_cast<wchar_t>(encoded[i] | (encoded[i + 1] << 8));
            i += 2;
            break;
        case UNAME_COPY_RUN: {
            if (i >= encodedSize) { complete = false; break; }
            unsigned length = encoded[i++];
            if (length & UNAME_RUN_CORRECTED) {
                if (i >= encodedSize) { complete = false; break; }
                uint8_t correction = encoded[i++];
                for (length = (length & 0x7F) + UNAME_MIN_RUN;
                     length > 0 && pos < capacity && pos < nameSize; length--, pos++)
                    out[pos] = static_cast<wchar_t>(
                        (high << 8) | static_cast<uint8_t>(name[pos] + correction));
            } else {
                // Plain runs take the name bytes as they are; a byte of 0x80 and above stands
                // for the same code unit, not a sign-extended one.
                for (length += UNAME_MIN_RUN; length > 0 && pos < capacity && pos < nameSize;
                     length--, pos++)
                    out[pos] = static_cast<wchar_t>(name[pos]);
            }
            break;
        }
        }
        if (!complete) break;
        flags = (flags << 2) & 0xFF;
        codesLeft--;
    }
    if (pos >= capacity) pos = capacity - 1;
    out[pos] = 0;
    return pos;
}

uint32_t CryptMethodForVersion15(uint32_t unpackVersion)
{
    switch (unpackVersion) {
    case 13: return 1;
    case 15: return 2;
    case 20:
    case 26: return 3;
    default: return CIPHER_AES128_SHA1;
    }
}

MainFlags15 ParseMain15(HeaderReader& reader, const ArchiveBlockHeader& block,
                        MainHeaderRecord& main)
{
    main = MainHeaderRecord();
    main.block = block;
    main.reserved1 = reader.GetU16();
    main.reserved2 = reader.GetU32();
    MainFlags15 f;
    f.is_volume = (block.flags & MAIN15_VOLUME) != 0;
    f.old_comment = (block.flags & MAIN15_OLD_COMMENT) != 0;
    f.is_locked = (block.flags & MAIN15_LOCKED) != 0;
    f.is_solid = (block.flags & MAIN15_SOLID) != 0;
    f.new_numbering = (block.flags & MAIN15_NEW_NUMBERING) != 0;
    f.has_recovery = (block.flags & MAIN15_RECOVERY) != 0;
    f.encrypted_headers = (block.flags & MAIN15_ENCRYPTED_HEADERS) != 0;
    main.old_comment = f.old_comment;
    return f;
}

bool ParseEntry15(HeaderReader& reader, const ArchiveBlockHeader& block, EntryRecord& record,
                  bool isFile, bool* isComment)
{
    ResetEntryRecord(record);
    record.block = block;
    const uint32_t flags = block.flags;
    record.file_flags = flags;
    record.split_before = (flags & ENTRY15_SPLIT_BEFORE) != 0;
    record.split_after = (flags & ENTRY15_SPLIT_AFTER) != 0;
    record.encrypted = (flags & ENTRY15_ENCRYPTED) != 0;
    record.salt_present = (flags & ENTRY15_SALT) != 0;
    record.solid = isFile && (flags & ENTRY15_SOLID) != 0;
    record.directory = (flags & ENTRY15_DICTIONARY_MASK) == ENTRY15_DIRECTORY;
    record.dictionary_size =
        record.directory ? 0
                         : ENTRY15_MIN_DICTIONARY << ((flags & ENTRY15_DICTIONARY_MASK) >>
                                                      ENTRY15_DICTIONARY_SHIFT);
    record.version_appended = (flags & ENTRY15_VERSION) != 0;

    uint32_t packedLow = reader.GetU32();
    uint32_t unpackedLow = reader.GetU32();
    record.host_os = reader.GetByte();
    record.hash_value.type = CHECKSUM_CRC32;
    record.hash_value.crc32 = reader.GetU32();
    uint32_t dosTime = reader.GetU32();
    record.unpack_version = reader.GetByte();
    record.method = static_cast<uint8_t>(reader.GetByte() - METHOD15_STORED);
    size_t nameSize = reader.GetU16();
    record.attributes = reader.GetU32();
    if (record.unpack_version < OLD_DIRECTORY_VERSION && (record.attributes & ATTRIBUTE_DIRECTORY))
        record.directory = true;
    if (record.encrypted) record.crypt_method = CryptMethodForVersion15(record.unpack_version);

    if (record.host_os == HOST15_UNIX || record.host_os == HOST15_BEOS)
        record.host_class = HOST_UNIX;
    else if (record.host_os < FIRST_UNKNOWN_HOST15)
        record.host_class = HOST_WINDOWS;
    else
        record.host_class = HOST_OTHER;
    if (record.host_class == HOST_UNIX &&
        (record.attributes & UNIX_TYPE_MASK) == UNIX_TYPE_SYMLINK)
        record.redirection_type = REDIRECTION_UNIX_SYMLINK;

    uint32_t packedHigh = 0, unpackedHigh = 0;
    if (flags & ENTRY15_LARGE) {
        packedHigh = reader.GetU32();
        unpackedHigh = reader.GetU32();
    }
    record.unknown_size = unpackedLow == UNKNOWN_SIZE_HALF &&
                          (!(flags & ENTRY15_LARGE) || unpackedHigh == UNKNOWN_SIZE_HALF);
    record.packed_size = static_cast<int64_t>((uint64_t(packedHigh) << 32) | packedLow);
    record.unpacked_size = record.unknown_size
                               ? UNKNOWN_UNPACKED_SIZE
                               : static_cast<int64_t>((uint64_t(unpackedHigh) << 32) | unpackedLow);

    size_t take = nameSize < MAX_NAME_BYTES ? nameSize : MAX_NAME_BYTES;
    std::vector<uint8_t> nameBytes(take + 1, 0);
    reader.GetBytes(nameBytes.data(), take);
    const char* plain = reinterpret_cast<const char*>(nameBytes.data());
    if (isFile) {
        if (flags & ENTRY15_UNICODE_NAME) {
            size_t zero = strlen(plain);
            if (zero + 1 < take)
                DecodeUnicodeName(nameBytes.data(), take, nameBytes.data() + zero + 1,
                                  take - zero - 1, record.name, NAME_CAPACITY);
        }
        if (record.name[0] == 0) DecodeOem(plain, record.name, NAME_CAPACITY);
        AdjustEntryName(record, FORMAT_15);
        if (record.version_appended) record.version_number = VersionSuffix(record.name);
    } else {
        DecodeAnsi(plain, record.name, NAME_CAPACITY);
        int64_t dataSize = static_cast<int64_t>(block.size) - static_cast<int64_t>(nameSize) -
                           static_cast<int64_t>(ENTRY15_FIXED_SIZE) -
                           ((flags & ENTRY15_SALT) ? static_cast<int64_t>(SALT15_SIZE) : 0);
        if (dataSize > 0) {
            record.service_data.resize(static_cast<size_t>(dataSize));
            reader.GetBytes(record.service_data.data(), record.service_data.size());
        }
    }
    *isComment = !isFile && wcscmp(record.name, L"CMT") == 0;

    if (flags & ENTRY15_SALT) reader.GetBytes(record.salt, SALT15_SIZE);
    record.mtime.FromDosTime(dosTime);
    if (flags & ENTRY15_EXTENDED_TIME) ReadExtendedTimes(reader, record);

    uint16_t crc = reader.HeaderCrc16((flags & ENTRY15_OLD_COMMENT) != 0);
    return crc == block.crc;
}

void ParseEnd15(HeaderReader& reader, const ArchiveBlockHeader& block, EndRecord& end)
{
    end = EndRecord();
    end.block = block;
    end.next_volume = (block.flags & END15_NEXT_VOLUME) != 0;
    if (block.flags & END15_DATA_CRC) end.data_crc = reader.GetU32();
    if (block.flags & END15_VOLUME_NUMBER) end.volume_number = reader.GetU16();
}

// Every header behind the main header of an archive with encrypted headers is stored as an
// 8-byte salt followed by the header in AES blocks. The key comes from the archive password
// and that salt; this format keeps no password check, so the caller's passwords accept any
// password and a wrong one shows as a CRC error of the deciphered header.
namespace {

class HeaderKeyMaker15 : public ArchivePasswords::KeyMaker {
public:
    HeaderKeyMaker15(ArchiveCipher& cipher, const uint8_t* salt) : cipher(cipher), salt(salt) {}
    bool MakeKey(const ProtectedPassword& password, uint8_t check[8]) override
    {
        memset(check, 0, 8);
        return cipher.SetKey(CIPHER_AES128_SHA1, password, salt, nullptr, 0, nullptr, nullptr);
    }

private:
    ArchiveCipher& cipher;
    const uint8_t* salt;
};

}  // namespace

bool ArchiveReader::ReadHeaderCipherSetup15(HeaderReader& reader)
{
    // The salt is read before a password is looked for: an archive that ends here needs none.
    uint8_t salt[SALT15_SIZE];
    if (Read(salt, sizeof salt) < static_cast<int32_t>(sizeof salt)) {
        CheckUnexpectedEnd();
        return false;
    }
    EngineStatus status = EngineStatus::NO_KEY;
    if (passwords != nullptr) {
        HeaderKeyMaker15 maker(*header_cipher, salt);
        status = passwords->KeyHeaders(Name(), nullptr, maker);
    }
    WipeMemory(salt, sizeof salt);
    return UseHeaderKey(status, reader);
}

// The reserved-space end header: its CRC may not match when the 7 bytes before the current
// position are all zero.
bool ArchiveReader::ZeroBytesBeforePosition()
{
    int64_t position = Tell();
    if (position < static_cast<int64_t>(BLOCK15_SIZE)) return false;
    uint8_t bytes[BLOCK15_SIZE];
    Seek(position - static_cast<int64_t>(BLOCK15_SIZE), FILE_FROM_BEGIN);
    bool zero = Read(bytes, sizeof bytes) == static_cast<int32_t>(sizeof bytes);
    Seek(position, FILE_FROM_BEGIN);
    for (uint8_t b : bytes) zero = zero && b == 0;
    return zero;
}

size_t ArchiveReader::ReadFormat15Header()
{
    HeaderReader reader(this);
    bool deciphered = false;
    if (encrypted_headers && header_pos > static_cast<int64_t>(sfx_size) +
                                               static_cast<int64_t>(SIGNATURE_SIZE_15)) {
        if (!ReadHeaderCipherSetup15(reader)) return 0;
        deciphered = true;
    }
    reader.ReadFromArchive(BLOCK15_SIZE);
    if (reader.Size() == 0) {
        CheckUnexpectedEnd();
        return 0;
    }
    Block15 raw;
    raw.crc = reader.GetU16();
    raw.type = reader.GetByte();
    raw.flags = reader.GetU16();
    raw.size = reader.GetU16();
    block.crc = raw.crc;
    block.flags = raw.flags;
    block.size = raw.size;
    block.skip_if_unknown = (raw.flags & BLOCK15_SKIP_IF_UNKNOWN) != 0;
    if (raw.size < BLOCK15_SIZE) {
        NoteBrokenHeader();
        return 0;
    }
    block.type = NormaliseType15(raw.type);
    current_type = block.type;

    // The old comment block, alone or embedded in the main header, is read up to its fixed
    // fields: the comment itself is passed over through the header's size.
    bool fixedOnly = raw.type == TYPE15_OLD_COMMENT ||
                     (raw.type == TYPE15_MAIN && (raw.flags & MAIN15_OLD_COMMENT));
    reader.ReadFromArchive(fixedOnly ? OLD_COMMENT15_FIXED : raw.size - BLOCK15_SIZE);
    next_header_pos = AddPosition(header_pos, PaddedHeaderSize(raw.size));

    // A deciphered header that fails its CRC is noise (a wrong key) or damage: it ends the
    // reading before any of its fields can change the archive's state (a noise "main header"
    // would turn the header encryption off for the look-ahead's successor). The two old block
    // types whose CRC is never checked in plain archives are checked here: they come from
    // writers that never encrypted headers, and with a wrong key one header in 128 would
    // otherwise carry one of those type bytes and send the reading off into noise.
    bool entryWithComment = (raw.type == TYPE15_FILE || raw.type == TYPE15_SERVICE) &&
                            (raw.flags & ENTRY15_OLD_COMMENT);
    if (deciphered && !entryWithComment && reader.HeaderCrc16() != raw.crc) {
        NoteBrokenHeader();
        Note(EngineStatus::ENCRYPTED_HEADER_BROKEN, Name());
        fatal_error = true;
        return 0;
    }

    bool crcCoversParsedOnly = false;
    switch (raw.type) {
    case TYPE15_MAIN: {
        MainFlags15 f = ParseMain15(reader, block, main);
        is_volume = f.is_volume;
        is_locked = f.is_locked;
        is_solid = f.is_solid;
        new_numbering = f.new_numbering;
        has_recovery = f.has_recovery;
        encrypted_headers = f.encrypted_headers;
        break;
    }
    case TYPE15_FILE:
    case TYPE15_SERVICE: {
        bool isFile = raw.type == TYPE15_FILE;
        EntryRecord& record = isFile ? *file : *service;
        bool isComment = false;
        bool crcOk = ParseEntry15(reader, block, record, isFile, &isComment);
        if (isComment) has_comment = true;
        if (record.packed_size >= 0)
            next_header_pos = AddPosition(next_header_pos, static_cast<uint64_t>(record.packed_size));
        else
            next_header_pos = 0;
        // The stored CRC of a header with an old comment covers only the parsed fields; the
        // general check below compares over the same range, or every such sound header would
        // count as damaged.
        crcCoversParsedOnly = (raw.flags & ENTRY15_OLD_COMMENT) != 0;
        // The entry is named here; the general check below compares the same bytes, so it
        // fails too and marks the header broken for the archive.
        if (!crcOk) {
            broken_header = true;
            if (!deciphered) Note(EngineStatus::FILE_HEADER_BROKEN, record.name);
        }
        break;
    }
    case TYPE15_END:
        ParseEnd15(reader, block, end);
        if (raw.flags & END15_VOLUME_NUMBER) volume_number = end.volume_number;
        break;
    default:
        if (raw.flags & BLOCK15_DATA_SIZE)
            next_header_pos = AddPosition(next_header_pos, reader.GetU32());
        break;
    }

    uint16_t computed = reader.HeaderCrc16(crcCoversParsedOnly);
    bool crcPasses = computed == raw.crc || (!deciphered && (raw.type == TYPE15_OLD_AUTHENTICITY ||
                                                             raw.type == TYPE15_OLD_SIGNATURE));
    if (!crcPasses && raw.type == TYPE15_END && (raw.flags & END15_RESERVED_SPACE))
        crcPasses = ZeroBytesBeforePosition();
    if (!crcPasses) {
        NoteBrokenHeader();
        if (deciphered) {
            Note(EngineStatus::ENCRYPTED_HEADER_BROKEN, Name());
            fatal_error = true;
            return 0;
        }
    }
    return reader.Size();
}
