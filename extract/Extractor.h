// The extraction controller: walks the archives of the options, reads their headers one at a
// time, selects entries, builds their output paths, moves their data through the PackedStream
// (stored copy or decoder), checks checksums and finishes the output (times, attributes). The
// archive and decoder layers return statuses; this layer reports them (ReportStatus). The run's
// outcome is carried by the error state; the UserInterface is told and asked everything.
#pragma once
#include <cstdint>
#include <memory>

#include "archive/HeaderRecords.h"
#include "decode/PackedStream.h"
#include "extract/LinkTargets.h"
#include "extract/OutputGuard.h"
#include "extract/PasswordNegotiation.h"
#include "extract/VolumeSwitch.h"
#include "platform/DiskFile.h"
#include "platform/TimeValue.h"

class ArchiveReader;
class Decoder;
struct ExtractOptions;

class Extractor {
public:
    explicit Extractor(ExtractOptions& options);
    ~Extractor();

    // Every archive of the options in turn. With `opened`, the first archive is that reader,
    // already opened and identified by the caller, and is not opened again.
    void Run(ArchiveReader* opened = nullptr);
    // The decoder the run's entries went through (tests look at how it decoded).
    const Decoder* EntryDecoder() const { return decoder.get(); }

private:
    // What the walk has decided about one file entry.
    struct EntryPlan {
        wchar_t name[NAME_CAPACITY];  // the entry's safe relative name
        bool selected = false;
        bool literal = false;   // the selecting mask names the entry exactly
        bool skipping = false;  // decoded only, because later solid entries need its data
        bool write = false;     // an output item is to be made
        bool decrypt = false;   // the stream holds this entry's key
        bool link = false;      // a link or file copy: no data moves
        bool linkMade = false;  // the link or copy was made
        bool checksumTest = true;  // a failed checksum is reported
    };
    enum Step { STEP_GO_ON, STEP_NEXT_ENTRY, STEP_END_ARCHIVE };

    void ExtractOneArchive(const wchar_t* archiveName, ArchiveReader* opened);
    void WalkArchive(ArchiveReader& archive);
    // False ends the current archive.
    bool ExtractEntry(ArchiveReader& archive, size_t headerSize);
    bool ExtractFileEntry(ArchiveReader& archive);

    // The steps of one file entry, in order.
    Step SelectEntry(ArchiveReader& archive, EntryRecord& entry, EntryPlan& plan);
    bool KeepsExistingOutput(const EntryRecord& entry) const;
    Step CheckDecodable(ArchiveReader& archive, const EntryRecord& entry, EntryPlan& plan);
    Step PrepareKey(ArchiveReader& archive, EntryRecord& entry, EntryPlan& plan);
    Step CreateOutput(ArchiveReader& archive, const EntryRecord& entry, EntryPlan& plan,
                      DiskFile& output);
    bool MoveData(ArchiveReader& archive, const EntryRecord& entry, EntryPlan& plan,
                  DiskFile& output, int64_t& preallocated);
    // Makes the link, hard link or copy of a link entry (redirection types 1 to 5; others are
    // reported as unsupported and clear the checksum test).
    bool MakeLinkEntry(ArchiveReader& archive, const EntryRecord& entry, EntryPlan& plan,
                       DiskFile& output, bool realOutput);
    bool ChecksumPasses(ArchiveReader& archive, const EntryRecord& entry, const EntryPlan& plan,
                        bool moved);
    void FinishOutput(const EntryRecord& entry, const EntryPlan& plan, DiskFile& output,
                      bool checksumOk, int64_t preallocated);

    TimeValue start_time;
    ExtractOptions& options;
    PasswordNegotiation passwords;
    PackedStream stream;
    std::unique_ptr<Decoder> decoder;
    uint32_t files_done = 0;
    uint32_t selected_count = 0;
    bool last_file_created = false;
    bool entry_continues = false;  // the file entry read last goes on in the next volume
    wchar_t output_path[NAME_CAPACITY] = {};
    wchar_t archive_name[NAME_CAPACITY] = {};
    bool masks_exact = true;
    bool prev_solid_ok = false;
    // Sizes of this archive, of all archives of the run and of those already finished, for
    // progress over the whole run.
    int64_t archive_size = 0;
    int64_t set_total = 0;
    int64_t set_processed = 0;
    // Run-wide output checks (links, archives, special files, collisions, folder settings).
    OutputGuard guard;
    // Continues entries and archives into their next volumes.
    VolumeSwitch volumes;
    // Symbolic links made in this run: targets may lead through them, but not climb behind them.
    CreatedLinks created_links;
};
