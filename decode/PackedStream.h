// The channel for one entry's data. The read side hands out the entry's packed bytes from the
// ArchiveReader (deciphering them, and following the entry into the next volume once that
// layer is connected); the write side takes unpacked bytes from a decoder or from a stored
// copy and sends them to the output file or to a memory buffer, feeding the unpacked digest and
// the progress display on the way. Owners set the per-entry fields directly after
// ResetForEntry and before decoding.
#pragma once
#include <cstddef>
#include <cstdint>

#include "crypto/ArchiveCipher.h"
#include "crypto/DataDigest.h"
#include "decode/PackedIo.h"

class ArchiveReader;
class DiskFile;
struct EntryRecord;

// Continues an entry into the next volume. The engine installs one when volume sets are
// supported; without one an entry that continues beyond its volume ends as "next volume
// missing".
class VolumeSwitcher {
public:
    virtual ~VolumeSwitcher() = default;
    virtual bool SwitchToNextVolume(ArchiveReader& archive, class PackedStream& stream,
                                    wchar_t command) = 0;
};

class PackedStream : public PackedIo {
public:
    PackedStream();
    ~PackedStream() override;
    PackedStream(const PackedStream&) = delete;
    PackedStream& operator=(const PackedStream&) = delete;

    void ResetForEntry();
    void SetFiles(ArchiveReader* newSource, DiskFile* newDestination);
    void SetMemoryTarget(uint8_t* buffer, size_t size);
    // Prepares deciphering of the entry's packed bytes: the cipher derives the key from the
    // password (cached per password and salt) and starts its chain at initVector. hashKey
    // (32 bytes) and passwordCheck (8 bytes) receive the checksum key and the check value when
    // given. False when no key could be made (no password, no method, or a count beyond
    // MAX_KDF_LOG2); `decrypting` holds the result. Until the next ResetForEntry, every read
    // delivers whole deciphered 16-byte blocks.
    bool SetDecryption(uint32_t method, const ProtectedPassword& password, const uint8_t* salt,
                       const uint8_t* initVector, uint32_t kdfCountLog2, uint8_t* hashKey,
                       uint8_t* passwordCheck);

    int32_t ReadPacked(uint8_t* buffer, int32_t count) override;
    void WriteUnpacked(const uint8_t* bytes, size_t count) override;
    void ShowReadProgress(int64_t position, int64_t size);

    ArchiveReader* source = nullptr;
    DiskFile* destination = nullptr;
    EntryRecord* entryOverride = nullptr;
    int64_t packedLeft = 0;
    bool continuesInNextVolume = false;
    bool nextVolumeMissing = false;
    wchar_t commandCode = 0;
    bool showProgress = true;
    bool testMode = false;
    bool skipUnpackedDigest = false;
    bool memoryTargetOn = false;
    uint8_t* memoryTarget = nullptr;
    size_t memoryTargetLeft = 0;
    bool decrypting = false;
    ArchiveCipher decryptCipher;  // keeps its key caches for the stream's whole life
    int64_t archiveSize = 0;
    int64_t packedRead = 0;
    int64_t unpackedWritten = 0;
    int64_t processedArchiveSize = 0;
    int64_t totalArchiveSize = 0;
    DataDigest packedPartDigest;
    DataDigest unpackedDigest;
    VolumeSwitcher* volumeSwitcher = nullptr;
};
