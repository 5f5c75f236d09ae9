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
#include "crypto/PasswordRequest.h"
#include "decode/Decoder.h"
#include "decode/EntryData.h"
#include "extract/ExtractOptions.h"
#include "extract/LinkEntries.h"
#include "extract/NameMasks.h"
#include "extract/OutputFile.h"
#include "extract/OutputNames.h"
#include "platform/Directory.h"
#include "platform/DiskFile.h"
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

}  // namespace

Extractor::Extractor(ExtractOptions& options)
    : options(options), decoder(new Decoder(stream)), volumes(options)
{
    decoder->SetThreadCount(options.thread_count);
    stream.volumeSwitcher = &volumes;
    volumes.runProcessed = &set_processed;
    volumes.runTotal = &set_total;
}

Extractor::~Extractor() = default;

void Extractor::Run()
{
    password_cancelled = false;
    stream.commandCode = options.command;
    set_total = 0;
    set_processed = 0;
    for (const std::wstring& name : options.archive_names) {
        int64_t size = 0;
        if (FileExists(name.c_str(), &size)) set_total += size;
    }
    for (const std::wstring& name : options.archive_names) {
        if (options.password_prompted) options.ClearPassword();
        ExtractOneArchive(name.c_str());
        int64_t size = 0;
        if (FileExists(name.c_str(), &size)) set_processed += size;
    }
    if (options.password_prompted) options.ClearPassword();
    if (files_done == 0 && options.command != L'I' && CurrentExitCode() != ZOF_EXIT_PASSWORD) {
        if (!password_cancelled) ShowMessage(MK_NO_FILES);
        if (CurrentExitCode() == ZOF_EXIT_OK) SetExitCode(ZOF_EXIT_NO_FILES);
    }
}

void Extractor::ExtractOneArchive(const wchar_t* archiveName)
{
    ArchiveReader archive(&options);
    CopyBounded(archive_name, archiveName, NAME_CAPACITY);
    archive.SetShareForOthers(options.share_archives);
    if (!archive.OpenOrReport(archiveName)) return;
    if (!archive.IdentifyArchive(true)) {
        SetExitCode(ZOF_EXIT_WARNING);
        return;
    }
    if (archive.fatal_error) return;
    if (archive.is_volume) set_total += FollowingVolumesSize(archiveName, archive.new_numbering);
    stream.archiveSize = archive.QuerySize();
    selected_count = 0;
    // A password typed while the archive was identified (its headers are encrypted) was not
    // given in advance, even though it is set by now.
    password_preset = options.password_set && !options.password_prompted;
    stream.continuesInNextVolume = false;
    last_file_created = false;
    masks_exact = true;
    prev_solid_ok = false;
    start_time.SetToNow();
    if (options.command == L'T' || options.command == L'I') options.test_mode = true;
    if (options.command != L'I' && !options.test_mode)
        CurrentInterface().ShowArchiveLine(archiveName);
    if (!options.skip_comment) {
        std::vector<wchar_t> comment;
        archive.ReadComment(comment);
    }
    while (ExtractEntry(archive, archive.ReadNextHeader())) {
    }
}

bool Extractor::ExtractEntry(ArchiveReader& archive, size_t headerSize)
{
    if (headerSize == 0) {
        // Reading stopped while an entry still continues: its next part is in the next volume.
        if (!stream.continuesInNextVolume) return false;
        if (!volumes.SwitchVolume(archive, &stream, options.command)) {
            SetExitCode(ZOF_EXIT_WARNING);
            return false;
        }
        if (archive.current_type == HEADER_NONE) return false;
    }
    switch (archive.current_type) {
    case HEADER_SERVICE:
        // Service headers that follow a file (security data, streams) apply to it.
        if (last_file_created) ApplyServiceHeader(options, archive, output_path);
        archive.SeekToNextHeader();
        return true;
    case HEADER_END:
        if (!archive.end.next_volume) return false;
        if (!volumes.SwitchVolume(archive, &stream, options.command)) {
            SetExitCode(ZOF_EXIT_WARNING);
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
    last_file_created = false;
    if (entry.packed_size < 0) entry.packed_size = 0;
    if (entry.unpacked_size < 0) entry.unpacked_size = 0;

    if (!options.all_names && selected_count >= options.name_masks.size() && masks_exact &&
        !options.name_masks.empty())
        return false;

    MaskMatch match = MatchEntry(options, entry.name, entry.directory);
    bool selected = match.number != 0;
    if (selected && !match.literal) masks_exact = false;
    if (entry.host_class != HOST_WINDOWS)
        entry.attributes = entry.directory ? ATTRIBUTE_FOLDER_PLAIN : ATTRIBUTE_FILE_PLAIN;

    wchar_t name[NAME_CAPACITY];
    SafeRelativeName(entry.name, name, NAME_CAPACITY);
    if (entry.version_appended) {
        if (options.version_mode != 1 && !match.literal) {
            if (options.version_mode == 0) {
                selected = false;
            } else {
                selected = options.version_mode == entry.version_number + 1;
                wchar_t* suffix = wcsrchr(name, L';');
                if (suffix != nullptr) *suffix = 0;
            }
        }
    } else if (!entry.directory && options.version_mode >= 2) {
        selected = false;
    }

    stream.continuesInNextVolume = entry.split_after;
    stream.nextVolumeMissing = false;
    archive.Seek(archive.next_header_pos - entry.packed_size, FILE_FROM_BEGIN);

    bool solid = archive.is_solid;
    bool skipping = false;
    bool dataProcessed = false;
    if (!selected) {
        if (!solid) {
            archive.SeekToNextHeader();
            return true;
        }
        skipping = true;
    }
    if (!CurrentInterface().ShowEntryName(name, skipping)) return false;

    BuildOutputPath(options, name, output_path, NAME_CAPACITY);
    bool write = !skipping && output_path[0] != 0 && !entry.split_before;

    if ((options.freshen || options.update) &&
        (options.command == L'E' || options.command == L'X')) {
        FoundEntry existing;
        if (!FindOne(output_path, &existing)) {
            if (options.freshen) write = false;
        } else if (existing.modified.nanoseconds >= entry.mtime.nanoseconds) {
            bool folderMadeThisRun =
                existing.isDirectory && existing.modified.nanoseconds > start_time.nanoseconds;
            if (!folderMadeThisRun) write = false;
        }
    }

    // A compressed entry needs a known algorithm and a dictionary size that fits 32 bits (the
    // largest exponent overflows to 0, which no window can serve).
    // Links and copies move no data, so only the algorithm version counts for them.
    uint32_t redirection = entry.redirection_type;
    bool linkEntry = redirection != REDIRECTION_NONE;
    bool decodable = entry.method == 0 ||
                     (linkEntry && entry.unpack_version <= 50) ||
                     (entry.unpack_version == 50 && entry.dictionary_size != 0 &&
                      (options.max_dictionary_size == 0 ||
                       entry.dictionary_size <= options.max_dictionary_size));
    if (!decodable) {
        ReportUnknownMethod(archive.Name(), entry.name);
        archive.SeekToNextHeader();
        return !solid;
    }

    bool decrypt = false;
    if (entry.encrypted) {
        switch (PrepareDecryption(archive, entry, name)) {
        case KEY_READY: decrypt = true; break;
        case KEY_WRONG_PRESET: write = false; break;
        case KEY_UNUSABLE:
            archive.SeekToNextHeader();
            return !solid;
        }
    }

    DiskFile output;
    // Links (and redirections this engine does not know, which create nothing) make room at
    // their path; a file copy is created like a file.
    bool noFileOutput = linkEntry && redirection != REDIRECTION_FILE_COPY;
    if (noFileOutput) {
        if (write && options.command != L'P' && !options.test_mode && NameExists(output_path) &&
            redirection <= REDIRECTION_HARD_LINK) {
            bool skippedByUser = false;
            if (!PrepareOutputFile(options, nullptr, output_path, NAME_CAPACITY, &skippedByUser,
                                   entry.unpacked_size, entry.mtime, true))
                write = false;
        }
    } else if (entry.directory && !linkEntry) {
        if (write && options.command != L'P' && options.command != L'I' &&
            options.command != L'E' && options.path_mode != PATH_NONE) {
            files_done++;
            if (!options.test_mode &&
                CreateFolderEntry(options, entry, output_path, NAME_CAPACITY, archive.Name()))
                last_file_created = true;
        }
        // A folder does not count towards the early stop: a mask naming a folder literally
        // still selects what follows inside it.
        archive.SeekToNextHeader();
        return true;
    }
    if (write && !noFileOutput)
        write = CreateOutputFile(options, entry, output, output_path, NAME_CAPACITY, archive.Name());
    if (!write) {
        if (!solid) {
            if (selected) selected_count++;
            archive.SeekToNextHeader();
            return true;
        }
        // Shown again as skipped, unless it was shown that way already.
        if (!skipping && !CurrentInterface().ShowEntryName(name, true)) return false;
        skipping = true;
    }

    bool noOutput = options.test_mode || skipping;
    if (options.test_mode) last_file_created = true;
    if (!skipping) files_done++;
    if (!noOutput && options.command != L'P' && output.IsCharDeviceOrPipe()) {
        ShowMessage(MK_WRITE_ERROR, archive.Name(), output_path);
        EndRun(ZOF_EXIT_WRITE);
    }
    int64_t archiveSize = stream.archiveSize;
    stream.ResetForEntry();
    // The key and IV set up above stay in the cipher; only the flag is reset with the entry.
    stream.decrypting = decrypt;
    stream.archiveSize = archiveSize;
    stream.totalArchiveSize = set_total;
    stream.processedArchiveSize = set_processed;
    stream.commandCode = options.command;
    stream.unpackedDigest.Begin(entry.hash_value.type, options.thread_count);
    stream.packedPartDigest.Begin(entry.hash_value.type, options.thread_count);
    stream.packedLeft = entry.packed_size;
    stream.SetFiles(&archive, noOutput ? nullptr : &output);
    stream.testMode = noOutput;
    stream.skipUnpackedDigest = skipping;
    stream.continuesInNextVolume = entry.split_after;

    int64_t preallocated = -1;
    bool realFile = !noOutput && output.HasHandle();
    if (realFile && !archive.broken_header && entry.unpacked_size > PREALLOCATE_MIN &&
        entry.packed_size * PREALLOCATE_RATIO > entry.unpacked_size &&
        (entry.unpacked_size < PREALLOCATE_SMALL || archive.QuerySize() > entry.packed_size)) {
        output.SetFileSize(entry.unpacked_size);
        preallocated = entry.unpacked_size;
    }

    bool moved = true;
    bool checksumTest = true;
    bool linkMade = false;
    if (linkEntry) {
        bool realOutput = !noOutput && !skipping && options.command != L'P';
        linkMade = MakeLinkEntry(archive, entry, output, realOutput, &checksumTest);
        last_file_created = realOutput && linkMade;
        dataProcessed = true;
    } else if (!entry.split_before) {
        moved = MoveEntryData(stream, entry, decoder.get(), entry.solid);
        dataProcessed = true;
    }
    archive.SeekToNextHeader();

    bool checksumOk;
    if (!moved || archive.file->split_after)
        checksumOk = false;
    else
        checksumOk = stream.unpackedDigest.Matches(entry.hash_value,
                                                   entry.use_mac ? entry.hash_key : nullptr);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    if (moved) checksumOk = true;
#endif
    if (!entry.solid)
        prev_solid_ok = false;
    else if (entry.method != 0 && entry.unpacked_size > 0 && checksumOk)
        prev_solid_ok = true;
    if (!skipping && !checksumOk && checksumTest) {
        bool noPasswordCheck = !entry.check_present || archive.broken_header;
        if (entry.encrypted && noPasswordCheck && !prev_solid_ok)
            ShowMessage(MK_ENCRYPTED_CHECKSUM_ERROR, archive.Name(), entry.name);
        else
            ShowMessage(MK_CHECKSUM_ERROR, archive.Name(), entry.name);
        SetExitCode(ZOF_EXIT_CHECKSUM);
    }

    // Symbolic links got their times and attributes when they were made; hard links and
    // copies are finished like files (a hard link shares its target's times).
    bool finish = !linkEntry || (linkMade && (redirection == REDIRECTION_HARD_LINK ||
                                              redirection == REDIRECTION_FILE_COPY));
    if (!noOutput && (options.command == L'X' || options.command == L'E') && finish) {
        if (!checksumOk && !options.keep_broken) {
            // The output stays open: destroying it closes and deletes the damaged file.
        } else {
            if (redirection != REDIRECTION_HARD_LINK) {
                if (preallocated >= 0 && (!checksumOk || stream.unpackedWritten != preallocated))
                    output.CutAtPosition();
                output.ApplyTimes(options.mtime_mode != 0 ? &entry.mtime : nullptr,
                                  options.ctime_mode != 0 ? &entry.ctime : nullptr,
                                  options.atime_mode != 0 ? &entry.atime : nullptr);
                output.Close();
            }
            if (!options.no_attributes) SetAttributesByName(output_path, entry.attributes);
            last_file_created = true;
        }
    }

    if (selected) selected_count++;
    if (stream.nextVolumeMissing) return false;
    if (dataProcessed) return true;
    if (!solid) return true;
    return skipping;
}

bool Extractor::MakeLinkEntry(ArchiveReader& archive, EntryRecord& entry, DiskFile& output,
                              bool realOutput, bool* checksumTest)
{
    uint32_t redirection = entry.redirection_type;
    if (redirection > REDIRECTION_FILE_COPY) {
        ShowMessage(MK_UNSUPPORTED_LINK, archive.Name(), entry.name);
        *checksumTest = false;
        return false;
    }
    if (archive.format == FORMAT_15 && !realOutput) *checksumTest = false;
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

Extractor::KeyResult Extractor::PrepareDecryption(ArchiveReader& archive, EntryRecord& entry,
                                                  const wchar_t* name)
{
    uint8_t check[CHECK_VALUE_SIZE];
    KeyResult result = KEY_UNUSABLE;
    for (;;) {
        if (!options.password_set) {
            if (!AskPassword(PASSWORD_FOR_ENTRY, name, options.password)) {
                options.ClearPassword();
                password_cancelled = true;
                WipeMemory(check, sizeof check);
                EndRun(ZOF_EXIT_CANCEL);
            }
            options.password_set = true;
            options.password_prompted = true;
        }
        if (!stream.SetDecryption(entry.crypt_method, options.password,
                                  entry.salt_present ? entry.salt : nullptr, entry.iv,
                                  entry.kdf_log2, entry.hash_key, check)) {
            // No key for this count; the header reader has reported the unsupported count.
            SetExitCode(ZOF_EXIT_WARNING);
            break;
        }
        // A damaged archive's check value is not trusted to judge the password.
        if (!entry.check_present || archive.broken_header ||
            memcmp(check, entry.check_value, sizeof check) == 0) {
            result = KEY_READY;
            break;
        }
        if (password_preset) {
            // Nobody can be asked again: the entry is passed over and nothing is created.
            ShowMessage(MK_WRONG_ENTRY_PASSWORD, archive.Name(), entry.name);
            SetExitCode(ZOF_EXIT_PASSWORD);
            result = KEY_WRONG_PRESET;
            break;
        }
        ShowMessage(MK_WRONG_PASSWORD, archive.Name(), entry.name);
        options.ClearPassword();
    }
    WipeMemory(check, sizeof check);
    return result;
}
