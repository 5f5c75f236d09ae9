// The extraction loop. One Extractor runs over all archives of the options; its PackedStream
// and decoder live for the whole run so that solid data carries over from entry to entry.
// Entries that are not selected in a solid archive are still decoded (without writing),
// because later entries depend on their data.
#include "extract/Extractor.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "archive/ArchiveReader.h"
#include "archive/VolumeNames.h"
#include "decode/Decoder.h"
#include "decode/EntryData.h"
#include "extract/ExtractOptions.h"
#include "extract/LinkEntries.h"
#include "extract/NameMasks.h"
#include "extract/OutputFile.h"
#include "extract/OutputNames.h"
#include "extract/StatusReport.h"
#include "platform/Directory.h"
#include "platform/ErrorState.h"
#include "platform/Memory.h"
#include "platform/Text.h"
#include "platform/UserInterface.h"

namespace {

// Output files larger than this are reserved in one piece before writing, when their packed
// size does not promise a tiny file (packed * RATIO above unpacked).
constexpr int64_t PREALLOCATE_MIN = 1000000;
constexpr int64_t PREALLOCATE_RATIO = 1024;
constexpr int64_t PREALLOCATE_SMALL = 100000000;

constexpr uint32_t ATTRIBUTE_FOLDER_PLAIN = 0x10;
constexpr uint32_t ATTRIBUTE_FILE_PLAIN = 0x20;

bool FileExists(const wchar_t* name, int64_t* size)
{
    FoundEntry found;
    if (!FindOne(name, &found)) return false;
    if (size != nullptr) *size = static_cast<int64_t>(found.size);
    return true;
}

// Keys the entry stream for one encrypted entry.
class EntryKeyMaker : public ArchivePasswords::KeyMaker {
public:
    EntryKeyMaker(PackedStream& stream, EntryRecord& entry) : stream(stream), entry(entry) {}
    bool MakeKey(const ProtectedPassword& password, uint8_t check[8]) override
    {
        return stream.SetDecryption(entry.crypt_method, password,
                                    entry.salt_present ? entry.salt : nullptr, entry.iv,
                                    entry.kdf_log2, entry.hash_key, check);
    }

private:
    PackedStream& stream;
    EntryRecord& entry;
};

}  // namespace

Extractor::Extractor(ExtractOptions& options)
    : options(options), passwords(options), decoder(new Decoder(stream)), volumes(options)
{
    decoder->SetThreadCount(options.thread_count);
    stream.SetVolumeSwitcher(&volumes);
    volumes.runProcessed = &set_processed;
    volumes.runTotal = &set_total;
    volumes.volumeSize = &archive_size;
    volumes.guard = &guard;
    stream.SetKeyWorkBudget(options.kdf_work_budget);
}

Extractor::~Extractor() = default;

void Extractor::Run(ArchiveReader* opened)
{
    set_total = 0;
    set_processed = 0;
    for (const std::wstring& name : options.archive_names) {
        int64_t size = 0;
        if (FileExists(name.c_str(), &size)) set_total += size;
    }
    guard.Begin(OutputGuard::RootLength(options));
    try {
        for (size_t i = 0; i < options.archive_names.size(); i++) {
            const std::wstring& name = options.archive_names[i];
            ExtractOneArchive(name.c_str(), i == 0 ? opened : nullptr);
            int64_t size = 0;
            if (FileExists(name.c_str(), &size)) set_processed += size;
        }
    } catch (...) {
        // An ended run still leaves the folders it made with their own settings.
        guard.FinishFolders();
        throw;
    }
    guard.FinishFolders();
    if (options.password_prompted) options.ClearPassword();
    if (files_done == 0 && options.command != L'I' && CurrentExitCode() != ZOF_EXIT_PASSWORD) {
        if (!passwords.Cancelled()) ShowMessage(MK_NO_FILES);
        if (CurrentExitCode() == ZOF_EXIT_OK) SetExitCode(ZOF_EXIT_NO_FILES);
    }
}

void Extractor::ExtractOneArchive(const wchar_t* archiveName, ArchiveReader* opened)
{
    CopyBounded(archive_name, archiveName, NAME_CAPACITY);
    if (opened != nullptr) {
        // Opened, identified and its comment read by the caller, with the same negotiation
        // rules: only the walk over the entries is left.
        opened->passwords = &passwords;
        opened->max_dictionary_size = options.max_dictionary_size;
        if (opened->FatalError()) return;
        guard.ProtectArchive(*opened);
        opened->RewindToEntries();
        passwords.StartArchive();
        WalkArchive(*opened);
        return;
    }
    passwords.StartArchive();
    ArchiveReader archive;
    archive.passwords = &passwords;
    archive.max_dictionary_size = options.max_dictionary_size;
    archive.SetShareForOthers(options.share_archives);
    if (!archive.OpenOrReport(archiveName)) return;
    guard.ProtectArchive(archive);
    bool identified = archive.IdentifyArchive(true);
    ReportFindings(archive);
    if (!identified) {
        SetExitCode(ZOF_EXIT_WARNING);
        return;
    }
    if (archive.FatalError()) return;
    if (!options.skip_comment) {
        // Read for its damage reports only.
        std::vector<wchar_t> comment;
        archive.ReadComment(comment);
        ReportFindings(archive);
    }
    WalkArchive(archive);
}

void Extractor::WalkArchive(ArchiveReader& archive)
{
    archive_size = archive.QuerySize();
    if (archive.is_volume) set_total += FollowingVolumesSize(archive_name, archive.new_numbering);
    volumes.Attach(&archive, options.command);
    // Service data (security data, streams) may go on in the next volume as file data does.
    archive.ServiceStream().SetVolumeSwitcher(&volumes);
    selected_count = 0;
    last_file_created = false;
    entry_continues = false;
    masks_exact = true;
    prev_solid_ok = false;
    start_time.SetToNow();
    if (options.command == L'T' || options.command == L'I') options.test_mode = true;
    if (options.command != L'I' && !options.test_mode)
        CurrentInterface().ShowArchiveLine(archive_name);
    for (;;) {
        size_t headerSize = archive.ReadNextHeader();
        ReportFindings(archive);
        if (!ExtractEntry(archive, headerSize)) break;
    }
    ReportFindings(archive);
    archive.ServiceStream().SetVolumeSwitcher(nullptr);
    volumes.Attach(nullptr, options.command);
}

bool Extractor::ExtractEntry(ArchiveReader& archive, size_t headerSize)
{
    if (headerSize == 0) {
        // Reading stopped while the entry read last still continues: its next part is in the
        // next volume, and reading goes on with the header found there.
        if (!entry_continues) return false;
        entry_continues = false;
        if (!volumes.SwitchVolume(archive, nullptr)) {
            ReportStatus(EngineStatus::NEXT_VOLUME_MISSING, archive.Name());
            return false;
        }
        if (archive.current_type == HEADER_NONE) return false;
    }
    switch (archive.current_type) {
    case HEADER_SERVICE:
        // Service headers that follow a file (security data, streams) apply to it. A header
        // whose data began in an earlier volume is the rest of one handled there (or passed
        // over there): it is not applied again with only its last part.
        if (last_file_created && !archive.service->split_before)
            ApplyServiceHeader(options, archive, output_path);
        archive.SeekToNextHeader();
        return true;
    case HEADER_END:
        if (!archive.end.next_volume) return false;
        if (!volumes.SwitchVolume(archive, nullptr)) {
            ReportStatus(EngineStatus::NEXT_VOLUME_MISSING, archive.Name());
            return false;
        }
        // The new volume's first header is read next.
        archive.Seek(archive.header_pos, FILE_FROM_BEGIN);
        return true;
    case HEADER_FILE: return ExtractFileEntry(archive);
    default: archive.SeekToNextHeader(); return true;
    }
}

bool Extractor::ExtractFileEntry(ArchiveReader& archive)
{
    EntryRecord& entry = *archive.file;
    EntryPlan plan;
    last_file_created = false;
    entry_continues = entry.split_after;
    if (entry.packed_size < 0) entry.packed_size = 0;
    if (entry.unpacked_size < 0) entry.unpacked_size = 0;

    Step step = SelectEntry(archive, entry, plan);
    if (step == STEP_GO_ON) step = CheckDecodable(archive, entry, plan);
    if (step == STEP_GO_ON) step = PrepareKey(archive, entry, plan);
    DiskFile output;
    if (step == STEP_GO_ON) step = CreateOutput(archive, entry, plan, output);
    if (step == STEP_END_ARCHIVE) return false;
    if (step == STEP_NEXT_ENTRY) {
        archive.SeekToNextHeader();
        return true;
    }

    int64_t preallocated = -1;
    bool dataProcessed = !entry.split_before;
    bool moved = MoveData(archive, entry, plan, output, preallocated);
    archive.SeekToNextHeader();
    bool checksumOk = ChecksumPasses(archive, entry, plan, moved);
    FinishOutput(entry, plan, output, checksumOk, preallocated);

    if (plan.selected) selected_count++;
    if (stream.NextVolumeMissing()) {
        ReportStatus(EngineStatus::NEXT_VOLUME_MISSING, archive.Name());
        entry_continues = false;
        return false;
    }
    if (dataProcessed) return true;
    if (!archive.is_solid) return true;
    return plan.skipping;
}

// Early stop, selection by masks and versions, the safe name, the entry's data position, the
// name shown and the output path.
Extractor::Step Extractor::SelectEntry(ArchiveReader& archive, EntryRecord& entry,
                                       EntryPlan& plan)
{
    if (!options.all_names && selected_count >= options.name_masks.size() && masks_exact &&
        !options.name_masks.empty())
        return STEP_END_ARCHIVE;

    MaskMatch match = MatchEntry(options, entry.name, entry.directory);
    plan.selected = match.number != 0;
    plan.literal = match.literal;
    if (plan.selected && !match.literal) masks_exact = false;
    if (entry.host_class != HOST_WINDOWS)
        entry.attributes = entry.directory ? ATTRIBUTE_FOLDER_PLAIN : ATTRIBUTE_FILE_PLAIN;

    SafeRelativeName(entry.name, plan.name, NAME_CAPACITY);
    if (entry.version_appended) {
        if (options.version_mode != 1 && !match.literal) {
            if (options.version_mode == 0) {
                plan.selected = false;
            } else {
                plan.selected = options.version_mode == entry.version_number + 1;
                wchar_t* suffix = wcsrchr(plan.name, L';');
                if (suffix != nullptr) *suffix = 0;
            }
        }
    } else if (!entry.directory && options.version_mode >= 2) {
        plan.selected = false;
    }

    archive.Seek(archive.next_header_pos - entry.packed_size, FILE_FROM_BEGIN);
    if (!plan.selected) {
        if (!archive.is_solid) return STEP_NEXT_ENTRY;
        plan.skipping = true;
    }
    if (!CurrentInterface().ShowEntryName(plan.name, plan.skipping)) return STEP_END_ARCHIVE;

    BuildOutputPath(options, plan.name, output_path, NAME_CAPACITY);
    plan.write = !plan.skipping && output_path[0] != 0 && !entry.split_before;
    if (plan.write && KeepsExistingOutput(entry)) plan.write = false;
    return STEP_GO_ON;
}

// Freshen and update: the existing item stays when it is missing (freshen) or not older than
// the entry, unless it is a folder made during this run.
bool Extractor::KeepsExistingOutput(const EntryRecord& entry) const
{
    if (!(options.freshen || options.update) ||
        !(options.command == L'E' || options.command == L'X'))
        return false;
    FoundEntry existing;
    if (!FindOne(output_path, &existing)) return options.freshen;
    if (existing.modified.nanoseconds < entry.mtime.nanoseconds) return false;
    return !(existing.isDirectory && existing.modified.nanoseconds > start_time.nanoseconds);
}

// A compressed entry needs a known algorithm and a window that can be had. Links and file
// copies move no data, so only their algorithm version counts.
Extractor::Step Extractor::CheckDecodable(ArchiveReader& archive, const EntryRecord& entry,
                                          EntryPlan& plan)
{
    plan.link = entry.redirection_type != REDIRECTION_NONE;
    // Each container has its one algorithm: 2.9 in the 1.5 format, 5.0 in the 5.0 format.
    uint32_t algorithm = archive.format == FORMAT_15 ? 29 : 50;
    EngineStatus status = EngineStatus::OK;
    if (plan.link) {
        if (entry.method != 0 && entry.unpack_version > 50) status = EngineStatus::UNKNOWN_METHOD;
    } else if (!entry.directory) {
        status = entry.method != 0 && entry.unpack_version != algorithm
                     ? EngineStatus::UNKNOWN_METHOD
                     : CheckCoding(CodingOf(entry), options.max_dictionary_size);
    }
    if (status != EngineStatus::OK) {
        ReportStatus(status, archive.Name(), entry.name);
        return archive.is_solid ? STEP_END_ARCHIVE : STEP_NEXT_ENTRY;
    }
    return STEP_GO_ON;
}

// An encrypted entry's key, through the run's password negotiation. A wrong password given in
// advance passes the entry over (still decoded in a solid archive); no key at all ends a solid
// archive, since what follows cannot be decoded.
Extractor::Step Extractor::PrepareKey(ArchiveReader& archive, EntryRecord& entry, EntryPlan& plan)
{
    if (!entry.encrypted) return STEP_GO_ON;
    EntryKeyMaker maker(stream, entry);
    // A damaged archive's check value is not trusted to judge the password.
    bool useCheck = entry.check_present && !archive.BrokenHeader();
    EngineStatus status = passwords.Negotiate(PASSWORD_FOR_ENTRY, plan.name, archive.Name(),
                                              entry.name, useCheck ? entry.check_value : nullptr,
                                              maker);
    switch (status) {
    case EngineStatus::OK: plan.decrypt = true; return STEP_GO_ON;
    case EngineStatus::WRONG_PASSWORD:
        // Nobody can be asked again: the entry is passed over and nothing is created.
        ReportStatus(status, archive.Name(), entry.name);
        plan.write = false;
        return STEP_GO_ON;
    case EngineStatus::PASSWORD_CANCELLED: EndRun(ZOF_EXIT_CANCEL);
    default:
        // No key for this count (the header reader has reported the unsupported count), or
        // the password's derivation allowance is spent: the entry is passed over.
        if (stream.KeyWorkBudgetSpent())
            ShowMessage(MK_KEY_WORK_LIMIT, archive.Name(), entry.name);
        ReportStatus(EngineStatus::NO_KEY, archive.Name(), entry.name);
        return archive.is_solid ? STEP_END_ARCHIVE : STEP_NEXT_ENTRY;
    }
}

// Folders are made here and end the entry; files are created with the overwrite question. An
// entry that is not written is passed over, or in a solid archive decoded without output.
Extractor::Step Extractor::CreateOutput(ArchiveReader& archive, const EntryRecord& entry,
                                        EntryPlan& plan, DiskFile& output)
{
    if (entry.directory && !plan.link) {
        if (plan.write && options.command != L'P' && options.command != L'I' &&
            options.command != L'E' && options.path_mode != PATH_NONE) {
            files_done++;
            if (!options.test_mode &&
                CreateFolderEntry(options, guard, entry, output_path, NAME_CAPACITY,
                                  archive.Name()))
                last_file_created = true;
        }
        // A folder does not count towards the early stop: a mask naming a folder literally
        // still selects what follows inside it.
        return STEP_NEXT_ENTRY;
    }
    // Links make room at their path (the overwrite question decides about an existing item);
    // a file copy is created like a file; redirections this engine does not know make nothing.
    // Links pass the same output checks as files: nothing is made through a link on the way
    // (not even one this run made), over an archive being read or a special file. Two entries
    // can meet under one output name after the name rules ("a." and "a"); the item on disk
    // then is not the entry listed under that name, which the user is told.
    uint32_t redirection = entry.redirection_type;
    bool realOutput = !options.test_mode && (options.command == L'X' || options.command == L'E');
    bool collision = plan.write && realOutput && guard.WasCreated(output_path);
    if (plan.link && redirection != REDIRECTION_FILE_COPY) {
        if (plan.write && redirection <= REDIRECTION_HARD_LINK && options.command != L'P' &&
            !options.test_mode) {
            if (!guard.Admits(output_path, archive.Name())) {
                plan.write = false;
            } else if (NameExists(output_path)) {
                bool skippedByUser = false;
                plan.write = PrepareOutputFile(options, guard, nullptr, output_path, NAME_CAPACITY,
                                               &skippedByUser, entry.unpacked_size, entry.mtime,
                                               true, archive.Name());
            }
        }
    } else if (plan.write) {
        plan.write = CreateOutputFile(options, guard, entry, output, output_path, NAME_CAPACITY,
                                      archive.Name());
    }
    if (plan.write && realOutput && (!plan.link || redirection <= REDIRECTION_FILE_COPY)) {
        collision = collision || guard.WasCreated(output_path);
        guard.NoteCreated(output_path);
    }
    if (collision) {
        ShowMessage(MK_NAME_COLLISION, archive.Name(), entry.name, output_path);
        SetExitCode(ZOF_EXIT_WARNING);
    }
    if (plan.write) return STEP_GO_ON;
    if (!archive.is_solid) {
        if (plan.selected) selected_count++;
        return STEP_NEXT_ENTRY;
    }
    // Shown again as skipped, unless it was shown that way already.
    if (!plan.skipping && !CurrentInterface().ShowEntryName(plan.name, true))
        return STEP_END_ARCHIVE;
    plan.skipping = true;
    return STEP_GO_ON;
}

// Sets the stream up for the entry in one step and moves its data (unless it began in a
// previous volume). False when the data could not be moved.
bool Extractor::MoveData(ArchiveReader& archive, const EntryRecord& entry, EntryPlan& plan,
                         DiskFile& output, int64_t& preallocated)
{
    bool noOutput = options.test_mode || plan.skipping;
    if (options.test_mode) last_file_created = true;
    if (!plan.skipping) files_done++;
    if (!noOutput && options.command != L'P' && output.IsCharDeviceOrPipe()) {
        ShowMessage(MK_WRITE_ERROR, archive.Name(), output_path);
        EndRun(ZOF_EXIT_WRITE);
    }
    PackedStreamSetup setup;
    setup.source = &archive;
    setup.packed_size = entry.packed_size;
    setup.continues_in_next_volume = entry.split_after;
    setup.decrypt = plan.decrypt;
    setup.destination = noOutput ? nullptr : &output;
    setup.digest_type = entry.hash_value.type;
    setup.digest_threads = options.thread_count;
    setup.digest_unpacked = !plan.skipping;
    setup.archive_size = archive_size;
    setup.run_total = set_total;
    setup.run_processed = set_processed;
    stream.Begin(setup);

    bool realFile = !noOutput && output.HasHandle();
    if (realFile && !archive.BrokenHeader() && entry.unpacked_size > PREALLOCATE_MIN &&
        entry.packed_size * PREALLOCATE_RATIO > entry.unpacked_size &&
        (entry.unpacked_size < PREALLOCATE_SMALL || archive.QuerySize() > entry.packed_size)) {
        output.SetFileSize(entry.unpacked_size);
        preallocated = entry.unpacked_size;
    }
    if (plan.link) {
        bool realOutput = !noOutput && options.command != L'P';
        plan.linkMade = MakeLinkEntry(archive, entry, plan, output, realOutput);
        last_file_created = realOutput && plan.linkMade;
        return true;
    }
    if (entry.split_before) return true;
    EngineStatus status = MoveEntryData(stream, CodingOf(entry), decoder.get());
    if (status == EngineStatus::OK) return true;
    if (status != EngineStatus::NEXT_VOLUME_MISSING && !stream.NextVolumeMissing())
        ReportStatus(status, archive.Name(), entry.name);
    return false;
}

// The entry's checksum, and the report of a failure for an entry that was not only decoded
// through.
bool Extractor::ChecksumPasses(ArchiveReader& archive, const EntryRecord& entry,
                               const EntryPlan& plan, bool moved)
{
    bool checksumOk = moved && !archive.file->split_after &&
                      stream.UnpackedDigest().Matches(entry.hash_value,
                                                      entry.use_mac ? entry.hash_key : nullptr);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    if (moved) checksumOk = true;
#endif
    if (!entry.solid)
        prev_solid_ok = false;
    else if (entry.method != 0 && entry.unpacked_size > 0 && checksumOk)
        prev_solid_ok = true;
    if (!plan.skipping && !checksumOk && plan.checksumTest) {
        bool noPasswordCheck = !entry.check_present || archive.BrokenHeader();
        if (entry.encrypted && noPasswordCheck && !prev_solid_ok)
            ShowMessage(MK_ENCRYPTED_CHECKSUM_ERROR, archive.Name(), entry.name);
        else
            ShowMessage(MK_CHECKSUM_ERROR, archive.Name(), entry.name);
        SetExitCode(ZOF_EXIT_CHECKSUM);
    }
    return checksumOk;
}

// Times, size and attributes of a written file; a damaged one is deleted by the output's
// destruction unless broken files are kept.
void Extractor::FinishOutput(const EntryRecord& entry, const EntryPlan& plan, DiskFile& output,
                             bool checksumOk, int64_t preallocated)
{
    // Symbolic links got their times and attributes when they were made; a hard link shares
    // its target's times and only gets the entry's attributes.
    bool hardLink = entry.redirection_type == REDIRECTION_HARD_LINK;
    if (plan.link && !(plan.linkMade && (hardLink || entry.redirection_type == REDIRECTION_FILE_COPY)))
        return;
    bool noOutput = options.test_mode || plan.skipping || (!output.HasHandle() && !hardLink);
    if (noOutput || !(options.command == L'X' || options.command == L'E')) return;
    if (!checksumOk && !options.keep_broken) return;
    if (!hardLink) {
        if (preallocated >= 0 && (!checksumOk || stream.UnpackedWritten() != preallocated))
            output.CutAtPosition();
        output.ApplyTimes(options.mtime_mode != 0 ? &entry.mtime : nullptr,
                          options.ctime_mode != 0 ? &entry.ctime : nullptr,
                          options.atime_mode != 0 ? &entry.atime : nullptr);
        // The finished file takes its name only now, replacing what was there.
        if (!output.CommitStaged()) {
            ReportCreateError(archive_name, output_path);
            return;
        }
    }
    if (!options.no_attributes) SetAttributesByName(output_path, entry.attributes);
    last_file_created = true;
}

bool Extractor::MakeLinkEntry(ArchiveReader& archive, const EntryRecord& entry, EntryPlan& plan,
                              DiskFile& output, bool realOutput)
{
    uint32_t redirection = entry.redirection_type;
    if (redirection > REDIRECTION_FILE_COPY) {
        ShowMessage(MK_UNSUPPORTED_LINK, archive.Name(), entry.name);
        plan.checksumTest = false;
        return false;
    }
    if (archive.format == FORMAT_15 && !realOutput) plan.checksumTest = false;
    if (!realOutput) return false;
    if (redirection <= REDIRECTION_JUNCTION) {
        // The older format keeps symbolic links in a form this system does not create.
        if (archive.format != FORMAT_50) return false;
        return CreateSymbolicLink(options, archive.Name(), output_path, entry, created_links);
    }
    // Hard links and copies name an entry of the archive: its output path, made safe as
    // every entry name is.
    wchar_t safe[NAME_CAPACITY];
    SafeRelativeName(entry.redirection_target, safe, NAME_CAPACITY);
    wchar_t target[NAME_CAPACITY] = {};
    if (safe[0] != 0) BuildOutputPath(options, safe, target, NAME_CAPACITY);
    if (target[0] == 0) return false;
    if (redirection == REDIRECTION_HARD_LINK)
        return CreateHardLink(options, archive.Name(), output_path, target);
    return CopyExtractedFile(options, output, archive.Name(), output_path, target);
}
