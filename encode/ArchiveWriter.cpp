// The 5.0-format archive writer. Every header is assembled in memory, its CRC32 computed over
// everything after the CRC field, and then written whole; entry data follows its header.
#include "encode/ArchiveWriter.h"

#include <algorithm>
#include <cstring>

#include "archive/ArchiveSignature.h"
#include "archive/Format50Layout.h"
#include "archive/HeaderRecords.h"
#include "crypto/ArchiveCipher.h"
#include "crypto/Crc32.h"
#include "crypto/DataDigest.h"
#include "crypto/Sha256.h"
#include "decode/Decoder.h"
#include "encode/ArchiveEncryptor.h"
#include "encode/Encoder50.h"
#include "encode/VerifyingIo.h"
#include "platform/DiskFile.h"
#include "platform/Text.h"

namespace {

constexpr uint64_t NANOSECONDS_PER_SECOND = 1000000000ull;

// The header's 32-bit modification time holds Unix seconds; a time outside that range is
// written only in the high-precision record.
bool UnixSeconds32(const TimeValue& t, uint32_t* seconds)
{
    if (t.nanoseconds < UNIX_EPOCH_NANOSECONDS) return false;
    uint64_t s = (t.nanoseconds - UNIX_EPOCH_NANOSECONDS) / NANOSECONDS_PER_SECOND;
    if (s > 0xFFFFFFFFull) return false;
    *seconds = static_cast<uint32_t>(s);
    return true;
}

std::vector<uint8_t> Utf8Name(const std::wstring& name)
{
    std::wstring slashed = name;
    for (wchar_t& c : slashed)
        if (c == L'\\') c = L'/';
    std::string utf8 = ToUtf8(slashed.c_str());
    return std::vector<uint8_t>(utf8.begin(), utf8.end());
}

}  // namespace

bool FileArchiveSink::Put(const uint8_t* data, size_t size)
{
    return file.Write(data, size);
}

void AppendVint(std::vector<uint8_t>& out, uint64_t value)
{
    while (value >= 0x80) {
        out.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value));
}

void AppendU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void AppendU64(std::vector<uint8_t>& out, uint64_t value)
{
    AppendU32(out, static_cast<uint32_t>(value));
    AppendU32(out, static_cast<uint32_t>(value >> 32));
}

void AppendExtraRecord(std::vector<uint8_t>& extra, uint64_t type, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> typeField;
    AppendVint(typeField, type);
    AppendVint(extra, typeField.size() + data.size());
    extra.insert(extra.end(), typeField.begin(), typeField.end());
    extra.insert(extra.end(), data.begin(), data.end());
}

std::vector<uint8_t> BuildHeader(uint64_t type, uint64_t extraFlags, const std::vector<uint8_t>& body,
                                 const std::vector<uint8_t>& extra, bool hasData, uint64_t dataSize)
{
    uint64_t flags = extraFlags | (extra.empty() ? 0 : HFL_EXTRA) | (hasData ? HFL_DATA : 0);
    std::vector<uint8_t> fields;
    AppendVint(fields, type);
    AppendVint(fields, flags);
    if (!extra.empty()) AppendVint(fields, extra.size());
    if (hasData) AppendVint(fields, dataSize);
    fields.insert(fields.end(), body.begin(), body.end());
    fields.insert(fields.end(), extra.begin(), extra.end());

    std::vector<uint8_t> sized;
    AppendVint(sized, fields.size());
    sized.insert(sized.end(), fields.begin(), fields.end());
    std::vector<uint8_t> header;
    AppendU32(header, Crc32Of(sized.data(), sized.size()));
    header.insert(header.end(), sized.begin(), sized.end());
    return header;
}

// Check value and its sum, as the encryption header and record carry them.
void AppendCheckValue(std::vector<uint8_t>& out, const uint8_t* checkValue)
{
    out.insert(out.end(), checkValue, checkValue + CHECK_VALUE_SIZE);
    Sha256Context context;
    Sha256Init(context);
    Sha256Update(context, checkValue, CHECK_VALUE_SIZE);
    uint8_t digest[SHA256_DIGEST_SIZE];
    Sha256Final(context, digest);
    out.insert(out.end(), digest, digest + CHECK_SUM_SIZE);
}

void PadToBlocks(std::vector<uint8_t>& bytes)
{
    bytes.resize((bytes.size() + AES_BLOCK_SIZE - 1) / AES_BLOCK_SIZE * AES_BLOCK_SIZE, 0);
}

ArchiveWriter::ArchiveWriter(ArchiveSink& sink) : sink(sink) {}
ArchiveWriter::~ArchiveWriter() = default;

bool ArchiveWriter::Put(const std::vector<uint8_t>& bytes)
{
    return Put(bytes.data(), bytes.size());
}

bool ArchiveWriter::Put(const uint8_t* bytes, size_t size)
{
    if (size == 0) return true;
    if (!sink.Put(bytes, size)) return false;
    written += size;
    volumeWritten += size;
    return true;
}

bool ArchiveWriter::PutRaw(const std::vector<uint8_t>& bytes)
{
    return Put(bytes);
}

bool ArchiveWriter::ResetEncoder()
{
    EncoderOptions encoderOptions;
    encoderOptions.level = options.level;
    encoderOptions.dictionarySize = options.dictionarySize;
    encoderOptions.solid = options.solid;
    return encoder->Configure(encoderOptions) == ENCODE_OK;
}

bool ArchiveWriter::PutHeader(const std::vector<uint8_t>& header)
{
    if (!options.encryptHeaders) return Put(header);
    uint8_t iv[AES_BLOCK_SIZE];
    if (!encryptor->StartStream(iv)) return false;
    std::vector<uint8_t> sealed(header);
    PadToBlocks(sealed);
    encryptor->EncryptBlocks(sealed.data(), sealed.size());
    return Put(std::vector<uint8_t>(iv, iv + AES_BLOCK_SIZE)) && Put(sealed);
}

bool ArchiveWriter::EncryptData(std::vector<uint8_t>& packed, std::vector<uint8_t>& extra)
{
    uint8_t iv[AES_BLOCK_SIZE];
    if (!encryptor->StartStream(iv)) return false;
    PadToBlocks(packed);
    encryptor->EncryptBlocks(packed.data(), packed.size());
    std::vector<uint8_t> record;
    AppendVint(record, CRYPT_VERSION);
    AppendVint(record, (options.passwordCheck ? CRYPT_PASSWORD_CHECK : 0) | CRYPT_USE_MAC);
    record.push_back(static_cast<uint8_t>(encryptor->KdfLog2()));
    record.insert(record.end(), encryptor->Salt(), encryptor->Salt() + SALT50_SIZE);
    record.insert(record.end(), iv, iv + AES_BLOCK_SIZE);
    if (options.passwordCheck) AppendCheckValue(record, encryptor->CheckValue());
    AppendExtraRecord(extra, EXTRA_CRYPT, record);
    return true;
}

bool ArchiveWriter::Begin(const ArchiveWriterOptions& opts)
{
    options = opts;
    if (options.level > 5) return false;
    encryptor.reset();
    if (options.password.IsSet()) {
        encryptor.reset(new ArchiveEncryptor);
        if (!encryptor->SetPassword(options.password, options.kdfLog2)) return false;
    } else if (options.encryptHeaders) {
        return false;
    }
    if (options.level > 0) {
        encoder.reset(new Encoder50);
        if (!ResetEncoder()) return false;
        if (options.verify) {
            verifyIo.reset(new VerifyingIo);
            verifier.reset(new Decoder(*verifyIo));
        }
    }
    volumeIndex = 0;
    volumeWritten = 0;
    if (options.volumeSize != 0) options.volume = true;
    if (!Put(options.prefix)) return false;
    return BeginVolume();
}

bool ArchiveWriter::BeginVolume()
{
    if (!Put(ArchiveSignatureBytes(FORMAT_50))) return false;
    if (options.encryptHeaders) {
        // The encryption header stays readable: it carries what a reader needs to derive the
        // key for everything after it.
        std::vector<uint8_t> crypt;
        AppendVint(crypt, CRYPT_VERSION);
        AppendVint(crypt, options.passwordCheck ? CRYPT_PASSWORD_CHECK : 0);
        crypt.push_back(static_cast<uint8_t>(encryptor->KdfLog2()));
        crypt.insert(crypt.end(), encryptor->Salt(), encryptor->Salt() + SALT50_SIZE);
        if (options.passwordCheck) AppendCheckValue(crypt, encryptor->CheckValue());
        if (!Put(BuildHeader(HEADER_CRYPT, 0, crypt, {}, false, 0))) return false;
    }
    // Volumes after the first carry their number (0 would be the first).
    std::vector<uint8_t> body;
    AppendVint(body, (options.volume ? MHFL_VOLUME : 0) | (options.solid ? MHFL_SOLID : 0) |
                         (volumeIndex > 0 ? MHFL_VOLUME_NUMBER : 0));
    if (volumeIndex > 0) AppendVint(body, volumeIndex);
    if (!PutHeader(BuildHeader(HEADER_MAIN, 0, body, {}, false, 0))) return false;
    volumeStart = volumeWritten;
    // A volume must at least hold its start and its end header.
    return options.volumeSize == 0 || volumeWritten + EndHeaderCost() <= options.volumeSize;
}

uint64_t ArchiveWriter::HeaderCost(size_t headerSize) const
{
    if (!options.encryptHeaders) return headerSize;
    return (headerSize + AES_BLOCK_SIZE - 1) / AES_BLOCK_SIZE * AES_BLOCK_SIZE + AES_BLOCK_SIZE;
}

uint64_t ArchiveWriter::EndHeaderCost() const
{
    std::vector<uint8_t> body;
    AppendVint(body, EHFL_NEXT_VOLUME);
    return HeaderCost(BuildHeader(HEADER_END, 0, body, {}, false, 0).size());
}

uint64_t ArchiveWriter::VolumeRoom() const
{
    uint64_t used = volumeWritten + EndHeaderCost();
    return used >= options.volumeSize ? 0 : options.volumeSize - used;
}

bool ArchiveWriter::StartNextVolume()
{
    if (!Finish(true) || !sink.NextVolume()) return false;
    volumeIndex++;
    volumeWritten = 0;
    return BeginVolume();
}

bool ArchiveWriter::EnsureRoom(uint64_t cost)
{
    if (options.volumeSize == 0 || cost <= VolumeRoom()) return true;
    if (volumeWritten == volumeStart) return false;  // not even a fresh volume holds it
    return StartNextVolume() && cost <= VolumeRoom();
}

bool ArchiveWriter::Compress(const uint8_t* data, size_t size, std::vector<uint8_t>& packed,
                            uint32_t* compressionInfo)
{
    // Entries of a plain archive share nothing: each starts from a fresh encoder state.
    if (!options.solid && !ResetEncoder()) return false;
    MemorySink memory;
    if (encoder->BeginEntry(memory, size) != ENCODE_OK) return false;
    if (size > 0 && encoder->Write(data, size) != ENCODE_OK) return false;
    if (encoder->FinishEntry() != ENCODE_OK) return false;
    packed.swap(memory.bytes);
    *compressionInfo = encoder->CompressionInfo();
    return true;
}

bool ArchiveWriter::DecodesTo(const std::vector<uint8_t>& packed, uint32_t compressionInfo,
                              const uint8_t* data, size_t size)
{
    bool solid = (compressionInfo & COMPRESSION_SOLID) != 0;
    uint32_t exponent =
        (compressionInfo >> COMPRESSION_DICTIONARY_SHIFT) & COMPRESSION_DICTIONARY_MASK;
    verifyIo->Start(packed, data, size);
    verifier->SetWindowSize(uint64_t(0x20000) << exponent, solid);
    verifier->expectedSize = static_cast<int64_t>(size);
    verifier->Run(50, solid);
    return verifyIo->Matched();
}

bool ArchiveWriter::PackData(const uint8_t* data, size_t size, std::vector<uint8_t>& packed,
                             uint32_t* compressionInfo)
{
    if (!encoder) {
        packed.assign(data, data + size);
        *compressionInfo = 0;  // algorithm 0, method 0 (stored)
        return true;
    }
    if (!Compress(data, size, packed, compressionInfo)) return false;
    if (!verifier || DecodesTo(packed, *compressionInfo, data, size)) {
        // Data that does not shrink is stored, unless it is part of a solid run whose later
        // entries may refer to it.
        if (!options.solid && packed.size() >= size) {
            packed.assign(data, data + size);
            *compressionInfo = 0;
        }
        return true;
    }
    fallbacks++;
    // A fresh start outside the solid run, checked again; stored when even that fails. Either
    // way the following entry starts fresh too, so no later entry depends on this one.
    if (!ResetEncoder() || !Compress(data, size, packed, compressionInfo)) return false;
    bool fresh = DecodesTo(packed, *compressionInfo, data, size);
    if (!fresh || packed.size() >= size) {
        packed.assign(data, data + size);
        *compressionInfo = 0;
    }
    return ResetEncoder();
}

bool ArchiveWriter::WriteEntry(uint64_t type, const WriterEntry& entry, const uint8_t* data,
                               size_t size)
{
    std::vector<uint8_t> packed;
    uint32_t compressionInfo = 0;
    // Links carry no data and stay out of the solid stream: the reader does not decode them,
    // so they must not move the encoder's state.
    bool link = !entry.linkTarget.empty();
    bool hasData = !entry.directory && !link;
    if (hasData && !PackData(data, size, packed, &compressionInfo)) return false;
    if (compressionInfo != 0 && entry.dictionaryExponent >= 0)
        compressionInfo = uint32_t(compressionInfo &
                                   ~(COMPRESSION_DICTIONARY_MASK << COMPRESSION_DICTIONARY_SHIFT)) |
                          uint32_t((entry.dictionaryExponent & COMPRESSION_DICTIONARY_MASK)
                                   << COMPRESSION_DICTIONARY_SHIFT);

    uint32_t seconds = 0;
    bool headerTime = entry.mtime.IsSet() && UnixSeconds32(entry.mtime, &seconds);
    bool blake = options.blake2sp && entry.storeCrc && hasData;
    uint64_t fileFlags = (entry.directory ? FHFL_DIRECTORY : 0) | (headerTime ? FHFL_MTIME : 0) |
                         (entry.storeCrc && hasData && !blake ? FHFL_CRC32 : 0);
    // Entries with data are encrypted (folders and links have nothing to hide but their
    // header, which -hp encrypts).
    bool encrypt = encryptor != nullptr && hasData;
    if (encrypt && options.entrySalt == ArchiveWriterOptions::SALT_PER_ENTRY &&
        !encryptor->SetPassword(options.password, options.kdfLog2))
        return false;
    if (encrypt && options.entrySalt == ArchiveWriterOptions::SALT_PER_ENTRY_DECOY &&
        !encryptor->RedrawSaltOnly(options.decoyKdfLog2))
        return false;
    ChecksumKind checksumKind =
        blake ? CHECKSUM_BLAKE2SP : (fileFlags & FHFL_CRC32) ? CHECKSUM_CRC32 : CHECKSUM_NONE;
    // The checksum of some bytes as a header stores it: keyed for an encrypted entry, so it
    // tells nothing about the plain data.
    auto checksumOf = [&](const uint8_t* bytes, size_t count, ChecksumValue* value) {
        if (checksumKind == CHECKSUM_NONE) return true;
        DataDigest digest;
        digest.Begin(checksumKind, 1);
        digest.Update(bytes, count);
        *value = digest.Value();
        if (value->type != checksumKind) return false;
        if (encrypt) ConvertChecksum(*value, encryptor->ChecksumKey());
        return true;
    };
    ChecksumValue dataSum;
    if (!checksumOf(data, size, &dataSum)) return false;

    std::vector<uint8_t> cryptExtra;
    if (encrypt && !EncryptData(packed, cryptExtra)) return false;
    std::vector<uint8_t> tailExtra;
    const TimeValue* times[3] = {&entry.mtime, &entry.ctime, &entry.atime};
    const uint64_t bits[3] = {TIME_MTIME, TIME_CTIME, TIME_ATIME};
    uint64_t timeFlags = 0;
    std::vector<uint8_t> timeValues;
    for (int i = 0; i < 3; i++) {
        if (!times[i]->IsSet()) continue;
        timeFlags |= bits[i];
        AppendU64(timeValues, times[i]->ToFileTime());
    }
    if (timeFlags != 0) {
        std::vector<uint8_t> record;
        AppendVint(record, timeFlags);  // Windows form: 100 ns ticks since 1601
        record.insert(record.end(), timeValues.begin(), timeValues.end());
        AppendExtraRecord(tailExtra, EXTRA_TIMES, record);
    }
    if (entry.version != 0) {
        std::vector<uint8_t> record;
        AppendVint(record, 0);
        AppendVint(record, entry.version);
        AppendExtraRecord(tailExtra, EXTRA_VERSION, record);
    }
    if (!entry.linkTarget.empty()) {
        std::vector<uint8_t> record;
        AppendVint(record, entry.linkType);
        AppendVint(record, entry.linkToDirectory ? REDIRECTION_TO_DIRECTORY : 0);
        std::vector<uint8_t> target = Utf8Name(entry.linkTarget);
        AppendVint(record, target.size());
        record.insert(record.end(), target.begin(), target.end());
        AppendExtraRecord(tailExtra, EXTRA_REDIRECTION, record);
    }
    std::vector<uint8_t> name = Utf8Name(entry.name);

    // One header of the entry: the whole entry, or one part of it in a volume set, whose
    // checksum covers that part's packed bytes while the last part's covers the data.
    auto build = [&](uint64_t blockFlags, const ChecksumValue& checksum, uint64_t dataSize) {
        std::vector<uint8_t> body;
        AppendVint(body, fileFlags);
        AppendVint(body, entry.directory ? 0 : size);
        AppendVint(body, entry.attributes);
        if (headerTime) AppendU32(body, seconds);
        if (checksumKind == CHECKSUM_CRC32) AppendU32(body, checksum.crc32);
        AppendVint(body, compressionInfo);
        AppendVint(body, entry.hostOs);
        AppendVint(body, name.size());
        body.insert(body.end(), name.begin(), name.end());
        std::vector<uint8_t> extra = cryptExtra;
        if (checksumKind == CHECKSUM_BLAKE2SP) {
            std::vector<uint8_t> record;
            AppendVint(record, HASH_BLAKE2SP);
            record.insert(record.end(), checksum.digest, checksum.digest + BLAKE2SP_DIGEST_SIZE);
            AppendExtraRecord(extra, EXTRA_HASH, record);
        }
        extra.insert(extra.end(), tailExtra.begin(), tailExtra.end());
        return BuildHeader(type, blockFlags, body, extra, dataSize != 0, dataSize);
    };

    size_t offset = 0;
    for (;;) {
        size_t remaining = packed.size() - offset;
        uint64_t flags = offset > 0 ? HFL_SPLIT_BEFORE : 0;
        std::vector<uint8_t> header = build(flags, dataSum, remaining);
        uint64_t cost = HeaderCost(header.size());
        if (options.volumeSize == 0 || cost + remaining <= VolumeRoom())
            return PutHeader(header) && Put(packed.data() + offset, remaining);
        if (remaining == 0 || cost >= VolumeRoom()) {
            // Not even the header and one byte of data fit here: on to the next volume.
            if (volumeWritten == volumeStart) return false;
            if (!StartNextVolume()) return false;
            continue;
        }
        // The part header differs only in a flag bit, the checksum of the same size and a data
        // size that is not larger, so it costs no more than the header measured above.
        size_t part = static_cast<size_t>(VolumeRoom() - cost);
        ChecksumValue partSum;
        if (!checksumOf(packed.data() + offset, part, &partSum)) return false;
        if (!PutHeader(build(flags | HFL_SPLIT_AFTER, partSum, part))) return false;
        if (!Put(packed.data() + offset, part)) return false;
        offset += part;
        if (!StartNextVolume()) return false;
    }
}

bool ArchiveWriter::AddFile(const WriterEntry& entry, const uint8_t* data, size_t size)
{
    WriterEntry file = entry;
    file.directory = false;
    return WriteEntry(HEADER_FILE, file, data, size);
}

bool ArchiveWriter::AddDirectory(const WriterEntry& entry)
{
    WriterEntry folder = entry;
    folder.directory = true;
    return WriteEntry(HEADER_FILE, folder, nullptr, 0);
}

bool ArchiveWriter::AddLink(const WriterEntry& entry)
{
    if (entry.linkType == 0 || entry.linkTarget.empty()) return false;
    return WriteEntry(HEADER_FILE, entry, nullptr, 0);
}

bool ArchiveWriter::AddService(const std::wstring& name, const std::vector<uint8_t>& data,
                               bool compress)
{
    // Service data does not join the solid stream of the files around it: it is stored, or
    // compressed by an encoder of its own.
    std::vector<uint8_t> packed = data;
    uint64_t compressionInfo = 0;
    if (compress && !data.empty()) {
        EncoderOptions encoderOptions;
        encoderOptions.level = options.level != 0 ? options.level : 3;
        encoderOptions.dictionarySize = ENCODER_MIN_DICTIONARY;
        uint32_t dictionary = 0;
        std::vector<uint8_t> squeezed;
        if (EncodeBuffer(encoderOptions, data.data(), data.size(), squeezed, &dictionary) != ENCODE_OK)
            return false;
        uint32_t exponent = 0;
        while ((uint64_t(ENCODER_MIN_DICTIONARY) << exponent) < dictionary) exponent++;
        packed.swap(squeezed);
        compressionInfo = (uint64_t(encoderOptions.level) << COMPRESSION_METHOD_SHIFT) |
                          (uint64_t(exponent) << COMPRESSION_DICTIONARY_SHIFT);
    }
    // Service data is encrypted only together with the headers: with plain headers a reader
    // (the module reading its script) must get at the comment without a password.
    bool encrypt = options.encryptHeaders;
    std::vector<uint8_t> extra;
    if (encrypt && !packed.empty() && !EncryptData(packed, extra)) return false;
    ChecksumValue crc;
    crc.type = CHECKSUM_CRC32;
    crc.crc32 = Crc32Of(data.data(), data.size());
    if (!extra.empty()) ConvertChecksum(crc, encryptor->ChecksumKey());
    std::vector<uint8_t> body;
    AppendVint(body, FHFL_CRC32);
    AppendVint(body, data.size());
    AppendVint(body, 0);
    AppendU32(body, crc.crc32);
    AppendVint(body, compressionInfo);
    AppendVint(body, WRITER_HOST_WINDOWS);
    std::vector<uint8_t> utf8 = Utf8Name(name);
    AppendVint(body, utf8.size());
    body.insert(body.end(), utf8.begin(), utf8.end());
    std::vector<uint8_t> header =
        BuildHeader(HEADER_SERVICE, 0, body, extra, !packed.empty(), packed.size());
    // Service data is not split: it goes whole into one volume.
    if (!EnsureRoom(HeaderCost(header.size()) + packed.size())) return false;
    if (!PutHeader(header)) return false;
    return Put(packed);
}

bool ArchiveWriter::AddComment(const std::wstring& text, bool compress)
{
    std::string utf8 = ToUtf8(text.c_str());
    return AddService(L"CMT", std::vector<uint8_t>(utf8.begin(), utf8.end()), compress);
}

bool ArchiveWriter::Finish(bool nextVolume)
{
    std::vector<uint8_t> body;
    AppendVint(body, nextVolume ? EHFL_NEXT_VOLUME : 0);
    return PutHeader(BuildHeader(HEADER_END, 0, body, {}, false, 0));
}
