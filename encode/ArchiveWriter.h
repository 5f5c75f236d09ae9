// Writes archives in the 5.0 container format: an optional prefix (the self-extracting module),
// the signature, the main header, file, folder and service headers with their data, and the end
// header. Without a password the output is deterministic: the same entries and options give
// the same bytes (encrypted archives draw a fresh salt and IVs).
// Packed data of an entry is produced before its header is written, because the header carries
// the packed size and the checksum in front of the data: it waits in a spool (memory, or a
// caller's spool that moves to disk), while the entry's data is read from its source a window
// at a time, so memory follows the dictionary, not the file.
// The low-level builders (vints, headers with their CRC) are public so tests can write damaged
// archives field by field.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crypto/ProtectedPassword.h"
#include "encode/ArchiveEncryptor.h"
#include "encode/EntryStreams.h"
#include "platform/TimeValue.h"

class DiskFile;
class Encoder50;
struct ChecksumValue;
class Decoder;
class WorkerPool;
class SpoolVerifyingIo;
class DataDigest;

// Receives the archive's bytes in order.
class ArchiveSink {
public:
    virtual ~ArchiveSink() = default;
    virtual bool Put(const uint8_t* data, size_t size) = 0;
    // Ends the current volume and starts the next one; what follows goes there. Sinks that
    // cannot hold a volume set refuse.
    virtual bool NextVolume() { return false; }
};

class MemoryArchiveSink : public ArchiveSink {
public:
    bool Put(const uint8_t* data, size_t size) override
    {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }
    std::vector<uint8_t> bytes;
};

// A volume set in memory: one byte vector per volume.
class MemoryVolumeSink : public ArchiveSink {
public:
    MemoryVolumeSink() : volumes(1) {}
    bool Put(const uint8_t* data, size_t size) override
    {
        volumes.back().insert(volumes.back().end(), data, data + size);
        return true;
    }
    bool NextVolume() override
    {
        volumes.emplace_back();
        return true;
    }
    std::vector<std::vector<uint8_t>> volumes;
};

// Writes through a DiskFile (its write errors end the run as every write error does).
class FileArchiveSink : public ArchiveSink {
public:
    explicit FileArchiveSink(DiskFile& file) : file(file) {}
    bool Put(const uint8_t* data, size_t size) override;

private:
    DiskFile& file;
};

struct ArchiveWriterOptions {
    unsigned level = 0;                  // 0 stored, 1..5 compressed (fastest .. smallest)
    uint32_t dictionarySize = 4u << 20;  // for compressed entries
    unsigned threads = 1;                // compressor threads (same output for every count); with
                                         // two or more the packed data is checked beside the packing
    bool solid = false;                  // compressed entries continue one another's data
    bool volume = false;                 // marks the archive as a volume (main header flag)
    // Nonzero: the archive is split into volumes of at most this many bytes each (the prefix
    // counts towards the first). Entries whose data does not fit are continued in the next
    // volume, with a checksum of each part's packed bytes. Needs a sink that makes volumes.
    uint64_t volumeSize = 0;
    // 1.5-format sets only: name the volumes name.part1.zof, name.part2.zof, ... (the flag is
    // recorded in the main header) instead of name.zof, name.z00, name.z01, ... The 5.0 format
    // always uses the part numbers.
    bool newNumbering = false;
    std::vector<uint8_t> prefix;         // bytes before the signature (the module)
    // Each compressed entry is decoded again and compared with its input before it is
    // written; an entry that does not come back whole is compressed afresh (outside the solid
    // run) or, failing that, stored. Nothing reaches the archive that the engine cannot
    // restore.
    bool verify = true;
    // Entries carry a BLAKE2sp digest (hash record) instead of a CRC32.
    bool blake2sp = false;
    // With a password, file data is encrypted: AES-256 under a key derived from the password
    // and a random salt (drawn once per archive, so one key serves every entry), a random IV
    // per entry, a password check value, and checksums keyed with the password so they tell
    // nothing about the plain data. With encryptHeaders every header after the signature is
    // encrypted as well, service data included, so names and sizes stay hidden too.
    ProtectedPassword password;
    bool encryptHeaders = false;
    uint32_t kdfLog2 = DEFAULT_KDF_LOG2;  // base-2 logarithm of the key derivation's iteration count
    bool passwordCheck = true;   // store the check value (tests turn it off)
    // Test hook: how encrypted file entries get their salt. SALT_PER_ENTRY draws a salt and
    // derives a key for every entry (as a writer that adds entries in separate sessions may);
    // SALT_PER_ENTRY_DECOY only draws the salt and records decoyKdfLog2 as its count, which
    // no password then opens (cheap archives for tests of the reader's derivation bound).
    enum EntrySalt { SALT_SHARED, SALT_PER_ENTRY, SALT_PER_ENTRY_DECOY };
    EntrySalt entrySalt = SALT_SHARED;
    uint32_t decoyKdfLog2 = MAX_KDF_LOG2;
    // Where packed entry data waits for its header (not owned; in memory when null).
    DataSpool* spool = nullptr;
};

// Host systems recorded for entries. Attributes are written in the Windows form on every
// system (the platform layer maps its own attributes onto it), so entries say "Windows".
enum WriterHost : uint8_t { WRITER_HOST_WINDOWS = 0, WRITER_HOST_UNIX = 1 };

struct WriterEntry {
    std::wstring name;           // "\" or "/" separate folders; written with "/"
    bool directory = false;
    uint32_t attributes = 0x20;
    TimeValue mtime, ctime, atime;  // each written when set
    uint8_t hostOs = WRITER_HOST_WINDOWS;
    uint32_t version = 0;        // nonzero: a file version record
    bool storeCrc = true;        // a CRC32 of the data in the header
    // Links and file copies (written by AddLink): the kind, as the redirection record numbers
    // it (1 and 2 symbolic link, 3 junction, 4 hard link, 5 copy of a file stored before), and
    // the target: for symbolic links as the link holds it, for hard links and copies the
    // archive name of the entry they refer to.
    uint32_t linkType = 0;
    std::wstring linkTarget;
    bool linkToDirectory = false;
    // Test hook: a dictionary exponent (size 128 KiB << n, 0..14) recorded for a compressed
    // entry in place of the encoder's; the data is the same, only the reader's window grows.
    int dictionaryExponent = -1;
};

enum WriterLinkType : uint32_t {
    WRITER_LINK_UNIX_SYMLINK = 1,
    WRITER_LINK_WINDOWS_SYMLINK = 2,
    WRITER_LINK_JUNCTION = 3,
    WRITER_LINK_HARD = 4,
    WRITER_LINK_COPY = 5,
};

// Builders of the format's fields.
void AppendVint(std::vector<uint8_t>& out, uint64_t value);
void AppendU32(std::vector<uint8_t>& out, uint32_t value);
void AppendU64(std::vector<uint8_t>& out, uint64_t value);
// One extra record: its size, its type, then the data.
void AppendExtraRecord(std::vector<uint8_t>& extra, uint64_t type, const std::vector<uint8_t>& data);
// A whole header: CRC32, size, type, flags, the extra and data sizes when present, the body
// (the type-specific fields) and the extra area. `extraFlags` are OR-ed into the block flags.
std::vector<uint8_t> BuildHeader(uint64_t type, uint64_t extraFlags, const std::vector<uint8_t>& body,
                                 const std::vector<uint8_t>& extra, bool hasData, uint64_t dataSize);

class ArchiveWriter {
public:
    explicit ArchiveWriter(ArchiveSink& sink);
    ~ArchiveWriter();

    // Writes the prefix, the signature and the main header.
    bool Begin(const ArchiveWriterOptions& options);
    // A file with its whole data.
    bool AddFile(const WriterEntry& entry, const uint8_t* data, size_t size);
    // A file read from a source; sizeHint is its expected size (the header records what was
    // read). The source is read several times and must give the same bytes each time.
    bool AddFile(const WriterEntry& entry, EntrySource& source, uint64_t sizeHint);
    bool AddDirectory(const WriterEntry& entry);
    // A link or file copy: a file header without data that carries the redirection record.
    bool AddLink(const WriterEntry& entry);
    // The archive comment as a "CMT" service header, at the current place in the archive
    // (readers take it when it stands before the first file).
    bool AddComment(const std::wstring& text, bool compress = false);
    // Any service header with its data, stored or (with `compress`) compressed on its own,
    // outside any solid run. `serviceData` is the header's own parameter (a stream's name for
    // "STM"), written as its service data record when not empty.
    bool AddService(const std::wstring& name, const std::vector<uint8_t>& data,
                    bool compress = false, const std::vector<uint8_t>& serviceData = {});
    // Writes the end header; `nextVolume` announces another volume.
    bool Finish(bool nextVolume = false);
    // Raw bytes at the current place (tests of damaged archives).
    bool PutRaw(const std::vector<uint8_t>& bytes);

    uint64_t BytesWritten() const { return written; }
    // Volumes begun so far (1 for an archive that is not split).
    uint32_t VolumeCount() const { return volumeIndex + 1; }

private:
    bool Put(const std::vector<uint8_t>& bytes);
    bool Put(const uint8_t* bytes, size_t size);
    // Reads the whole source once from its start, feeding the compressor and the checksum
    // when given; *count receives the bytes read.
    bool ReadPass(EntrySource& source, bool compress, DataDigest* digest, uint64_t* count);
    // Makes the entry's payload: packed bytes in the spool, or the source itself for a stored
    // entry. *size and the digest come from the first reading of the source.
    bool PackData(EntrySource& source, uint64_t sizeHint, uint32_t* compressionInfo,
                  DataDigest* digest, uint64_t* size);
    bool Compress(EntrySource& source, uint64_t sizeHint, uint32_t* compressionInfo,
                  DataDigest* digest, uint64_t* size);
    bool DecodesTo(uint32_t compressionInfo, EntrySource& source, uint64_t size);
    // Compress with the check on a thread of its own beside it (two threads or more): the
    // packed bytes are decoded as they come and compared with the source, read again beside
    // the packing. *matched says whether they decode to the source.
    bool CompressChecked(EntrySource& source, uint64_t sizeHint, uint32_t* compressionInfo,
                         DataDigest* digest, uint64_t* size, bool* matched);
    // Readies the verifier for an entry packed with these settings.
    void PrepareCheck(uint32_t compressionInfo, int64_t size);
    static void RunCheck(void* writer);
    bool ResetEncoder();
    bool WriteEntry(uint64_t type, const WriterEntry& entry, EntrySource* source, uint64_t sizeHint);
    bool WriteEntryData(uint64_t type, const WriterEntry& entry, EntrySource* source, uint64_t sizeHint);
    // Payload bytes [offset, offset + count) of the entry being written.
    bool ReadPayload(uint64_t offset, uint8_t* buffer, size_t count);
    bool PutPayload(uint64_t offset, uint64_t count);
    // Encrypts the payload into the spool (padded to whole blocks) and appends the encryption
    // record that lets a reader decrypt it.
    bool EncryptPayload(std::vector<uint8_t>& extra);
    // The encryption record of data encrypted with the current key and `iv`.
    void AppendCryptRecord(const uint8_t* iv, std::vector<uint8_t>& extra) const;
    // Makes a header for the given block flags, checksum and data size.
    using HeaderBuilder =
        std::function<std::vector<uint8_t>(uint64_t, const ChecksumValue&, uint64_t)>;
    // The checksum of payload bytes [offset, offset + count) as a part header stores it.
    using PartChecksum = std::function<bool(uint64_t, uint64_t, ChecksumValue*)>;
    // Writes the header and the payload; in a volume set, data that does not fit is continued
    // in the next volumes, each part with the checksum of its packed bytes and the last with
    // `dataSum`.
    bool PutInParts(const HeaderBuilder& build, const ChecksumValue& dataSum, const PartChecksum& checksumOf);
    // Signature, encryption header and main header of the archive or of the next volume.
    bool BeginVolume();
    // Bytes a header takes in the archive (padded and with its IV when headers are encrypted).
    uint64_t HeaderCost(size_t headerSize) const;
    uint64_t EndHeaderCost() const;
    // Bytes still free in the current volume, keeping room for its end header.
    uint64_t VolumeRoom() const;
    // Ends the current volume with an end header announcing the next, and begins the next.
    bool StartNextVolume();
    // Makes room for a header of `cost` bytes that is not split: moves on to the next volume
    // when it does not fit into this one. False when it would not fit even a fresh volume.
    bool EnsureRoom(uint64_t cost);
    // Writes a whole header: as it is, or with encrypted headers as a fresh IV and the header
    // padded to whole blocks and encrypted.
    bool PutHeader(const std::vector<uint8_t>& header);
    // Encrypts an entry's packed data in place (padded to whole blocks) and appends the
    // encryption record that lets a reader decrypt it.
    bool EncryptData(std::vector<uint8_t>& packed, std::vector<uint8_t>& extra);

    ArchiveSink& sink;
    ArchiveWriterOptions options;
    std::unique_ptr<Encoder50> encoder;  // made at Begin for levels 1..5
    std::unique_ptr<SpoolVerifyingIo> verifyIo;
    MemorySpool memorySpool;
    DataSpool* spool = &memorySpool;
    // The entry being written: its payload is the spool's content, or its source's bytes.
    EntrySource* payloadSource = nullptr;
    uint64_t payloadSize = 0;
    std::vector<uint8_t> chunk;          // read and copy buffer
    std::unique_ptr<Decoder> verifier;   // follows the solid run like the extractor's decoder
    std::unique_ptr<WorkerPool> checkPool;  // the thread of the check beside the packing
    bool checkSolid = false;             // the entry being checked there continues a solid run
    std::unique_ptr<ArchiveEncryptor> encryptor;  // made at Begin when a password is given
    uint64_t written = 0;
    uint64_t volumeWritten = 0;          // bytes of the current volume, the prefix included
    uint64_t volumeStart = 0;            // bytes of the current volume before its first entry
    uint32_t volumeIndex = 0;            // 0 for the first volume
    uint64_t fallbacks = 0;              // entries recompressed or stored after a failed check

public:
    // Entries that had to be recompressed or stored because their check failed.
    uint64_t Fallbacks() const { return fallbacks; }
};
