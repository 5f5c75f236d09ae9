// The volume switch: packed-part check, finding and opening the next volume, identifying it,
// and positioning at what is read next.
#include "extract/VolumeSwitch.h"

#include "extract/OutputGuard.h"

#include <cwchar>

#include "archive/ArchiveReader.h"
#include "archive/VolumeNames.h"
#include "extract/ExtractOptions.h"
#include "extract/OutputGuard.h"
#include "extract/StatusReport.h"
#include "platform/ErrorState.h"
#include "platform/Text.h"
#include "platform/UserInterface.h"

namespace {

constexpr uint32_t ATTRIBUTE_FOLDER_PLAIN = 0x10;
constexpr uint32_t ATTRIBUTE_FILE_PLAIN = 0x20;
// A 1.5 entry whose CRC field holds this value carries no usable checksum of its parts.
constexpr uint32_t NO_PART_CRC = 0xFFFFFFFF;
// Oldest 1.5 algorithm version whose parts carry checksums.
constexpr uint32_t FIRST_VERSION_WITH_PART_CRC = 20;

// The packed bytes of the part that ends here against the part's checksum.
void CheckPackedPart(ArchiveReader& archive, PackedStream& stream, const EntryRecord& record)
{
    bool checked = archive.format == FORMAT_50 ||
                   (record.unpack_version >= FIRST_VERSION_WITH_PART_CRC &&
                    !(record.hash_value.type == CHECKSUM_CRC32 && record.hash_value.crc32 == NO_PART_CRC));
    if (!checked) return;
    if (!stream.PackedPartDigest().Matches(record.hash_value,
                                           record.use_mac ? record.hash_key : nullptr))
        ShowMessage(MK_PACKED_CHECKSUM_ERROR, archive.Name(), record.name);
}

}  // namespace

bool VolumeSwitch::SwitchToNextVolume(PackedStream& stream)
{
    return archive != nullptr && SwitchVolume(*archive, &stream);
}

bool VolumeSwitch::SwitchVolume(ArchiveReader& archive, PackedStream* stream)
{
    uint32_t ledHere = archive.current_type;
    bool entryHeader = ledHere == HEADER_FILE || ledHere == HEADER_SERVICE;
    EntryRecord& record = ledHere == HEADER_SERVICE ? *archive.service : *archive.file;
    bool continued = entryHeader && record.split_after;
    if (stream != nullptr && continued) CheckPackedPart(archive, *stream, record);

    int64_t position = archive.Tell();
    int64_t finished = archive.QuerySize();
    if (runProcessed != nullptr) *runProcessed += finished;

    wchar_t previous[NAME_CAPACITY];
    CopyBounded(previous, archive.Name(), NAME_CAPACITY);
    archive.Close();
    wchar_t name[NAME_CAPACITY];
    CopyBounded(name, previous, NAME_CAPACITY);
    NextVolumeName(name, NAME_CAPACITY, !archive.new_numbering);
    uint32_t mode = options.share_archives ? uint32_t(FILE_MODE_SHARE_WRITE) : 0u;
    bool triedOldNumbering = false;
    for (;;) {
        if (name[0] != 0 && archive.Open(name, mode)) break;
        // The set's size is no longer known: progress counts within the volume.
        if (runTotal != nullptr) *runTotal = 0;
        if (!triedOldNumbering) {
            triedOldNumbering = true;
            wchar_t alternative[NAME_CAPACITY];
            CopyBounded(alternative, previous, NAME_CAPACITY);
            NextVolumeName(alternative, NAME_CAPACITY, true);
            if (alternative[0] != 0 && archive.Open(alternative, mode)) {
                CopyBounded(name, alternative, NAME_CAPACITY);
                break;
            }
        }
        if (options.no_questions || !CurrentInterface().AskNextVolume(name, NAME_CAPACITY)) {
            if (archive.Open(previous, mode)) archive.Seek(position, FILE_FROM_BEGIN);
            return false;
        }
    }
    if (guard != nullptr) guard->ProtectArchive(archive);
    if (command != L'T' && command != L'I') CurrentInterface().ShowArchiveLine(archive.Name());
    // A file that is not an archive ends the run here.
    bool identified = archive.IdentifyArchive(true);
    ReportFindings(archive);
    if (!identified) {
        if (!archive.FatalError()) ReportStatus(EngineStatus::NOT_AN_ARCHIVE, archive.Name());
        EndRun(ZOF_EXIT_FATAL);
    }

    size_t size = continued ? archive.SearchHeader(ledHere) : archive.ReadNextHeader();
    bool found = size != 0 && (!continued || archive.current_type == ledHere);
    if (size != 0 && archive.current_type == HEADER_FILE) {
        EntryRecord& file = *archive.file;
        if (file.host_class != HOST_WINDOWS)
            file.attributes = file.directory ? ATTRIBUTE_FOLDER_PLAIN : ATTRIBUTE_FILE_PLAIN;
        archive.Seek(archive.next_header_pos - file.packed_size, FILE_FROM_BEGIN);
    }
    if (volumeSize != nullptr) *volumeSize = archive.QuerySize();
    if (stream != nullptr) {
        bool entryFound = found && (archive.current_type == HEADER_FILE ||
                                    archive.current_type == HEADER_SERVICE);
        if (ledHere == HEADER_END || !entryFound) {
            // Nothing continues here (an end header led here, or the continuation is not in
            // this volume): the entry ends, and its record still says it goes on, so its
            // checksum test fails.
            stream->Continue(0, false);
        } else {
            EntryRecord& next = archive.current_type == HEADER_SERVICE ? *archive.service : *archive.file;
            stream->Continue(next.packed_size, next.split_after);
        }
        stream->SetProgressBase(archive.QuerySize(), runProcessed != nullptr ? *runProcessed : 0,
                                runTotal != nullptr ? *runTotal : 0);
    }
    return true;
}
