// The extraction controller: walks the archives of the options, reads their headers one at a
// time, selects entries, builds their output paths, moves their data through the PackedStream
// (stored copy or decoder), checks checksums and finishes the output (times, attributes). The
// run's outcome is carried by the error state; the UserInterface is told and asked everything.
#pragma once
#include <cstdint>
#include <memory>

#include "archive/HeaderRecords.h"
#include "decode/PackedStream.h"
#include "extract/LinkTargets.h"
#include "extract/VolumeSwitch.h"
#include "platform/TimeValue.h"

class ArchiveReader;
class Decoder;
class DiskFile;
struct ExtractOptions;

class Extractor {
public:
    explicit Extractor(ExtractOptions& options);
    ~Extractor();

    void Run();
    void ExtractOneArchive(const wchar_t* archiveName);
    // False ends the current archive.
    bool ExtractEntry(ArchiveReader& archive, size_t headerSize);

    TimeValue start_time;
    ExtractOptions& options;
    PackedStream stream;
    std::unique_ptr<Decoder> decoder;
    uint32_t files_done = 0;
    uint32_t selected_count = 0;
    bool password_preset = false;
    bool last_file_created = false;
    wchar_t output_path[NAME_CAPACITY] = {};
    wchar_t archive_name[NAME_CAPACITY] = {};
    bool masks_exact = true;
    bool prev_solid_ok = false;
    bool password_cancelled = false;
    // Sizes of all archives of the run and of those already finished, for progress over the
    // whole run; the stream gets them again after each per-entry reset.
    int64_t set_total = 0;
    int64_t set_processed = 0;
    // Continues entries and archives into their next volumes.
    VolumeSwitch volumes;
    // Symbolic links made in this run: targets may lead through them, but not climb behind them.
    CreatedLinks created_links;

private:
    enum KeyResult { KEY_READY, KEY_WRONG_PRESET, KEY_UNUSABLE };

    bool ExtractFileEntry(ArchiveReader& archive);
    // Creates the link, hard link or copy of an entry (redirection types 1 to 5; others are
    // reported as unsupported). `checksumTest` is cleared when the entry's checksum means
    // nothing for what was done.
    bool MakeLinkEntry(ArchiveReader& archive, EntryRecord& entry, DiskFile& output,
                       bool realOutput, bool* checksumTest);
    // Sets up the stream's cipher for an encrypted entry: asks for the password when none is
    // set (a cancel ends the run with ZOF_EXIT_CANCEL), checks it against the entry's check
    // value, and asks again after a typed password fails.
    KeyResult PrepareDecryption(ArchiveReader& archive, EntryRecord& entry, const wchar_t* name);
};
