// PackedStream: packed bytes in from a file, unpacked bytes out to a file or memory, with
// digests and progress. Counters are per entry (Begin).
#include "decode/PackedStream.h"

#include <algorithm>
#include <cstring>

#include "platform/DiskFile.h"
#include "platform/ErrorState.h"
#include "platform/UserInterface.h"

// A deciphered read delivers whole cipher blocks only.
constexpr int32_t CIPHER_BLOCK = 16;

PackedStream::PackedStream() = default;
PackedStream::~PackedStream() = default;

void PackedStream::Begin(const PackedStreamSetup& entry)
{
    setup = entry;
    packedLeft = entry.packed_size;
    packedRead = 0;
    unpackedWritten = 0;
    continuesInNextVolume = entry.continues_in_next_volume;
    nextVolumeMissing = false;
    decrypting = entry.decrypt;
    memoryTarget = entry.memory_target;
    memoryTargetLeft = entry.memory_target != nullptr ? entry.memory_size : 0;
    dataStart = entry.source != nullptr && entry.source->HasHandle() ? entry.source->Tell() : 0;
    unpackedDigest.Begin(entry.digest_type, entry.digest_threads);
    packedPartDigest.Begin(entry.digest_type, entry.digest_threads);
}

bool PackedStream::SetDecryption(uint32_t method, const ProtectedPassword& password,
                                 const uint8_t* salt, const uint8_t* initVector,
                                 uint32_t kdfCountLog2, uint8_t* hashKey, uint8_t* passwordCheck)
{
    return decryptCipher.SetKey(static_cast<int32_t>(method), password, salt, initVector,
                                kdfCountLog2, hashKey, passwordCheck);
}

void PackedStream::Continue(int64_t partPackedSize, bool continuesAgain)
{
    packedLeft = partPackedSize;
    continuesInNextVolume = continuesAgain;
    packedRead = 0;
    dataStart = setup.source != nullptr && setup.source->HasHandle() ? setup.source->Tell() : 0;
    packedPartDigest.Begin(setup.digest_type, setup.digest_threads);
}

void PackedStream::SetProgressBase(int64_t archiveSize, int64_t runProcessed, int64_t runTotal)
{
    setup.archive_size = archiveSize;
    setup.run_processed = runProcessed;
    setup.run_total = runTotal;
}

int32_t PackedStream::ReadPacked(uint8_t* buffer, int32_t count)
{
    DiskFile* source = setup.source;
    if (count < 0) count = 0;
    if (decrypting) count &= ~(CIPHER_BLOCK - 1);
    int32_t total = 0;
    int32_t read = 0;
    while (count > 0) {
        int64_t toRead = std::min<int64_t>(count, packedLeft);
        if (toRead > 0) {
            if (continuesInNextVolume && decrypting && count > packedLeft) {
                // The last piece of a volume is cut to whole cipher blocks counted over the call.
                int64_t endPos = total + toRead;
                int64_t adjusted = toRead - endPos % CIPHER_BLOCK;
                if (adjusted > 0) toRead = adjusted;
            }
            if (source == nullptr || !source->HasHandle()) return -1;
            read = source->Read(buffer + total, static_cast<size_t>(toRead));
            if (read < 0) break;
            if (continuesInNextVolume && read > 0) packedPartDigest.Update(buffer + total, read);
        } else {
            read = 0;
        }
        packedRead += read;
        total += read;
        count -= read;
        packedLeft -= read;
        if (continuesInNextVolume && packedLeft == 0 &&
            (read == 0 || (decrypting && total % CIPHER_BLOCK != 0))) {
            if (volumeSwitcher == nullptr || !volumeSwitcher->SwitchToNextVolume(*this)) {
                nextVolumeMissing = true;
                return -1;
            }
            if (count == 0) break;
            continue;
        }
        break;
    }
    ShowReadProgress();
    int32_t result = read >= 0 ? total : -1;
    // Every piece read above ends on a block boundary counted over the call (count was cut to
    // whole blocks, volume ends are cut the same way), so the chain stays in step; only an
    // entry whose packed size is not a block multiple, which is damaged, leaves a tail.
    if (result > 0 && decrypting) decryptCipher.DecryptBlocks(buffer, static_cast<size_t>(total));
    PollUserBreak();
    return result;
}

void PackedStream::WriteUnpacked(const uint8_t* bytes, size_t count)
{
    if (memoryTarget != nullptr) {
        // A block that does not fit is dropped whole: the caller sized the target to the
        // declared data, so only damaged data can overflow it.
        if (count <= memoryTargetLeft) {
            memcpy(memoryTarget, bytes, count);
            memoryTarget += count;
            memoryTargetLeft -= count;
        }
    } else if (setup.destination != nullptr) {
        setup.destination->Write(bytes, count);
    }
    unpackedWritten += static_cast<int64_t>(count);
    if (setup.digest_unpacked) unpackedDigest.Update(bytes, count);
    PollUserBreak();
}

void PackedStream::ShowReadProgress()
{
    if (!setup.show_progress || setup.source == nullptr) return;
    int64_t position = dataStart + packedRead;
    int64_t size = setup.archive_size;
    if (setup.run_total != 0) {
        position += setup.run_processed;
        size = setup.run_total;
    }
    CurrentInterface().SetProgress(static_cast<uint64_t>(position), static_cast<uint64_t>(size));
}
