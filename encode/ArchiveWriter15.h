// Writes archives in the 1.5 container format: an optional prefix (the self-extracting module),
// the 7-byte signature, the main header, file, folder and service headers with their data, and
// the end header. Names that are not plain ASCII are stored in the compact Unicode form with an
// ASCII stand-in; times are DOS times refined by extended times to 100 ns. With a password the
// entries' data is encrypted with method 4 (AES-128); with encrypted headers every header after
// the main header is stored as a salt and AES blocks as well.
// Compressed entries use the 2.9 algorithm (LZ or PPMd blocks with the standard filters), each
// decoded again and compared before it is written, as the 5.0 writer does. An entry's data is
// read from its source a window at a time, several times (checksum and survey, compression,
// check, copy-out), and its packed bytes wait in the spool, so memory follows the dictionary,
// not the file.
// The options and entries are those of the 5.0 writer; what this format cannot hold (BLAKE2sp
// digests, the iteration count) is refused by Begin or ignored as noted there. Volume sets
// split entries as the 5.0 writer does; each part header's CRC covers that part's packed bytes
// and the last part's the whole data.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "encode/ArchiveWriter.h"

class ArchiveEncryptor15;
class Decoder;
class Encoder29;
class EntryProfile29;
class SpoolVerifyingIo;

// A whole header: the block (CRC, type, flags, size) and the body behind it. The CRC covers the
// block from its type byte on and the first `crcBodyBytes` bytes of the body (all by default),
// which is what headers with an embedded old comment need.
std::vector<uint8_t> BuildHeader15(uint8_t type, uint16_t flags, const std::vector<uint8_t>& body,
                                   size_t crcBodyBytes = SIZE_MAX);
void AppendU16(std::vector<uint8_t>& out, uint16_t value);

// The name field of a file header: the plain bytes alone for an ASCII name (unicode false);
// otherwise an ASCII stand-in (one byte per unit, so copy runs line up), a zero byte and the
// compact Unicode form (unicode true). "/" and "\" are both written as "\".
std::vector<uint8_t> EncodeName15(const std::wstring& name, bool* unicode);

// The DOS form (local time, 2-second steps) of a time, clamped to the years 1980..2107; 0 for
// no time. `exact` tells whether the extended times can refine it to the time itself.
uint32_t DosTimeOf(const TimeValue& time, bool* exact);

class ArchiveWriter15 {
public:
    explicit ArchiveWriter15(ArchiveSink& sink);
    ~ArchiveWriter15();

    // Writes the prefix, the signature and the main header. False for options this format
    // cannot hold: BLAKE2sp digests, encrypted headers without a password, a level above 5.
    // Dictionaries are taken from 64 KiB to 4 MiB (larger ones are cut to 4 MiB). The
    // iteration count and the password check setting belong to the 5.0 method and are ignored.
    bool Begin(const ArchiveWriterOptions& options);
    bool AddFile(const WriterEntry& entry, const uint8_t* data, size_t size);
    // A file read from a source, which must give the same bytes each time it is read (the
    // header records what was read; the size hint is not needed).
    bool AddFile(const WriterEntry& entry, EntrySource& source, uint64_t sizeHint);
    bool AddDirectory(const WriterEntry& entry);
    // The archive comment as a "CMT" service header of UTF-16LE text (attribute bit 0), at the
    // current place (readers take it when it stands before the first file).
    bool AddComment(const std::wstring& text);
    // Any service header with its data (stored); `attributes` as given. `serviceData` is the
    // header's own parameter (a stream's name for "STM"), written behind its name.
    bool AddService(const std::wstring& name, const std::vector<uint8_t>& data,
                    uint32_t attributes = 0, const std::vector<uint8_t>& serviceData = {});
    // Writes the end header; `nextVolume` announces another volume.
    bool Finish(bool nextVolume = false);
    // Raw bytes at the current place (tests of damaged archives).
    bool PutRaw(const std::vector<uint8_t>& bytes);

    uint64_t BytesWritten() const { return written; }
    // Entries that had to be recompressed or stored because their check failed.
    uint64_t Fallbacks() const { return fallbacks; }
    // Volumes begun so far (1 for an archive that is not split).
    uint32_t VolumeCount() const { return volumeIndex + 1; }

private:
    bool Put(const std::vector<uint8_t>& bytes);
    bool Put(const uint8_t* bytes, size_t size);
    // Signature and main header of the archive or of the next volume.
    bool BeginVolume();
    // Bytes a header takes in the archive (with its salt and padding when headers are
    // encrypted).
    uint64_t HeaderCost(size_t headerSize) const;
    // Bytes still free in the current volume, keeping room for its end header.
    uint64_t VolumeRoom() const;
    // Ends the current volume with an end header announcing the next, and begins the next.
    bool StartNextVolume();
    // Makes room for a header and data of `cost` bytes that are not split. False when they
    // would not fit even a fresh volume.
    bool EnsureRoom(uint64_t cost);
    // Writes a header as it is, or with encrypted headers as the salt and the header padded to
    // whole blocks and encrypted.
    bool PutHeader(const std::vector<uint8_t>& header);
    // Reads the whole source once: its CRC32, its size, and (when given) the profile the
    // encoder needs before it starts.
    bool Survey(EntrySource& source, EntryProfile29* profile, uint32_t* crc, uint64_t* size);
    // Compresses the source into the spool; false also when it is not the size surveyed.
    bool Compress(EntrySource& source, const EntryProfile29& profile, bool solid);
    bool DecodesTo(EntrySource& source, uint64_t size, bool solid);
    // Packs an entry's data: the source itself (stored), or compressed by the 2.9 encoder
    // into the spool. `method` gets the method byte, `solidFlag` whether the entry continues
    // the solid stream.
    bool PackData(EntrySource& source, const EntryProfile29& profile, uint8_t* method,
                  bool* solidFlag);
    bool ResetEncoder();
    // Payload bytes [offset, offset + count) of the entry being written: from the spool, or
    // from the source of a stored entry.
    bool ReadPayload(uint64_t offset, uint8_t* buffer, size_t count);
    bool PutPayload(uint64_t offset, uint64_t count);
    bool PayloadCrc(uint64_t offset, uint64_t count, uint32_t* crc);
    // Encrypts the payload into the spool, padded to whole blocks.
    bool EncryptPayload();
    bool WriteEntry(uint8_t type, const WriterEntry& entry, EntrySource* source,
                    uint32_t attributes, bool encrypt, const std::vector<uint8_t>& serviceData = {});
    bool WriteEntryData(uint8_t type, const WriterEntry& entry, EntrySource* source,
                        uint32_t attributes, bool encrypt, const std::vector<uint8_t>& serviceData);

    ArchiveSink& sink;
    ArchiveWriterOptions options;
    std::unique_ptr<ArchiveEncryptor15> encryptor;  // made at Begin when a password is given
    std::unique_ptr<Encoder29> encoder;  // made at Begin for levels 1..5
    std::unique_ptr<SpoolVerifyingIo> verifyIo;
    MemorySpool memorySpool;
    DataSpool* spool = &memorySpool;     // where packed bytes wait (options.spool when given)
    // The entry being written: its payload is the spool's content, or its source's bytes.
    EntrySource* payloadSource = nullptr;
    uint64_t payloadSize = 0;
    std::vector<uint8_t> chunk;          // read and copy buffer
    std::unique_ptr<Decoder> verifier;   // follows the solid run like the extractor's decoder
    // A compressed entry was written since the encoder was last reset, so the next one can
    // continue it in a solid archive (the first of a run carries no solid flag).
    bool solidRun = false;
    uint64_t written = 0;
    uint64_t volumeWritten = 0;          // bytes of the current volume, the prefix included
    uint64_t volumeStart = 0;            // bytes of the current volume before its first entry
    uint32_t volumeIndex = 0;            // 0 for the first volume
    uint64_t fallbacks = 0;
    uint16_t dictionaryBits = 0;  // the dictionary size field of the entries' flags
};
