// The channel for one entry's data, the engine's implementation of PackedIo. The read side
// hands out the entry's packed bytes from a file already positioned at them, deciphering them
// and, at the end of a part that continues, asking the VolumeSwitcher to go on in the next
// volume. The write side takes unpacked bytes from a decoder or a stored copy and sends them to
// the output file or a memory buffer, feeding the unpacked digest and the progress display.
// It knows nothing of archive headers: the owner describes each entry once, in a
// PackedStreamSetup handed to Begin.
#pragma once
#include <cstddef>
#include <cstdint>

#include "crypto/ArchiveCipher.h"
#include "crypto/DataDigest.h"
#include "decode/PackedIo.h"

class DiskFile;
class PackedStream;

// Continues an entry into the next volume: positions `stream`'s source at the entry's next
// part and calls Continue with that part's size. Without one, an entry that continues beyond
// its volume ends as "next volume missing".
class VolumeSwitcher {
public:
    virtual ~VolumeSwitcher() = default;
    virtual bool SwitchToNextVolume(PackedStream& stream) = 0;
};

// Everything that differs from entry to entry.
struct PackedStreamSetup {
    // Input: the file positioned at the entry's packed data, and how much of it this part has.
    DiskFile* source = nullptr;
    int64_t packed_size = 0;
    bool continues_in_next_volume = false;  // the packed data goes on in the next volume
    // Use the key made by the last SetDecryption for this entry's data.
    bool decrypt = false;
    // Output: a file, or a memory buffer (memory_target), or nowhere (test or skip).
    DiskFile* destination = nullptr;
    uint8_t* memory_target = nullptr;
    size_t memory_size = 0;
    // Digests of the unpacked data and of each packed part, begun for this checksum type.
    ChecksumKind digest_type = CHECKSUM_NONE;
    uint32_t digest_threads = 1;
    bool digest_unpacked = true;  // false for entries decoded only to keep a solid stream going
    // Progress: position within the archive of archive_size bytes; with a run total, the
    // position of this archive within the run (processed before it) and the total.
    bool show_progress = true;
    int64_t archive_size = 0;
    int64_t run_processed = 0;
    int64_t run_total = 0;
};

class PackedStream : public PackedIo {
public:
    PackedStream();
    ~PackedStream() override;
    PackedStream(const PackedStream&) = delete;
    PackedStream& operator=(const PackedStream&) = delete;

    // Starts an entry: counters reset, digests begun, input and output taken from `setup`.
    void Begin(const PackedStreamSetup& setup);
    // Prepares deciphering of packed bytes: the cipher derives the key from the password
    // (cached per password and salt) and starts its chain at initVector. hashKey (32 bytes) and
    // passwordCheck (8 bytes) receive the checksum key and the check value when given. False
    // when no key could be made (no password, no method, or a count beyond MAX_KDF_LOG2). The
    // key is used by the next Begin whose setup asks for decryption.
    bool SetDecryption(uint32_t method, const ProtectedPassword& password, const uint8_t* salt,
                       const uint8_t* initVector, uint32_t kdfCountLog2, uint8_t* hashKey,
                       uint8_t* passwordCheck);
    // Iterations one password may spend on new keys over the stream's life, and whether the
    // last SetDecryption was refused because that allowance was spent.
    void SetKeyWorkBudget(uint64_t iterations) { decryptCipher.SetWorkBudget(iterations); }
    bool KeyWorkBudgetSpent() const { return decryptCipher.WorkBudgetSpent(); }
    // Called by a VolumeSwitcher once the source stands at the next part's packed data: the
    // part's size, whether it continues once more; the packed-part digest starts again.
    void Continue(int64_t partPackedSize, bool continuesAgain);
    // Progress after a volume switch: the new volume's size and the run's figures.
    void SetProgressBase(int64_t archiveSize, int64_t runProcessed, int64_t runTotal);
    void SetVolumeSwitcher(VolumeSwitcher* switcher) { volumeSwitcher = switcher; }

    int32_t ReadPacked(uint8_t* buffer, int32_t count) override;
    void WriteUnpacked(const uint8_t* bytes, size_t count) override;

    // Results of the entry.
    int64_t UnpackedWritten() const { return unpackedWritten; }
    bool NextVolumeMissing() const { return nextVolumeMissing; }
    const DataDigest& UnpackedDigest() const { return unpackedDigest; }
    const DataDigest& PackedPartDigest() const { return packedPartDigest; }

private:
    void ShowReadProgress();

    PackedStreamSetup setup;
    int64_t packedLeft = 0;
    int64_t packedRead = 0;
    int64_t unpackedWritten = 0;
    int64_t dataStart = 0;  // source position of the entry's packed data, for progress
    bool continuesInNextVolume = false;
    bool nextVolumeMissing = false;
    bool decrypting = false;
    uint8_t* memoryTarget = nullptr;
    size_t memoryTargetLeft = 0;
    ArchiveCipher decryptCipher;  // keeps its key caches for the stream's whole life
    DataDigest packedPartDigest;
    DataDigest unpackedDigest;
    VolumeSwitcher* volumeSwitcher = nullptr;
};
