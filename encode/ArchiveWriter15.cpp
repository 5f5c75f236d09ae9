// The 1.5-format archive writer. Each header is assembled in memory, its 16-bit CRC computed
// over everything after the CRC field, and then written whole; entry data follows its header.
// The layout constants are the reader's own (archive/Format15Layout.h).
#include "encode/ArchiveWriter15.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "archive/ArchiveSignature.h"
#include "archive/Format15Layout.h"
#include "crypto/Aes.h"
#include "crypto/Crc32.h"
#include "decode/Decoder.h"
#include "encode/ArchiveEncryptor.h"
#include "encode/Encoder29.h"
#include "encode/VerifyingIo.h"
#include "platform/Directory.h"
#include "platform/TimeValue.h"

namespace {

// DOS dates count years from 1980 in 7 bits.
constexpr uint32_t DOS_FIRST_YEAR = 1980;
constexpr uint32_t DOS_LAST_YEAR = 1980 + 127;
// Sizes beyond 32 bits need the high halves.
constexpr uint64_t LOW_HALF_LIMIT = 0xFFFFFFFFull;
// Largest dictionary the flags can name: 64 KiB << 6.
constexpr unsigned MAX_DICTIONARY_VALUE = 6;
// Copy runs pay off from this many plain units on (a run item costs two bytes).
constexpr size_t MIN_USEFUL_RUN = 3;
// "CMT" text is UTF-16LE when this attribute bit is set.
constexpr uint32_t COMMENT_UTF16 = 0x01;
constexpr uint64_t NANOSECONDS_PER_TICK_15 = 100;

void PadToBlocks(std::vector<uint8_t>& bytes)
{
    bytes.resize((bytes.size() + AES_BLOCK_SIZE - 1) / AES_BLOCK_SIZE * AES_BLOCK_SIZE, 0);
}

uint32_t DosFields(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                   uint32_t second)
{
    return ((year - DOS_FIRST_YEAR) << 25) | (month << 21) | (day << 16) | (hour << 11) |
           (minute << 5) | (second / 2);
}

// One time of the extended times: its 4-bit group and the remainder bytes that follow.
unsigned ExtendedTimeGroup(const TimeValue& time, std::vector<uint8_t>& remainderBytes)
{
    LocalTimeFields fields = time.ToLocalFields();
    uint32_t remainder = static_cast<uint32_t>(fields.fraction / NANOSECONDS_PER_TICK_15);
    unsigned count = EXTTIME15_REMAINDER_BYTES;
    while (count > 0 && (remainder & ((1u << (8 * (EXTTIME15_REMAINDER_BYTES - count + 1))) - 1)) == 0)
        count--;
    for (unsigned j = 0; j < count; j++)
        remainderBytes.push_back(
            static_cast<uint8_t>(remainder >> (8 * (j + EXTTIME15_REMAINDER_BYTES - count))));
    return EXTTIME15_PRESENT | ((fields.second & 1) ? EXTTIME15_ODD_SECOND : 0) | count;
}

}  // namespace

void AppendU16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

std::vector<uint8_t> BuildHeader15(uint8_t type, uint16_t flags, const std::vector<uint8_t>& body,
                                   size_t crcBodyBytes)
{
    std::vector<uint8_t> header(2, 0);
    header.push_back(type);
    AppendU16(header, flags);
    AppendU16(header, static_cast<uint16_t>(BLOCK15_SIZE + body.size()));
    header.insert(header.end(), body.begin(), body.end());
    size_t crcEnd = BLOCK15_SIZE + std::min(crcBodyBytes, body.size());
    uint16_t crc = static_cast<uint16_t>(
        Crc32Of(header.data() + BLOCK15_CRC_START, crcEnd - BLOCK15_CRC_START));
    header[0] = static_cast<uint8_t>(crc);
    header[1] = static_cast<uint8_t>(crc >> 8);
    return header;
}

std::vector<uint8_t> EncodeName15(const std::wstring& name, bool* unicode)
{
    std::vector<uint16_t> units;
    for (wchar_t c : name) units.push_back(c == L'/' ? L'\\' : static_cast<uint16_t>(c));
    std::vector<uint8_t> field;
    *unicode = false;
    for (uint16_t u : units) {
        if (u >= 0x80) *unicode = true;
        field.push_back(u < 0x80 ? static_cast<uint8_t>(u) : '_');
    }
    if (!*unicode) return field;

    // The shared high byte is the most frequent one among units above 0xFF.
    std::map<uint8_t, size_t> highCounts;
    for (uint16_t u : units)
        if (u > 0xFF) highCounts[static_cast<uint8_t>(u >> 8)]++;
    uint8_t high = 0;
    size_t best = 0;
    for (const auto& h : highCounts)
        if (h.second > best) {
            high = h.first;
            best = h.second;
        }

    field.push_back(0);
    field.push_back(high);
    size_t flagPos = 0;
    unsigned codesInFlag = 4;
    auto addCode = [&](unsigned code) {
        if (codesInFlag == 4) {
            flagPos = field.size();
            field.push_back(0);
            codesInFlag = 0;
        }
        field[flagPos] = static_cast<uint8_t>(field[flagPos] | (code << (6 - 2 * codesInFlag)));
        codesInFlag++;
    };
    for (size_t pos = 0; pos < units.size();) {
        // Units that equal their stand-in byte are copied from the plain form in runs.
        size_t run = 0;
        while (pos + run < units.size() && run < UNAME_MAX_RUN && units[pos + run] < 0x80) run++;
        if (run >= MIN_USEFUL_RUN) {
            addCode(UNAME_COPY_RUN);
            field.push_back(static_cast<uint8_t>(run - UNAME_MIN_RUN));
            pos += run;
            continue;
        }
        uint16_t u = units[pos++];
        if (u <= 0xFF) {
            addCode(UNAME_LOW_BYTE);
            field.push_back(static_cast<uint8_t>(u));
        } else if ((u >> 8) == high) {
            addCode(UNAME_HIGH_BYTE);
            field.push_back(static_cast<uint8_t>(u));
        } else {
            addCode(UNAME_FULL_UNIT);
            AppendU16(field, u);
        }
    }
    return field;
}

uint32_t DosTimeOf(const TimeValue& time, bool* exact)
{
    *exact = false;
    if (!time.IsSet()) return 0;
    LocalTimeFields f = time.ToLocalFields();
    if (f.year < DOS_FIRST_YEAR) return DosFields(DOS_FIRST_YEAR, 1, 1, 0, 0, 0);
    if (f.year > DOS_LAST_YEAR) return DosFields(DOS_LAST_YEAR, 12, 31, 23, 59, 58);
    *exact = true;
    return DosFields(f.year, f.month, f.day, f.hour, f.minute, f.second);
}

ArchiveWriter15::ArchiveWriter15(ArchiveSink& sink) : sink(sink) {}
ArchiveWriter15::~ArchiveWriter15() = default;

bool ArchiveWriter15::Put(const std::vector<uint8_t>& bytes)
{
    return Put(bytes.data(), bytes.size());
}

bool ArchiveWriter15::Put(const uint8_t* bytes, size_t size)
{
    if (size == 0) return true;
    if (!sink.Put(bytes, size)) return false;
    written += size;
    volumeWritten += size;
    return true;
}

bool ArchiveWriter15::PutRaw(const std::vector<uint8_t>& bytes)
{
    return Put(bytes);
}

bool ArchiveWriter15::PutHeader(const std::vector<uint8_t>& header)
{
    if (!options.encryptHeaders) return Put(header);
    std::vector<uint8_t> sealed(header);
    PadToBlocks(sealed);
    encryptor->StartStream();
    encryptor->EncryptBlocks(sealed.data(), sealed.size());
    return Put(std::vector<uint8_t>(encryptor->Salt(), encryptor->Salt() + SALT15_SIZE)) &&
           Put(sealed);
}

bool ArchiveWriter15::ResetEncoder()
{
    Encoder29Options encoderOptions;
    encoderOptions.level = options.level;
    encoderOptions.dictionarySize =
        std::min(std::max(options.dictionarySize, ENCODER29_MIN_DICTIONARY), ENCODER29_MAX_DICTIONARY);
    solidRun = false;
    return encoder->Configure(encoderOptions) == ENCODE_OK;
}

bool ArchiveWriter15::Begin(const ArchiveWriterOptions& opts)
{
    options = opts;
    spool = options.spool ? options.spool : &memorySpool;
    if (options.level > 5 || options.blake2sp) return false;
    encryptor.reset();
    if (options.password.IsSet()) {
        encryptor.reset(new ArchiveEncryptor15);
        if (!encryptor->SetPassword(options.password)) return false;
    } else if (options.encryptHeaders) {
        return false;
    }
    encoder.reset();
    verifier.reset();
    verifyIo.reset();
    uint32_t dictionary = options.dictionarySize;
    if (options.level > 0) {
        encoder.reset(new Encoder29);
        if (!ResetEncoder()) return false;
        dictionary = encoder->DictionarySize();
        if (options.verify) {
            verifyIo.reset(new SpoolVerifyingIo);
            verifier.reset(new Decoder(*verifyIo));
        }
    }
    unsigned value = 0;
    while (value < MAX_DICTIONARY_VALUE && (uint64_t(ENTRY15_MIN_DICTIONARY) << value) < dictionary)
        value++;
    dictionaryBits = static_cast<uint16_t>(value << ENTRY15_DICTIONARY_SHIFT);

    volumeIndex = 0;
    volumeWritten = 0;
    if (options.volumeSize != 0) options.volume = true;
    if (!Put(options.prefix)) return false;
    return BeginVolume();
}

bool ArchiveWriter15::BeginVolume()
{
    if (!Put(ArchiveSignatureBytes(FORMAT_15))) return false;
    uint16_t flags = (options.volume ? MAIN15_VOLUME : 0) | (options.solid ? MAIN15_SOLID : 0) |
                     (options.encryptHeaders ? MAIN15_ENCRYPTED_HEADERS : 0);
    if (options.volume && volumeIndex == 0) flags |= MAIN15_FIRST_VOLUME;
    if (options.volume && options.newNumbering) flags |= MAIN15_NEW_NUMBERING;
    std::vector<uint8_t> body;
    AppendU16(body, 0);  // reserved values
    AppendU32(body, 0);
    // The main header stays readable: it tells that the headers behind it are encrypted.
    if (!Put(BuildHeader15(TYPE15_MAIN, flags, body))) return false;
    volumeStart = volumeWritten;
    // A volume must at least hold its start and its end header.
    return options.volumeSize == 0 || volumeWritten + HeaderCost(BLOCK15_SIZE) <= options.volumeSize;
}

uint64_t ArchiveWriter15::HeaderCost(size_t headerSize) const
{
    if (!options.encryptHeaders) return headerSize;
    return SALT15_SIZE + (headerSize + AES_BLOCK_SIZE - 1) / AES_BLOCK_SIZE * AES_BLOCK_SIZE;
}

uint64_t ArchiveWriter15::VolumeRoom() const
{
    uint64_t used = volumeWritten + HeaderCost(BLOCK15_SIZE);
    return used >= options.volumeSize ? 0 : options.volumeSize - used;
}

bool ArchiveWriter15::StartNextVolume()
{
    if (!Finish(true) || !sink.NextVolume()) return false;
    volumeIndex++;
    volumeWritten = 0;
    return BeginVolume();
}

bool ArchiveWriter15::EnsureRoom(uint64_t cost)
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

bool ArchiveWriter15::Survey(EntrySource& source, EntryProfile29* profile, uint32_t* crc,
                             uint64_t* size)
{
    if (!source.SeekTo(0)) return false;
    chunk.resize(CHUNK);
    uint32_t sum = 0xFFFFFFFFu;
    *size = 0;
    for (;;) {
        size_t got = 0;
        if (!source.Read(chunk.data(), chunk.size(), &got)) return false;
        if (got == 0) break;
        sum = Crc32Update(sum, chunk.data(), got);
        if (profile) profile->Add(chunk.data(), got);
        *size += got;
    }
    *crc = ~sum;
    return true;
}

bool ArchiveWriter15::Compress(EntrySource& source, const EntryProfile29& profile, bool solid)
{
    if (!spool->Clear() || !source.SeekTo(0)) return false;
    SpoolSink out(*spool);
    if (encoder->BeginEntry(out, profile, solid) != ENCODE_OK) return false;
    chunk.resize(CHUNK);
    uint64_t count = 0;
    for (;;) {
        size_t got = 0;
        if (!source.Read(chunk.data(), chunk.size(), &got)) return false;
        if (got == 0) break;
        if (encoder->Write(chunk.data(), got) != ENCODE_OK) return false;
        count += got;
    }
    // A source that no longer gives the bytes surveyed changed while it was read.
    return encoder->FinishEntry() == ENCODE_OK && count == profile.Size();
}

bool ArchiveWriter15::DecodesTo(EntrySource& source, uint64_t size, bool solid)
{
    if (!source.SeekTo(0)) return false;
    verifyIo->Start(*spool, source, size);
    verifier->SetWindowSize(encoder->DictionarySize(), solid);
    verifier->expectedSize = static_cast<int64_t>(size);
    verifier->Run(UNPACK_VERSION_29, solid);
    return verifyIo->Matched();
}

bool ArchiveWriter15::PackData(EntrySource& source, const EntryProfile29& profile,
                               uint8_t* method, bool* solidFlag)
{
    *solidFlag = false;
    *method = METHOD15_STORED;
    payloadSource = &source;
    uint64_t size = profile.Size();
    // Empty entries are stored in any archive: nothing is encoded, so neither the encoder's
    // solid state nor the extractor's decoder moves.
    if (!encoder || size == 0) return true;
    // Entries of a plain archive share nothing: each starts from a fresh encoder state.
    if (!options.solid && !ResetEncoder()) return false;
    bool continues = options.solid && solidRun;
    bool encoded = Compress(source, profile, continues);
    if (encoded && (!verifier || DecodesTo(source, size, continues))) {
        solidRun = true;
        // Data that does not shrink is stored, unless it is part of a solid run whose later
        // entries continue from it.
        if (!options.solid && spool->Size() >= size) return true;
        payloadSource = nullptr;
        *method = static_cast<uint8_t>(METHOD15_STORED + options.level);
        *solidFlag = continues;
        return true;
    }
    fallbacks++;
    // A fresh start outside the solid run, checked again; stored when even that fails. Either
    // way the following entry starts fresh too, so no later entry depends on this one.
    if (!ResetEncoder()) return false;
    bool fresh = Compress(source, profile, false) && (!verifier || DecodesTo(source, size, false));
    if (fresh && spool->Size() < size) {
        payloadSource = nullptr;
        *method = static_cast<uint8_t>(METHOD15_STORED + options.level);
    }
    return ResetEncoder();
}

bool ArchiveWriter15::ReadPayload(uint64_t offset, uint8_t* buffer, size_t count)
{
    return ReadEntryPayload(*spool, payloadSource, offset, buffer, count);
}

bool ArchiveWriter15::PutPayload(uint64_t offset, uint64_t count)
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

bool ArchiveWriter15::PayloadCrc(uint64_t offset, uint64_t count, uint32_t* crc)
{
    chunk.resize(CHUNK);
    uint32_t sum = 0xFFFFFFFFu;
    while (count != 0) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(count, chunk.size()));
        if (!ReadPayload(offset, chunk.data(), n)) return false;
        sum = Crc32Update(sum, chunk.data(), n);
        offset += n;
        count -= n;
    }
    *crc = ~sum;
    return true;
}

bool ArchiveWriter15::EncryptPayload()
{
    chunk.resize(CHUNK);
    encryptor->StartStream();
    return EncryptSpooledPayload(*spool, payloadSource, payloadSize, chunk, *encryptor);
}

bool ArchiveWriter15::WriteEntry(uint8_t type, const WriterEntry& entry, EntrySource* source,
                                 uint32_t attributes, bool encrypt,
                                 const std::vector<uint8_t>& serviceData)
{
    bool done = WriteEntryData(type, entry, source, attributes, encrypt, serviceData);
    // The spool gives back its memory or its temporary file at once (a tree walk must not
    // meet that file).
    payloadSource = nullptr;
    return spool->Clear() && done;
}

bool ArchiveWriter15::WriteEntryData(uint8_t type, const WriterEntry& entry, EntrySource* source,
                                     uint32_t attributes, bool encrypt,
                                     const std::vector<uint8_t>& serviceData)
{
    uint8_t method = METHOD15_STORED;
    bool solidFlag = false;
    uint32_t dataCrc = 0;
    uint64_t size = 0;
    payloadSource = nullptr;
    payloadSize = 0;
    if (!entry.directory && source) {
        // Service data stays out of the solid stream (readers decode it on its own): it is
        // stored. A file's first reading gives its checksum and what the encoder must know
        // before it starts.
        bool compress = type != TYPE15_SERVICE && encoder;
        EntryProfile29 profile;
        if (!Survey(*source, compress ? &profile : nullptr, &dataCrc, &size)) return false;
        payloadSource = source;
        if (compress && !PackData(*source, profile, &method, &solidFlag)) return false;
        payloadSize = payloadSource ? size : spool->Size();
    }
    if (encrypt && payloadSize != 0 && !EncryptPayload()) return false;

    std::wstring storedName = entry.name;
    if (entry.version != 0) storedName += L";" + std::to_wstring(entry.version);
    bool unicode = false;
    std::vector<uint8_t> name =
        type == TYPE15_FILE ? EncodeName15(storedName, &unicode)
                            : std::vector<uint8_t>(storedName.begin(), storedName.end());
    uint64_t packedSize = payloadSize;
    uint64_t unpackedSize = entry.directory ? 0 : size;
    bool large = packedSize > LOW_HALF_LIMIT || unpackedSize > LOW_HALF_LIMIT;
    bool salted = encrypt && !entry.directory;

    bool exactTimes[3];
    const TimeValue* times[3] = {&entry.mtime, &entry.ctime, &entry.atime};
    uint32_t dosTimes[3];
    for (int i = 0; i < 3; i++) dosTimes[i] = DosTimeOf(*times[i], &exactTimes[i]);
    uint16_t timeFlags = 0;
    std::vector<uint8_t> timeBytes;
    for (int i = 0; i < 3; i++) {
        if (!exactTimes[i]) continue;
        if (i != 0) AppendU32(timeBytes, dosTimes[i]);
        unsigned group = ExtendedTimeGroup(*times[i], timeBytes);
        timeFlags = static_cast<uint16_t>(timeFlags | (group << (4 * (3 - i))));
    }

    uint16_t entryFlags = BLOCK15_DATA_SIZE |
                     (entry.directory ? ENTRY15_DIRECTORY : dictionaryBits) |
                     (solidFlag ? ENTRY15_SOLID : 0) | (salted ? ENTRY15_ENCRYPTED | ENTRY15_SALT : 0) |
                     (large ? ENTRY15_LARGE : 0) | (unicode ? ENTRY15_UNICODE_NAME : 0) |
                     (entry.version != 0 ? ENTRY15_VERSION : 0) |
                     (timeFlags != 0 ? ENTRY15_EXTENDED_TIME : 0);
    // One header of the entry: the whole entry, or one part of it in a volume set. Every
    // field has a fixed width, so a part header is exactly as long as the whole one.
    auto build = [&](uint16_t splitFlags, uint32_t crc, uint64_t partSize) {
        std::vector<uint8_t> body;
        AppendU32(body, static_cast<uint32_t>(partSize));
        AppendU32(body, static_cast<uint32_t>(unpackedSize));
        body.push_back(entry.hostOs == WRITER_HOST_UNIX ? HOST15_UNIX : HOST15_WIN32);
        AppendU32(body, crc);
        AppendU32(body, dosTimes[0]);
        body.push_back(UNPACK_VERSION_29);
        body.push_back(method);
        AppendU16(body, static_cast<uint16_t>(name.size()));
        AppendU32(body, attributes);
        if (large) {
            AppendU32(body, static_cast<uint32_t>(partSize >> 32));
            AppendU32(body, static_cast<uint32_t>(unpackedSize >> 32));
        }
        body.insert(body.end(), name.begin(), name.end());
        body.insert(body.end(), serviceData.begin(), serviceData.end());
        if (salted) body.insert(body.end(), encryptor->Salt(), encryptor->Salt() + SALT15_SIZE);
        if (timeFlags != 0) {
            AppendU16(body, timeFlags);
            body.insert(body.end(), timeBytes.begin(), timeBytes.end());
        }
        return BuildHeader15(type, static_cast<uint16_t>(entryFlags | splitFlags), body);
    };
    std::vector<uint8_t> header = build(0, dataCrc, packedSize);
    if (header.size() > 0xFFFF) return false;
    // The comment goes whole into one volume: readers take it from where they start.
    bool whole = type == TYPE15_SERVICE && entry.name == L"CMT";
    if (options.volumeSize == 0 || whole) {
        if (!EnsureRoom(HeaderCost(header.size()) + payloadSize)) return false;
        return PutHeader(header) && PutPayload(0, payloadSize);
    }
    uint64_t offset = 0;
    for (;;) {
        uint64_t remaining = payloadSize - offset;
        uint16_t split = offset > 0 ? ENTRY15_SPLIT_BEFORE : 0;
        header = build(split, dataCrc, remaining);
        uint64_t cost = HeaderCost(header.size());
        if (cost + remaining <= VolumeRoom())
            return PutHeader(header) && PutPayload(offset, remaining);
        if (remaining == 0 || cost >= VolumeRoom()) {
            // Not even the header and one byte of data fit here: on to the next volume.
            if (volumeWritten == volumeStart) return false;
            if (!StartNextVolume()) return false;
            continue;
        }
        // A part's CRC covers its packed bytes, as they stand in the archive.
        uint64_t part = VolumeRoom() - cost;
        uint32_t partCrc = 0;
        if (!PayloadCrc(offset, part, &partCrc)) return false;
        if (!PutHeader(build(split | ENTRY15_SPLIT_AFTER, partCrc, part))) return false;
        if (!PutPayload(offset, part)) return false;
        offset += part;
        if (!StartNextVolume()) return false;
    }
}

bool ArchiveWriter15::AddFile(const WriterEntry& entry, const uint8_t* data, size_t size)
{
    MemoryEntrySource source(data, size);
    return AddFile(entry, source, size);
}

bool ArchiveWriter15::AddFile(const WriterEntry& entry, EntrySource& source, uint64_t)
{
    WriterEntry file = entry;
    file.directory = false;
    return WriteEntry(TYPE15_FILE, file, &source, file.attributes, encryptor != nullptr);
}

bool ArchiveWriter15::AddDirectory(const WriterEntry& entry)
{
    WriterEntry folder = entry;
    folder.directory = true;
    return WriteEntry(TYPE15_FILE, folder, nullptr, folder.attributes | ATTRIBUTE_DIRECTORY, false);
}

bool ArchiveWriter15::AddService(const std::wstring& name, const std::vector<uint8_t>& data,
                                 uint32_t attributes, const std::vector<uint8_t>& serviceData)
{
    WriterEntry entry;
    entry.name = name;
    // Service data is encrypted only together with the headers: with plain headers a reader
    // (the module reading its script) must get at the comment without a password.
    MemoryEntrySource source(data.data(), data.size());
    return WriteEntry(TYPE15_SERVICE, entry, &source, attributes, options.encryptHeaders,
                      serviceData);
}

bool ArchiveWriter15::AddComment(const std::wstring& text)
{
    std::vector<uint8_t> utf16;
    for (wchar_t c : text) AppendU16(utf16, static_cast<uint16_t>(c));
    return AddService(L"CMT", utf16, COMMENT_UTF16);
}

bool ArchiveWriter15::Finish(bool nextVolume)
{
    return PutHeader(BuildHeader15(TYPE15_END, nextVolume ? END15_NEXT_VOLUME : 0, {}));
}
