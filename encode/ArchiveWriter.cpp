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
#include "platform/WorkerPool.h"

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
    encoderOptions.threads = options.threads;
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

void ArchiveWriter::AppendCryptRecord(const uint8_t* iv, std::vector<uint8_t>& extra) const
{
    std::vector<uint8_t> record;
    AppendVint(record, CRYPT_VERSION);
    AppendVint(record, (options.passwordCheck ? CRYPT_PASSWORD_CHECK : 0) | CRYPT_USE_MAC);
    record.push_back(static_cast<uint8_t>(encryptor->KdfLog2()));
    record.insert(record.end(), encryptor->Salt(), encryptor->Salt() + SALT50_SIZE);
    record.insert(record.end(), iv, iv + AES_BLOCK_SIZE);
    if (options.passwordCheck) AppendCheckValue(record, encryptor->CheckValue());
    AppendExtraRecord(extra, EXTRA_CRYPT, record);
}

bool ArchiveWriter::EncryptData(std::vector<uint8_t>& packed, std::vector<uint8_t>& extra)
{
    uint8_t iv[AES_BLOCK_SIZE];
    if (!encryptor->StartStream(iv)) return false;
    PadToBlocks(packed);
    encryptor->EncryptBlocks(packed.data(), packed.size());
    AppendCryptRecord(iv, extra);
    return true;
}

bool ArchiveWriter::Begin(const ArchiveWriterOptions& opts)
{
    options = opts;
    spool = options.spool ? options.spool : &memorySpool;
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
            verifyIo.reset(new SpoolVerifyingIo);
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

namespace {

constexpr size_t CHUNK = 0x100000;  // bytes read or copied at a time (a whole number of AES blocks)

class SpoolSink : public PackedSink {
public:
    explicit SpoolSink(DataSpool& spool) : spool(spool) {}
    bool PutPacked(const uint8_t* data, size_t size) override { return spool.Append(data, size); }

private:
    DataSpool& spool;
};

}  // namespace

bool ArchiveWriter::ReadPass(EntrySource& source, bool compress, DataDigest* digest, uint64_t* count)
{
    if (!source.SeekTo(0)) return false;
    chunk.resize(CHUNK);
    *count = 0;
    for (;;) {
        size_t got = 0;
        if (!source.Read(chunk.data(), chunk.size(), &got)) return false;
        if (got == 0) return true;
        if (digest) digest->Update(chunk.data(), got);
        if (compress && encoder->Write(chunk.data(), got) != ENCODE_OK) return false;
        *count += got;
    }
}

bool ArchiveWriter::Compress(EntrySource& source, uint64_t sizeHint, uint32_t* compressionInfo,
                             DataDigest* digest, uint64_t* size)
{
    // Entries of a plain archive share nothing: each starts from a fresh encoder state.
    if (!options.solid && !ResetEncoder()) return false;
    if (!spool->Clear()) return false;
    SpoolSink out(*spool);
    if (encoder->BeginEntry(out, sizeHint) != ENCODE_OK) return false;
    if (!ReadPass(source, true, digest, size)) return false;
    if (encoder->FinishEntry() != ENCODE_OK) return false;
    *compressionInfo = encoder->CompressionInfo();
    return true;
}

void ArchiveWriter::PrepareCheck(uint32_t compressionInfo, int64_t size)
{
    checkSolid = (compressionInfo & COMPRESSION_SOLID) != 0;
    uint32_t exponent =
        (compressionInfo >> COMPRESSION_DICTIONARY_SHIFT) & COMPRESSION_DICTIONARY_MASK;
    verifier->SetWindowSize(uint64_t(0x20000) << exponent, checkSolid);
    verifier->expectedSize = size;
}

bool ArchiveWriter::DecodesTo(uint32_t compressionInfo, EntrySource& source, uint64_t size)
{
    if (!source.SeekTo(0)) return false;
    verifyIo->Start(*spool, source, size);
    PrepareCheck(compressionInfo, static_cast<int64_t>(size));
    verifier->Run(50, checkSolid);
    return verifyIo->Matched();
}

void ArchiveWriter::RunCheck(void* writer)
{
    ArchiveWriter& self = *static_cast<ArchiveWriter*>(writer);
    self.verifier->Run(50, self.checkSolid);
}

bool ArchiveWriter::CompressChecked(EntrySource& source, uint64_t sizeHint, uint32_t* compressionInfo,
                                    DataDigest* digest, uint64_t* size, bool* matched)
{
    *matched = false;
    if (!options.solid && !ResetEncoder()) return false;
    if (!spool->Clear() || !source.SeekTo(0)) return false;
    LiveSpool out(*spool);
    if (encoder->BeginEntry(out, sizeHint) != ENCODE_OK) return false;
    // The dictionary and the solid flag are settled as the entry begins; its size is known
    // only once the packing has read it all, so the check decodes to the stream's end.
    PrepareCheck(encoder->CompressionInfo(), INT64_MAX);
    SharedSource shared(source);
    verifyIo->Start(out, shared.check);
    if (!checkPool) checkPool.reset(new WorkerPool(1));
    checkPool->QueueTask(RunCheck, this);
    checkPool->StartTasks();
    // However the packing ends, the check is let finish before the spool and the source go.
    struct Join {
        LiveSpool& out;
        WorkerPool& pool;
        bool waited = false;
        ~Join()
        {
            if (waited) return;
            out.Close();
            try {
                pool.WaitForTasks();
            } catch (...) {
            }
        }
    } join{out, *checkPool};
    const bool packed = ReadPass(shared.packing, true, digest, size) && encoder->FinishEntry() == ENCODE_OK;
    out.Close();
    join.waited = true;
    checkPool->WaitForTasks();  // a failure of the check (memory) is raised here
    *compressionInfo = encoder->CompressionInfo();
    *matched = packed && verifyIo->Matched(*size);
    return packed;
}

bool ArchiveWriter::PackData(EntrySource& source, uint64_t sizeHint, uint32_t* compressionInfo,
                             DataDigest* digest, uint64_t* size)
{
    payloadSource = nullptr;
    *compressionInfo = 0;  // algorithm 0, method 0 (stored)
    if (!encoder) {
        payloadSource = &source;
        return ReadPass(source, false, digest, size);
    }
    // With a thread to spare the check runs beside the packing, otherwise after it.
    bool matched = false;
    if (verifier && options.threads > 1) {
        if (!CompressChecked(source, sizeHint, compressionInfo, digest, size, &matched)) return false;
    } else {
        if (!Compress(source, sizeHint, compressionInfo, digest, size)) return false;
        matched = !verifier || DecodesTo(*compressionInfo, source, *size);
    }
    if (matched) {
        // Data that does not shrink is stored, unless it is part of a solid run whose later
        // entries may refer to it.
        if (!options.solid && spool->Size() >= *size) {
            payloadSource = &source;
            *compressionInfo = 0;
        }
        return true;
    }
    fallbacks++;
    // A fresh start outside the solid run, checked again; stored when even that fails. Either
    // way the following entry starts fresh too, so no later entry depends on this one.
    uint64_t again = 0;
    if (!ResetEncoder() || !Compress(source, *size, compressionInfo, nullptr, &again) || again != *size)
        return false;
    bool fresh = DecodesTo(*compressionInfo, source, *size);
    if (!fresh || spool->Size() >= *size) {
        payloadSource = &source;
        *compressionInfo = 0;
    }
    return ResetEncoder();
}

bool ArchiveWriter::ReadPayload(uint64_t offset, uint8_t* buffer, size_t count)
{
    return ReadEntryPayload(*spool, payloadSource, offset, buffer, count);
}

bool ArchiveWriter::PutPayload(uint64_t offset, uint64_t count)
{
    chunk.resize(CHUNK);
    while (count != 0) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(count, chunk.size()));
        if (!ReadPayload(offset, chunk.data(), n) || !Put(chunk.data(), n)) return false;
        offset += n;
        count -= n;
    }
    return true;
}

bool ArchiveWriter::EncryptPayload(std::vector<uint8_t>& extra)
{
    uint8_t iv[AES_BLOCK_SIZE];
    if (!encryptor->StartStream(iv)) return false;
    chunk.resize(CHUNK);
    if (!EncryptSpooledPayload(*spool, payloadSource, payloadSize, chunk, *encryptor)) return false;
    AppendCryptRecord(iv, extra);
    return true;
}

bool ArchiveWriter::WriteEntry(uint64_t type, const WriterEntry& entry, EntrySource* source,
                               uint64_t sizeHint)
{
    bool done = WriteEntryData(type, entry, source, sizeHint);
    // The spool gives back its memory or its temporary file at once (a tree walk must not
    // meet that file).
    payloadSource = nullptr;
    return spool->Clear() && done;
}

bool ArchiveWriter::WriteEntryData(uint64_t type, const WriterEntry& entry, EntrySource* source,
                                   uint64_t sizeHint)
{
    // Links carry no data and stay out of the solid stream: the reader does not decode them,
    // so they must not move the encoder's state.
    bool link = !entry.linkTarget.empty();
    bool hasData = !entry.directory && !link && source != nullptr;
    uint32_t seconds = 0;
    bool headerTime = entry.mtime.IsSet() && UnixSeconds32(entry.mtime, &seconds);
    bool blake = options.blake2sp && entry.storeCrc && hasData;
    uint64_t fileFlags = (entry.directory ? FHFL_DIRECTORY : 0) | (headerTime ? FHFL_MTIME : 0) |
                         (entry.storeCrc && hasData && !blake ? FHFL_CRC32 : 0);
    ChecksumKind checksumKind =
        blake ? CHECKSUM_BLAKE2SP : (fileFlags & FHFL_CRC32) ? CHECKSUM_CRC32 : CHECKSUM_NONE;

    uint32_t compressionInfo = 0;
    uint64_t size = 0;
    DataDigest dataDigest;
    if (checksumKind != CHECKSUM_NONE) dataDigest.Begin(checksumKind, 1);
    payloadSource = nullptr;
    payloadSize = 0;
    if (hasData) {
        if (!PackData(*source, sizeHint, &compressionInfo,
                      checksumKind != CHECKSUM_NONE ? &dataDigest : nullptr, &size))
            return false;
        payloadSize = payloadSource ? size : spool->Size();
    }
    if (compressionInfo != 0 && entry.dictionaryExponent >= 0)
        compressionInfo = uint32_t(compressionInfo &
                                   ~(COMPRESSION_DICTIONARY_MASK << COMPRESSION_DICTIONARY_SHIFT)) |
                          uint32_t((entry.dictionaryExponent & COMPRESSION_DICTIONARY_MASK)
                                   << COMPRESSION_DICTIONARY_SHIFT);

    // Entries with data are encrypted (folders and links have nothing to hide but their
    // header, which -hp encrypts).
    bool encrypt = encryptor != nullptr && hasData;
    if (encrypt && options.entrySalt == ArchiveWriterOptions::SALT_PER_ENTRY &&
        !encryptor->SetPassword(options.password, options.kdfLog2))
        return false;
    if (encrypt && options.entrySalt == ArchiveWriterOptions::SALT_PER_ENTRY_DECOY &&
        !encryptor->RedrawSaltOnly(options.decoyKdfLog2))
        return false;
    // A checksum as a header stores it: keyed for an encrypted entry, so it tells nothing
    // about the plain data.
    auto finish = [&](const DataDigest& digest, ChecksumValue* value) {
        if (checksumKind == CHECKSUM_NONE) return true;
        *value = digest.Value();
        if (value->type != checksumKind) return false;
        if (encrypt) ConvertChecksum(*value, encryptor->ChecksumKey());
        return true;
    };
    // The checksum of payload bytes (one part of a split entry).
    auto checksumOfPayload = [&](uint64_t offset, uint64_t count, ChecksumValue* value) {
        if (checksumKind == CHECKSUM_NONE) return true;
        DataDigest digest;
        digest.Begin(checksumKind, 1);
        chunk.resize(CHUNK);
        while (count != 0) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(count, chunk.size()));
            if (!ReadPayload(offset, chunk.data(), n)) return false;
            digest.Update(chunk.data(), n);
            offset += n;
            count -= n;
        }
        return finish(digest, value);
    };
    ChecksumValue dataSum;
    if (!finish(dataDigest, &dataSum)) return false;

    std::vector<uint8_t> cryptExtra;
    if (encrypt && !EncryptPayload(cryptExtra)) return false;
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

    return PutInParts(build, dataSum, checksumOfPayload);
}

bool ArchiveWriter::PutInParts(const HeaderBuilder& build, const ChecksumValue& dataSum,
                               const PartChecksum& checksumOf)
{
    uint64_t offset = 0;
    for (;;) {
        uint64_t remaining = payloadSize - offset;
        uint64_t flags = offset > 0 ? HFL_SPLIT_BEFORE : 0;
        std::vector<uint8_t> header = build(flags, dataSum, remaining);
        uint64_t cost = HeaderCost(header.size());
        if (options.volumeSize == 0 || cost + remaining <= VolumeRoom())
            return PutHeader(header) && PutPayload(offset, remaining);
        if (remaining == 0 || cost >= VolumeRoom()) {
            // Not even the header and one byte of data fit here: on to the next volume.
            if (volumeWritten == volumeStart) return false;
            if (!StartNextVolume()) return false;
            continue;
        }
        // The part header differs only in a flag bit, the checksum of the same size and a data
        // size that is not larger, so it costs no more than the header measured above.
        uint64_t part = VolumeRoom() - cost;
        ChecksumValue partSum;
        if (!checksumOf(offset, part, &partSum)) return false;
        if (!PutHeader(build(flags | HFL_SPLIT_AFTER, partSum, part))) return false;
        if (!PutPayload(offset, part)) return false;
        offset += part;
        if (!StartNextVolume()) return false;
    }
}

bool ArchiveWriter::AddFile(const WriterEntry& entry, const uint8_t* data, size_t size)
{
    MemoryEntrySource source(data, size);
    return AddFile(entry, source, size);
}

bool ArchiveWriter::AddFile(const WriterEntry& entry, EntrySource& source, uint64_t sizeHint)
{
    WriterEntry file = entry;
    file.directory = false;
    return WriteEntry(HEADER_FILE, file, &source, sizeHint);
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
                               bool compress, const std::vector<uint8_t>& serviceData)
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
    bool keyed = !extra.empty();
    if (!serviceData.empty()) AppendExtraRecord(extra, EXTRA_SERVICE_DATA, serviceData);
    auto checksumOf = [&](uint64_t offset, uint64_t count, ChecksumValue* value) {
        value->type = CHECKSUM_CRC32;
        value->crc32 = Crc32Of(packed.data() + offset, static_cast<size_t>(count));
        if (keyed) ConvertChecksum(*value, encryptor->ChecksumKey());
        return true;
    };
    ChecksumValue dataSum;
    dataSum.type = CHECKSUM_CRC32;
    dataSum.crc32 = Crc32Of(data.data(), data.size());
    if (keyed) ConvertChecksum(dataSum, encryptor->ChecksumKey());
    std::vector<uint8_t> utf8 = Utf8Name(name);
    auto build = [&](uint64_t blockFlags, const ChecksumValue& checksum, uint64_t dataSize) {
        std::vector<uint8_t> body;
        AppendVint(body, FHFL_CRC32);
        AppendVint(body, data.size());
        AppendVint(body, 0);
        AppendU32(body, checksum.crc32);
        AppendVint(body, compressionInfo);
        AppendVint(body, WRITER_HOST_WINDOWS);
        AppendVint(body, utf8.size());
        body.insert(body.end(), utf8.begin(), utf8.end());
        return BuildHeader(HEADER_SERVICE, blockFlags, body, extra, dataSize != 0, dataSize);
    };
    // The comment goes whole into one volume: readers take it from where they start. Other
    // service data continues across volumes as file data does.
    if (name == L"CMT") {
        std::vector<uint8_t> header = build(0, dataSum, packed.size());
        if (!EnsureRoom(HeaderCost(header.size()) + packed.size())) return false;
        return PutHeader(header) && Put(packed);
    }
    // The parts are written from the spool, as an entry's packed data is.
    payloadSource = nullptr;
    bool done = spool->Clear() && spool->Append(packed.data(), packed.size());
    payloadSize = packed.size();
    done = done && PutInParts(build, dataSum, checksumOf);
    return spool->Clear() && done;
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
