// Reading one header of the 5.0 container format into the ArchiveReader's records. The header
// bytes are loaded whole into a HeaderReader first (its size field is limited to three bytes,
// so a header is below 2 MiB), and every field is read through bounded getters: a damaged size
// or extra area can make fields read as zeros, never make the parser leave the header.
#include <cstring>

#include "archive/ArchivePasswords.h"
#include "archive/ArchiveReader.h"
#include "archive/Format50Layout.h"
#include "archive/HeaderReader.h"
#include "crypto/ArchiveCipher.h"
#include "crypto/Sha256.h"
#include "platform/Directory.h"
#include "platform/ErrorState.h"
#include "platform/Format.h"
#include "platform/Memory.h"
#include "platform/Text.h"

namespace {

// The size field must end within the first seven bytes of a header.
constexpr size_t HEADER_START_SIZE = 7;
// Longest stored name or link target that is read; longer ones are cut (names) or dropped
// (link targets).
constexpr size_t MAX_NAME_BYTES = 8191;
constexpr size_t MAX_OWNER_NAME = 255;

// The 5.0 cipher method number.
constexpr uint32_t CRYPT_METHOD_50 = CIPHER_AES256_PBKDF2;

// The check value of an encryption record is followed by the first bytes of its SHA-256
// (CHECK_SUM_SIZE); a value whose sum does not match cannot be trusted to test a password in
// advance.
bool CheckValueSumMatches(const uint8_t checkValue[8], const uint8_t sum[CHECK_SUM_SIZE])
{
    Sha256Context context;
    Sha256Init(context);
    Sha256Update(context, checkValue, 8);
    uint8_t digest[SHA256_DIGEST_SIZE];
    Sha256Final(context, digest);
    return memcmp(digest, sum, CHECK_SUM_SIZE) == 0;
}

// Reads a UTF-8 field of `length` bytes (at most `limit` taken) and decodes it into `out`.
void ReadUtf8Field(HeaderReader& reader, uint64_t length, size_t limit, wchar_t* out,
                   size_t capacity, bool slashToBackslash)
{
    size_t take = length < limit ? static_cast<size_t>(length) : limit;
    std::vector<char> bytes(take + 1, 0);
    reader.GetBytes(bytes.data(), take);
    if (slashToBackslash)
        for (char& c : bytes)
            if (c == '/') c = '\\';
    DecodeUtf8(bytes.data(), out, capacity);
}

}  // namespace

void ResetEntryRecord(EntryRecord& r)
{
    r.block = ArchiveBlockHeader();
    r.host_os = 0;
    r.host_class = HOST_WINDOWS;
    r.unpack_version = 0;
    r.method = 0;
    r.attributes = 0;
    r.name[0] = 0;
    r.service_data.clear();
    r.mtime = r.ctime = r.atime = TimeValue();
    r.packed_size = r.unpacked_size = 0;
    r.hash_value = ChecksumValue();
    r.file_flags = 0;
    r.split_before = r.split_after = r.depends_on_previous = false;
    r.unknown_size = r.encrypted = false;
    r.crypt_method = 0;
    r.salt_present = r.check_present = r.use_mac = false;
    memset(r.salt, 0, sizeof r.salt);
    memset(r.iv, 0, sizeof r.iv);
    memset(r.check_value, 0, sizeof r.check_value);
    // hash_key is kept: an entry that continues into the next volume is checked with the key
    // derived for its first part, and the next part's header resets the record.
    r.kdf_log2 = 0;
    r.solid = r.directory = r.version_appended = false;
    r.version_number = 0;
    r.dictionary_size = 0;
    r.redirection_type = 0;
    r.redirection_target[0] = 0;
    r.target_is_directory = false;
    r.user_name[0] = r.group_name[0] = 0;
    r.user_id = r.group_id = 0;
}

void ArchiveReader::NoteUnknownEncryption(const wchar_t* name, const wchar_t* code,
                                          uint64_t value)
{
    wchar_t codeText[32];
    FormatText(codeText, std::size(codeText), code, static_cast<unsigned long long>(value));
    Note(EngineStatus::UNKNOWN_ENCRYPTION, name, codeText);
}

// Every header after the encryption header is stored as its IV followed by AES blocks. The key
// comes from the archive password and the encryption header's salt; its check value tells a
// wrong password before anything is deciphered. Finding the password (asking, asking again) is
// the caller's ArchivePasswords; without one the headers cannot be read.
namespace {

class HeaderKeyMaker : public ArchivePasswords::KeyMaker {
public:
    HeaderKeyMaker(ArchiveCipher& cipher, const CryptRecord& crypt, const uint8_t* iv)
        : cipher(cipher), crypt(crypt), iv(iv)
    {
    }
    bool MakeKey(const ProtectedPassword& password, uint8_t check[8]) override
    {
        return cipher.SetKey(CIPHER_AES256_PBKDF2, password, crypt.salt, iv, crypt.kdf_log2,
                             nullptr, check);
    }

private:
    ArchiveCipher& cipher;
    const CryptRecord& crypt;
    const uint8_t* iv;
};

}  // namespace

bool ArchiveReader::UseHeaderKey(EngineStatus status, HeaderReader& reader)
{
    if (status != EngineStatus::OK) {
        if (status == EngineStatus::PASSWORD_CANCELLED) Close();
        // Nothing after this header can be read.
        fatal_error = true;
        return false;
    }
    reader.SetCipher(header_cipher.get());
    return true;
}

bool ArchiveReader::ReadHeaderCipherSetup(HeaderReader& reader)
{
    uint8_t iv[16];
    if (Read(iv, sizeof iv) < static_cast<int32_t>(sizeof iv)) {
        CheckUnexpectedEnd();
        return false;
    }
    EngineStatus status = EngineStatus::NO_KEY;
    if (passwords != nullptr) {
        HeaderKeyMaker maker(*header_cipher, crypt, iv);
        status = passwords->KeyHeaders(Name(), crypt.check_present ? crypt.check_value : nullptr,
                                       maker);
    }
    WipeMemory(iv, sizeof iv);
    return UseHeaderKey(status, reader);
}

size_t ArchiveReader::ReadFormat50Header()
{
    HeaderReader reader(this);
    bool deciphered = false;
    if (encrypted_headers && header_pos > static_cast<int64_t>(sfx_size) + 8) {
        if (!ReadHeaderCipherSetup(reader)) return 0;
        deciphered = true;
    }
    if (reader.ReadFromArchive(HEADER_START_SIZE) < HEADER_START_SIZE) {
        CheckUnexpectedEnd();
        return 0;
    }
    block.skip_if_unknown = false;
    uint32_t storedCrc = reader.GetU32();
    size_t length = reader.VintLength(4);
    uint64_t hsize = reader.GetVint();
    if (hsize == 0 || length == 0 || length + hsize < 3) {
        NoteBrokenHeader();
        return 0;
    }
    size_t total = 4 + length + static_cast<size_t>(hsize);
    reader.ReadFromArchive(total - HEADER_START_SIZE);
    if (reader.Size() < total) {
        CheckUnexpectedEnd();
        return 0;
    }
    uint32_t computedCrc = reader.HeaderCrc32();
    uint64_t type = reader.GetVint();
    uint64_t flags = reader.GetVint();
    // Types beyond one byte are unknown; keeping them out of the 32-bit field stops a huge type
    // from aliasing a known one.
    block.crc = storedCrc;
    block.type = type <= 0xFF ? static_cast<uint32_t>(type) : 0;
    block.flags = static_cast<uint32_t>(flags);
    block.size = static_cast<uint32_t>(total);
    block.skip_if_unknown = (flags & HFL_SKIP_IF_UNKNOWN) != 0;
    current_type = block.type;

    bool crcBad = computedCrc != storedCrc;
    if (crcBad) {
        NoteBrokenHeader();
        if (deciphered) {
            Note(EngineStatus::ENCRYPTED_HEADER_BROKEN, Name());
            fatal_error = true;
            return 0;
        }
    }
    uint64_t extraSize = 0;
    if (flags & HFL_EXTRA) {
        extraSize = reader.GetVint();
        if (extraSize >= (uint64_t(1) << 32) || extraSize >= total) {
            NoteBrokenHeader();
            return 0;
        }
    }
    uint64_t dataSize = 0;
    if (flags & HFL_DATA) dataSize = reader.GetVint();

    // Signed 64-bit sum of position, padded size and data size; an overflow gives 0, which the
    // caller treats as a broken header.
    uint64_t padded = PaddedHeaderSize(total);
    const uint64_t maxPos = static_cast<uint64_t>(INT64_MAX);
    if (header_pos < 0 || dataSize > maxPos || padded > maxPos - static_cast<uint64_t>(header_pos) ||
        dataSize > maxPos - static_cast<uint64_t>(header_pos) - padded)
        next_header_pos = 0;
    else
        next_header_pos = header_pos + static_cast<int64_t>(padded + dataSize);

    switch (block.type) {
    case HEADER_MAIN: ParseMainHeader(reader, extraSize); break;
    case HEADER_CRYPT:
        ParseCryptHeader(reader);
        if (!encrypted_headers) return 0;
        break;
    case HEADER_FILE: ParseEntryHeader(reader, *file, dataSize, extraSize, true); break;
    case HEADER_SERVICE: ParseEntryHeader(reader, *service, dataSize, extraSize, false); break;
    case HEADER_END: ParseEndHeader(reader); break;
    default: break;
    }
    if (crcBad && (block.type == HEADER_FILE || block.type == HEADER_SERVICE)) {
        EntryRecord& record = block.type == HEADER_FILE ? *file : *service;
        Note(EngineStatus::FILE_HEADER_BROKEN, record.name);
    }
    return reader.Size();
}

void ArchiveReader::ParseMainHeader(HeaderReader& reader, uint64_t extraSize)
{
    main = MainHeaderRecord();
    main.block = block;
    uint64_t flags = reader.GetVint();
    is_volume = (flags & MHFL_VOLUME) != 0;
    is_solid = (flags & MHFL_SOLID) != 0;
    has_recovery = (flags & MHFL_RECOVERY) != 0;
    is_locked = (flags & MHFL_LOCK) != 0;
    volume_number = (flags & MHFL_VOLUME_NUMBER) ? reader.GetVint() : 0;
    new_numbering = true;
    if (extraSize != 0) ParseMainExtra(reader, extraSize);
}

namespace {

// The extra area ends a header: records of a size, a type and data, the size counting type and
// data. Sizes come from the archive, so the walk stops at a record that is empty or would run
// past the header, and each step starts at the previous record's end however much of its data
// the caller read.
class ExtraRecordWalk {
public:
    ExtraRecordWalk(HeaderReader& reader, uint64_t extraSize) : reader(reader)
    {
        size_t start = reader.Size() - static_cast<size_t>(extraSize);
        done = start < reader.Position();
        if (!done) reader.SetPosition(start);
    }

    // Positions the reader at the next record's data; false when there is none.
    bool Next()
    {
        if (done) return false;
        if (started) reader.SetPosition(recordEnd);
        started = true;
        if (reader.Remaining() < 2) return Stop();
        uint64_t recordSize = reader.GetVint();
        if (recordSize == 0 || reader.Remaining() == 0 || recordSize > reader.Remaining())
            return Stop();
        recordEnd = reader.Position() + static_cast<size_t>(recordSize);
        type = reader.GetVint();
        dataSize = recordEnd > reader.Position() ? recordEnd - reader.Position() : 0;
        return true;
    }

    uint64_t Type() const { return type; }
    size_t End() const { return recordEnd; }       // header offset just past the record
    size_t DataSize() const { return dataSize; }   // bytes after the type field

private:
    bool Stop()
    {
        done = true;
        return false;
    }

    HeaderReader& reader;
    bool done = false;
    bool started = false;
    size_t recordEnd = 0;
    uint64_t type = 0;
    size_t dataSize = 0;
};

}  // namespace

void ArchiveReader::ParseMainExtra(HeaderReader& reader, uint64_t extraSize)
{
    ExtraRecordWalk records(reader, extraSize);
    while (records.Next()) {
        if (records.Type() == EXTRA_LOCATOR) {
            main.locator_present = true;
            uint64_t flags = reader.GetVint();
            if (flags & LOCATOR_QUICK_OPEN) {
                uint64_t offset = reader.GetVint();
                if (offset != 0) main.quick_open_pos = header_pos + static_cast<int64_t>(offset);
            }
            if (flags & LOCATOR_RECOVERY) {
                uint64_t offset = reader.GetVint();
                if (offset != 0) main.recovery_pos = header_pos + static_cast<int64_t>(offset);
            }
        }
    }
}

void ArchiveReader::ParseCryptHeader(HeaderReader& reader)
{
    crypt = CryptRecord();
    crypt.block = block;
    uint64_t version = reader.GetVint();
    uint64_t flags = reader.GetVint();
    uint32_t kdf = reader.GetByte();
    if (version != CRYPT_VERSION) {
        NoteUnknownEncryption(Name(), L"h%u", version);
        return;
    }
    if (kdf > MAX_KDF_LOG2) {
        NoteUnknownEncryption(Name(), L"hc%u", kdf);
        return;
    }
    crypt.kdf_log2 = kdf;
    reader.GetBytes(crypt.salt, sizeof crypt.salt);
    if (flags & CRYPT_PASSWORD_CHECK) {
        reader.GetBytes(crypt.check_value, sizeof crypt.check_value);
        uint8_t checkSum[CHECK_SUM_SIZE];
        reader.GetBytes(checkSum, sizeof checkSum);
        crypt.check_present = CheckValueSumMatches(crypt.check_value, checkSum);
    }
    encrypted_headers = true;
}

void ArchiveReader::ParseEndHeader(HeaderReader& reader)
{
    end = EndRecord();
    end.block = block;
    end.next_volume = (reader.GetVint() & EHFL_NEXT_VOLUME) != 0;
}

void ArchiveReader::ParseEntryHeader(HeaderReader& reader, EntryRecord& record, uint64_t dataSize,
                                     uint64_t extraSize, bool isFile)
{
    ResetEntryRecord(record);
    record.block = block;
    record.packed_size = static_cast<int64_t>(dataSize);
    record.split_before = (block.flags & HFL_SPLIT_BEFORE) != 0;
    record.split_after = (block.flags & HFL_SPLIT_AFTER) != 0;
    record.depends_on_previous = (block.flags & HFL_DEPENDS) != 0;

    uint64_t fileFlags = reader.GetVint();
    record.file_flags = static_cast<uint32_t>(fileFlags);
    uint64_t unpacked = reader.GetVint();
    record.unknown_size = (fileFlags & FHFL_UNKNOWN_SIZE) != 0;
    record.unpacked_size = record.unknown_size ? UNKNOWN_UNPACKED_SIZE
                                               : static_cast<int64_t>(unpacked);
    record.attributes = static_cast<uint32_t>(reader.GetVint());
    if (fileFlags & FHFL_MTIME) record.mtime.FromUnixSeconds(reader.GetU32());
    if (fileFlags & FHFL_CRC32) {
        record.hash_value.type = CHECKSUM_CRC32;
        record.hash_value.crc32 = reader.GetU32();
    }
    uint64_t compression = reader.GetVint();
    uint32_t algorithm = compression & COMPRESSION_ALGORITHM_MASK;
    record.unpack_version = algorithm == 0 ? 50 : UNPACK_VERSION_UNKNOWN;
    record.solid = isFile && (compression & COMPRESSION_SOLID) != 0;
    record.method =
        static_cast<uint8_t>((compression >> COMPRESSION_METHOD_SHIFT) & COMPRESSION_METHOD_MASK);
    uint32_t exponent = (compression >> COMPRESSION_DICTIONARY_SHIFT) & COMPRESSION_DICTIONARY_MASK;
    record.directory = (fileFlags & FHFL_DIRECTORY) != 0;
    // 128 KiB << exponent, kept in 32 bits: exponent 15 overflows to 0.
    record.dictionary_size =
        record.directory ? 0 : static_cast<uint32_t>(DICTIONARY_BASE_50 << exponent);
    uint64_t host = reader.GetVint();
    record.host_os = static_cast<uint8_t>(host);
    record.host_class = host == 0 ? HOST_WINDOWS : host == 1 ? HOST_UNIX : HOST_OTHER;
    uint64_t nameLength = reader.GetVint();
    ReadUtf8Field(reader, nameLength, MAX_NAME_BYTES, record.name, NAME_CAPACITY, false);
    record.crypt_method = 0;

    if (extraSize != 0) ParseEntryExtra(reader, record, extraSize, isFile);
    if (isFile) AdjustEntryName(record, format);
    if (!isFile && wcscmp(record.name, L"CMT") == 0) has_comment = true;
}

void ArchiveReader::ParseEntryExtra(HeaderReader& reader, EntryRecord& record, uint64_t extraSize,
                                    bool isFile)
{
    ExtraRecordWalk records(reader, extraSize);
    while (records.Next()) {
        const size_t recordEnd = records.End();
        const size_t dataLeft = records.DataSize();
        switch (records.Type()) {
        case EXTRA_CRYPT: {
            uint64_t version = reader.GetVint();
            if (version != CRYPT_VERSION) {
                NoteUnknownEncryption(record.name, L"x%u", version);
                break;
            }
            uint64_t flags = reader.GetVint();
            uint32_t kdf = reader.GetByte();
            if (kdf > MAX_KDF_LOG2) NoteUnknownEncryption(record.name, L"xc%u", kdf);
            record.kdf_log2 = kdf;
            record.use_mac = (flags & CRYPT_USE_MAC) != 0;
            reader.GetBytes(record.salt, sizeof record.salt);
            reader.GetBytes(record.iv, sizeof record.iv);
            if (flags & CRYPT_PASSWORD_CHECK) {
                reader.GetBytes(record.check_value, sizeof record.check_value);
                uint8_t checkSum[CHECK_SUM_SIZE];
                reader.GetBytes(checkSum, sizeof checkSum);
                record.check_present = CheckValueSumMatches(record.check_value, checkSum);
                // In a service header an all-zero value means "no check".
                if (!isFile) {
                    bool allZero = true;
                    for (uint8_t b : record.check_value) allZero = allZero && b == 0;
                    if (allZero) record.check_present = false;
                }
            }
            record.salt_present = true;
            record.encrypted = true;
            record.crypt_method = CRYPT_METHOD_50;
            break;
        }
        case EXTRA_HASH:
            if (reader.GetVint() == HASH_BLAKE2SP) {
                record.hash_value.type = CHECKSUM_BLAKE2SP;
                reader.GetBytes(record.hash_value.digest, BLAKE2SP_DIGEST_SIZE);
            }
            break;
        case EXTRA_TIMES: {
            if (dataLeft < 5) break;
            uint64_t flags = reader.GetVint();
            bool unixForm = (flags & TIME_UNIX) != 0;
            TimeValue* slots[3] = {&record.mtime, &record.ctime, &record.atime};
            const uint64_t bits[3] = {TIME_MTIME, TIME_CTIME, TIME_ATIME};
            for (int i = 0; i < 3; i++) {
                if (!(flags & bits[i])) continue;
                if (unixForm)
                    slots[i]->FromUnixSeconds(reader.GetU32());
                else
                    slots[i]->FromFileTime(reader.GetU64());
            }
            if (unixForm && (flags & TIME_NANOSECONDS)) {
                for (int i = 0; i < 3; i++) {
                    if (!(flags & bits[i])) continue;
                    uint32_t ns = reader.GetU32() & 0x3FFFFFFF;
                    if (ns < 1000000000) slots[i]->AddNanoseconds(ns);
                }
            }
            break;
        }
        case EXTRA_VERSION: {
            if (dataLeft == 0) break;
            reader.GetVint();  // flags, none defined
            uint64_t version = reader.GetVint();
            if (version != 0) {
                record.version_appended = true;
                record.version_number = static_cast<uint32_t>(version);
                wchar_t suffix[32];
                FormatText(suffix, std::size(suffix), L";%u",
                           static_cast<unsigned long long>(version));
                AppendBounded(record.name, suffix, NAME_CAPACITY);
            }
            break;
        }
        case EXTRA_REDIRECTION: {
            record.redirection_type = static_cast<uint32_t>(reader.GetVint());
            record.target_is_directory = (reader.GetVint() & REDIRECTION_TO_DIRECTORY) != 0;
            uint64_t length = reader.GetVint();
            if (length < MAX_NAME_BYTES)
                ReadUtf8Field(reader, length, MAX_NAME_BYTES, record.redirection_target,
                              NAME_CAPACITY, true);
            break;
        }
        case EXTRA_OWNER: {
            uint64_t flags = reader.GetVint();
            char* names[2] = {record.user_name, record.group_name};
            const uint64_t present[2] = {OWNER_USER_NAME, OWNER_GROUP_NAME};
            for (int i = 0; i < 2; i++) {
                if (!(flags & present[i])) continue;
                uint64_t length = reader.GetVint();
                size_t take = length < MAX_OWNER_NAME ? static_cast<size_t>(length) : MAX_OWNER_NAME;
                reader.GetBytes(names[i], take);
                names[i][take] = 0;
            }
            if (flags & OWNER_USER_ID) record.user_id = reader.GetVint();
            if (flags & OWNER_GROUP_ID) record.group_id = reader.GetVint();
            break;
        }
        case EXTRA_SERVICE_DATA: {
            size_t count = dataLeft;
            // A service header whose data record stops one byte short of the header's end
            // carries that byte as part of its data.
            if (!isFile && reader.Size() - recordEnd == 1) count++;
            record.service_data.resize(count);
            reader.GetBytes(record.service_data.data(), count);
            break;
        }
        default: break;
        }
    }
}

void AdjustEntryName(EntryRecord& record, ArchiveFormat format)
{
    if (record.host_class == HOST_OTHER)
        record.attributes = record.directory ? ATTRIBUTE_DIRECTORY : ATTRIBUTE_ARCHIVE;
    // Names from Unix hosts may be stored decomposed; they are taken over precomposed, as
    // names on this system are written.
    if (record.host_class == HOST_UNIX) ComposeText(record.name, NAME_CAPACITY);
    for (wchar_t* p = record.name; *p != 0; p++) {
        if (format == FORMAT_50 && *p == L'\\')
            *p = L'_';
        else if (*p == L':')
            *p = L'_';
        else if (*p == L'/')
            *p = L'\\';
    }
}
