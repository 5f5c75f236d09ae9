// Commands of the zof tool: a (create), l (list), t (test), x (extract). Extraction and testing
// run the same Extractor as the module; creation uses the archive writer. Errors are shown and
// counted through the error state, so the exit codes are the module's.
#include "tools/zof/ZofTool.h"

#include <algorithm>
#include <cwchar>
#include <map>
#include <memory>
#include <utility>

#include "archive/ArchiveReader.h"
#include "archive/VolumeNames.h"
#include "extract/PasswordNegotiation.h"
#include "extract/StatusReport.h"
#include "crypto/ArchiveCipher.h"
#include "crypto/Sha256.h"
#include "encode/ArchiveWriter.h"
#include "extract/ExtractOptions.h"
#include "extract/Extractor.h"
#include "extract/OutputNames.h"
#include "platform/ConsoleInput.h"
#include "platform/Directory.h"
#include "platform/DiskFile.h"
#include "platform/ErrorState.h"
#include "platform/Format.h"
#include "platform/Links.h"
#include "platform/Memory.h"
#include "platform/PathNames.h"
#include "platform/Text.h"
#include "platform/WorkerPool.h"
#include "tools/zof/ConsoleInterface.h"
#include "tools/zof/SfxCommand.h"

namespace {

// Exit code for a command line that cannot be used (the module's "fatal error").
constexpr int EXIT_USAGE = ZOF_EXIT_FATAL;
constexpr size_t READ_BLOCK = 1 << 20;
// Smallest volume the tool makes: room for the headers of an entry with a long name.
constexpr uint64_t MIN_VOLUME_SIZE = 1024;
#ifdef _WIN32
constexpr uint32_t NATIVE_SYMLINK_TYPE = WRITER_LINK_WINDOWS_SYMLINK;
#else
constexpr uint32_t NATIVE_SYMLINK_TYPE = WRITER_LINK_UNIX_SYMLINK;
#endif

const wchar_t USAGE[] =
    L"Usage: zof COMMAND [SWITCHES] ARCHIVE [FILES...]\n"
    L"Commands:\n"
    L"  a ARCHIVE FILES...  create ARCHIVE from files and folders (folders recursively)\n"
    L"  l ARCHIVE           list entries: name, size, packed, time, attributes, checksum\n"
    L"  t ARCHIVE           test entries (nothing is written)\n"
    L"  x ARCHIVE [MASKS]   extract with folder names (all entries without masks)\n"
    L"  sfx [-m MESSAGES] MODULE ARCHIVE OUTPUT  join module, message block and archive\n"
    L"Switches for a:\n"
    L"  -m0..-m5   store (-m0) or compress, fastest (-m1) to smallest (-m5); default -m3\n"
    L"  -md SIZE   dictionary size, e.g. 256k, 4m, 64m (default 4m)\n"
    L"  -s         solid archive\n"
    L"  -htb       BLAKE2sp digests instead of CRC32 checksums (also -blake2)\n"
    L"  -p[PWD]    encrypt file data with a password (asked twice on the terminal without PWD)\n"
    L"  -hp[PWD]   encrypt file data and headers (names, sizes, comment)\n"
    L"  -kdf N     key derivation cost: 2^N iterations, N from 0 to 24 (default 15)\n"
    L"  -z FILE    archive comment from a UTF-8 text file\n"
    L"  -sfx FILE  put FILE (the self-extracting module) in front of the archive\n"
    L"  -v SIZE    split into volumes of SIZE bytes (e.g. 100m, 1440k): NAME.part1.zof,\n"
    L"             NAME.part2.zof, ...; x and t are given the first volume\n"
    L"  -ol        store symbolic links as links (default: store what they point to)\n"
    L"  -oh        store further names of a hard-linked file as hard links\n"
    L"  -oi        store files identical to one stored before as copies of it\n"
    L"Switches for x and t (l takes -p too):\n"
    L"  -p[PWD]    password of an encrypted archive (asked on the terminal without PWD);\n"
    L"             without -p it is asked when needed, if standard input is a terminal\n"
    L"  -o DIR     extract into DIR (default: the current folder)\n"
    L"  -o+        overwrite existing files;  -o-  never overwrite\n"
    L"  -q         quiet: only errors are shown\n"
    L"  --help     this text\n"
    L"Exit codes: 0 ok, 1 warning, 2 fatal, 3 checksum, 5 write, 6 open, 8 memory,\n"
    L"            9 create, 10 nothing extracted, 11 wrong password, 255 cancelled\n";

int UsageError(const std::wstring& message)
{
    PrintError(L"zof: " + message + L" (zof --help shows the usage)\n");
    return EXIT_USAGE;
}

// Wipes a command-line argument that carried a password, so the text does not outlive parsing.
void WipeArgument(std::wstring& argument)
{
    if (!argument.empty()) WipeMemory(&argument[0], argument.size() * sizeof(wchar_t));
    argument.clear();
}

enum PasswordSwitch { PASSWORD_SWITCH_NONE, PASSWORD_SWITCH_DATA, PASSWORD_SWITCH_HEADERS };

// -p[PWD] and -hp[PWD]; `value` gets what follows the switch (empty: ask on the terminal).
PasswordSwitch MatchPasswordSwitch(const std::wstring& a, size_t* valueStart)
{
    if (a.compare(0, 3, L"-hp") == 0) {
        *valueStart = 3;
        return PASSWORD_SWITCH_HEADERS;
    }
    if (a.compare(0, 2, L"-p") == 0) {
        *valueStart = 2;
        return PASSWORD_SWITCH_DATA;
    }
    return PASSWORD_SWITCH_NONE;
}

// Takes the password of a switch into `out` and wipes the argument. Without a value the
// password is read from the terminal (twice when `confirm`, as for a new archive). False with
// a message when no usable password results; the message never contains the password.
bool TakePassword(std::wstring& argument, size_t valueStart, bool confirm, ProtectedPassword& out)
{
    if (argument.size() > valueStart) {
        size_t length = argument.size() - valueStart;
        bool fits = length < PASSWORD_CHARS;
        if (fits) out.Set(argument.c_str() + valueStart);
        WipeArgument(argument);
        if (!fits) UsageError(L"a password may have at most 127 characters");
        return fits;
    }
    WipeArgument(argument);
    if (!StdinIsTerminal()) {
        UsageError(L"a password switch without a password needs a terminal to ask on");
        return false;
    }
    wchar_t first[PASSWORD_CHARS], second[PASSWORD_CHARS];
    bool ok = ReadHiddenLine(L"Enter password: ", first, PASSWORD_CHARS) && first[0] != 0;
    if (ok && confirm) {
        ok = ReadHiddenLine(L"Reenter password: ", second, PASSWORD_CHARS) &&
             wcscmp(first, second) == 0;
        if (!ok) PrintError(L"zof: the passwords do not match\n");
    }
    if (ok) out.Set(first);
    WipeMemory(first, sizeof first);
    WipeMemory(second, sizeof second);
    return ok;
}


// Volumes on disk: the first under the name given, each next one under the next name of the
// set (new numbering).
class FileVolumeSink : public ArchiveSink {
public:
    explicit FileVolumeSink(const std::wstring& firstName) : name(firstName) {}
    bool Open() { return file.CreateOrReport(name.c_str(), FILE_MODE_WRITE_ONLY); }
    bool Put(const uint8_t* data, size_t size) override { return file.Write(data, size); }
    bool NextVolume() override
    {
        if (!file.Close()) return false;
        wchar_t next[NAME_CAPACITY];
        CopyBounded(next, name.c_str(), NAME_CAPACITY);
        NextVolumeName(next, NAME_CAPACITY, false);
        if (next[0] == 0) return false;
        name = next;
        names.push_back(name);
        return Open();
    }
    bool Close() { return file.Close(); }

    std::vector<std::wstring> names;  // volumes after the first

private:
    std::wstring name;
    DiskFile file;
};

// The name of a set's first volume: a name that already carries a part number keeps it,
// others get ".part1" before their extension (set.zof -> set.part1.zof, setup.exe ->
// setup.part1.exe).
std::wstring FirstVolumeName(const std::wstring& name)
{
    const wchar_t* part = FindNamePart(name.c_str());
    size_t namePart = static_cast<size_t>(part - name.c_str());
    size_t partPos = name.find(L".part", namePart);
    if (partPos != std::wstring::npos && partPos + 5 < name.size() && IsDecimalDigit(name[partPos + 5]))
        return name;
    size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos || dot < namePart) return name + L".part1.zof";
    return name.substr(0, dot) + L".part1" + name.substr(dot);
}

// One item to store: where it is on disk and what it is called in the archive.
struct InputItem {
    std::wstring diskPath;
    std::wstring archiveName;
    FoundEntry found;
};

std::wstring WithoutTrailingSeparators(std::wstring path)
{
    while (path.size() > 1 && IsPathSeparator(path.back())) path.pop_back();
    return path;
}

// Collects a file, or a folder with everything below it (names sorted, so the archive does
// not depend on the order the system lists them in). Linked folders are not followed.
void CollectInputs(const std::wstring& diskPath, const std::wstring& archiveName,
                   std::vector<InputItem>& items)
{
    InputItem item;
    item.diskPath = diskPath;
    item.archiveName = archiveName;
    if (!FindOne(diskPath.c_str(), &item.found)) {
        ReportOpenError(nullptr, diskPath.c_str());
        return;
    }
    items.push_back(item);
    if (!item.found.isDirectory || item.found.isReparsePoint) return;
    std::vector<FoundEntry> children;
    DirectoryScan scan;
    scan.SetMask((diskPath + L"\\*").c_str());
    FoundEntry child;
    while (scan.Next(&child)) children.push_back(child);
    std::sort(children.begin(), children.end(), [](const FoundEntry& a, const FoundEntry& b) {
        return wcscmp(a.name, b.name) < 0;
    });
    for (const FoundEntry& c : children) {
        const wchar_t* part = FindNamePart(c.name);
        CollectInputs(diskPath + L"\\" + part, archiveName + L"\\" + part, items);
    }
}

int AddCommand(std::vector<std::wstring>& args, ConsoleInterface& ui)
{
    ArchiveWriterOptions options;
    options.level = 3;
    bool storeLinks = false, storeHardLinks = false, storeCopies = false;
    std::wstring commentFile, moduleFile;
    std::vector<std::wstring> operands;
    for (size_t i = 0; i < args.size(); i++) {
        std::wstring& a = args[i];
        size_t valueStart = 0;
        PasswordSwitch passwordSwitch = MatchPasswordSwitch(a, &valueStart);
        if (passwordSwitch != PASSWORD_SWITCH_NONE) {
            if (passwordSwitch == PASSWORD_SWITCH_HEADERS) options.encryptHeaders = true;
            if (!TakePassword(a, valueStart, true, options.password)) return EXIT_USAGE;
            continue;
        }
        if (a == L"-kdf") {
            if (i + 1 >= args.size()) return UsageError(L"-kdf needs a value");
            const std::wstring& value = args[++i];
            uint64_t exponent = ParseSizeArgument(value);
            bool digits = !value.empty() && IsDecimalDigit(value.back());
            if (!digits || exponent > MAX_KDF_LOG2 || (exponent == 0 && value != L"0"))
                return UsageError(L"-kdf must be a number from 0 to 24: " + value);
            options.kdfLog2 = static_cast<uint32_t>(exponent);
            continue;
        }
        if (a.size() == 3 && a.compare(0, 2, L"-m") == 0 && a[2] >= L'0' && a[2] <= L'5') {
            options.level = a[2] - L'0';
        } else if (a == L"-md" || a == L"-z" || a == L"-sfx") {
            if (i + 1 >= args.size()) return UsageError(a + L" needs a value");
            const std::wstring& value = args[++i];
            if (a == L"-md") {
                uint64_t size = ParseSizeArgument(value);
                if (size < 0x20000 || size > 0x40000000)
                    return UsageError(L"dictionary size must be from 128k to 1g: " + value);
                options.dictionarySize = static_cast<uint32_t>(size);
            } else if (a == L"-z") {
                commentFile = value;
            } else {
                moduleFile = value;
            }
        } else if (a == L"-v") {
            if (i + 1 >= args.size()) return UsageError(L"-v needs a size");
            const std::wstring& value = args[++i];
            options.volumeSize = ParseSizeArgument(value);
            if (options.volumeSize < MIN_VOLUME_SIZE)
                return UsageError(L"volume size must be at least 1k: " + value);
        } else if (a == L"-ol") {
            storeLinks = true;
        } else if (a == L"-oh") {
            storeHardLinks = true;
        } else if (a == L"-oi") {
            storeCopies = true;
        } else if (a == L"-s") {
            options.solid = true;
        } else if (a == L"-htb" || a == L"-blake2") {
            options.blake2sp = true;
        } else if (a == L"-q") {
            ui.quiet = true;
        } else if (a.size() > 1 && a[0] == L'-') {
            return UsageError(L"unknown switch " + a);
        } else {
            operands.push_back(a);
        }
    }
    if (operands.size() < 2) return UsageError(L"a needs an archive name and files to add");
    if (options.solid && options.level == 0)
        return UsageError(L"-s needs compression (-m1..-m5)");
    std::wstring archiveName = operands[0];
    if (options.volumeSize != 0) archiveName = FirstVolumeName(archiveName);

    std::wstring comment;
    if (!commentFile.empty()) {
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(commentFile.c_str(), bytes)) return CurrentExitCode();
        size_t skip = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
        std::string text(bytes.begin() + skip, bytes.end());
        comment = FromUtf8(text.c_str());
    }
    if (!moduleFile.empty() && !ReadWholeFile(moduleFile.c_str(), options.prefix))
        return CurrentExitCode();

    std::vector<InputItem> items;
    for (size_t i = 1; i < operands.size(); i++) {
        std::wstring disk = WithoutTrailingSeparators(operands[i]);
        wchar_t stored[NAME_CAPACITY];
        SafeRelativeName(disk.c_str(), stored, NAME_CAPACITY);
        if (stored[0] == 0 || wcscmp(stored, L".") == 0) {
            // "." or a root: store what is inside under its own names.
            FoundEntry found;
            if (!FindOne(disk.c_str(), &found) || !found.isDirectory) {
                ReportOpenError(nullptr, disk.c_str());
                continue;
            }
            std::vector<InputItem> inner;
            CollectInputs(disk, L"", inner);
            for (size_t k = 1; k < inner.size(); k++) {
                inner[k].archiveName.erase(0, 1);  // the leading separator of the empty root
                items.push_back(inner[k]);
            }
            continue;
        }
        CollectInputs(disk, stored, items);
    }

    FileVolumeSink sink(archiveName);
    if (!sink.Open()) return CurrentExitCode();
    ArchiveWriter writer(sink);
    if (!writer.Begin(options)) {
        if (options.volumeSize != 0) return UsageError(L"the volume size is too small");
        return UsageError(L"the compression options cannot be used");
    }
    if (!comment.empty() && !writer.AddComment(comment))
        return UsageError(L"the comment does not fit into a volume");
    // First archive name of each hard-linked file and of each content (for -oh and -oi).
    std::map<std::pair<uint64_t, uint64_t>, std::wstring> hardLinked;
    std::map<std::vector<uint8_t>, std::wstring> contents;
    size_t added = 0;
    for (const InputItem& item : items) {
        // The archive being written is not stored in itself.
        if (CompareIgnoreCase(item.diskPath.c_str(), archiveName.c_str()) == 0) continue;
        bool ownVolume = false;
        for (const std::wstring& volume : sink.names)
            if (CompareIgnoreCase(item.diskPath.c_str(), volume.c_str()) == 0) ownVolume = true;
        if (ownVolume) continue;
        WriterEntry entry;
        entry.name = item.archiveName;
        entry.attributes = item.found.attributes;
        entry.mtime = item.found.modified;
        if (!ui.quiet) PrintOut(L"Adding " + item.archiveName + L"\n");
        bool ok = true;
        if (item.found.isReparsePoint && storeLinks) {
            bool junction = false;
            if (!ReadLinkTarget(item.diskPath.c_str(), &entry.linkTarget, &junction)) {
                ReportOpenError(nullptr, item.diskPath.c_str());
                continue;
            }
            entry.linkType = junction ? WRITER_LINK_JUNCTION : NATIVE_SYMLINK_TYPE;
            entry.linkToDirectory = item.found.isDirectory;
            ok = writer.AddLink(entry);
        } else if (item.found.isDirectory) {
            ok = writer.AddDirectory(entry);
        } else {
            FileIdentity identity;
            if (storeHardLinks && GetFileIdentity(item.diskPath.c_str(), &identity) &&
                identity.links > 1) {
                auto key = std::make_pair(identity.volume, identity.index);
                auto seen = hardLinked.find(key);
                if (seen != hardLinked.end()) {
                    entry.linkType = WRITER_LINK_HARD;
                    entry.linkTarget = seen->second;
                    if (!writer.AddLink(entry)) return UsageError(L"cannot store " + item.diskPath);
                    added++;
                    continue;
                }
                hardLinked[key] = item.archiveName;
            }
            std::vector<uint8_t> data;
            if (!ReadWholeFile(item.diskPath.c_str(), data)) continue;
            if (storeCopies && !data.empty()) {
                std::vector<uint8_t> digest(SHA256_DIGEST_SIZE);
                Sha256Context context;
                Sha256Init(context);
                Sha256Update(context, data.data(), data.size());
                Sha256Final(context, digest.data());
                auto seen = contents.find(digest);
                if (seen != contents.end()) {
                    entry.linkType = WRITER_LINK_COPY;
                    entry.linkTarget = seen->second;
                    if (!writer.AddLink(entry)) return UsageError(L"cannot store " + item.diskPath);
                    added++;
                    continue;
                }
                contents[digest] = item.archiveName;
            }
            ok = writer.AddFile(entry, data.data(), data.size());
        }
        if (!ok) {
            if (options.volumeSize != 0)
                return UsageError(L"cannot store " + item.diskPath + L" (volume size too small?)");
            return UsageError(L"cannot compress " + item.diskPath);
        }
        added++;
    }
    if (!writer.Finish()) return UsageError(L"cannot finish the archive");
    if (!sink.Close()) return CurrentExitCode();
    if (!ui.quiet && writer.VolumeCount() > 1) {
        wchar_t line[64];
        FormatText(line, std::size(line), L"%u volumes\n", writer.VolumeCount());
        PrintOut(L"First volume " + archiveName + L", " + line);
    }
    if (added == 0 && CurrentExitCode() == ZOF_EXIT_OK) SetExitCode(ZOF_EXIT_NO_FILES);
    return CurrentExitCode();
}

std::wstring AttributeText(const EntryRecord& e)
{
    std::wstring text = L".....";
    if (e.directory || (e.attributes & 0x10)) text[0] = L'D';
    if (e.attributes & 0x01) text[1] = L'R';
    if (e.attributes & 0x02) text[2] = L'H';
    if (e.attributes & 0x04) text[3] = L'S';
    if (e.attributes & 0x20) text[4] = L'A';
    return text;
}

int ListCommand(std::vector<std::wstring>& args, ConsoleInterface& ui)
{
    ExtractOptions options;
    std::vector<std::wstring> operands;
    for (std::wstring& a : args) {
        size_t valueStart = 0;
        if (MatchPasswordSwitch(a, &valueStart) != PASSWORD_SWITCH_NONE) {
            ProtectedPassword password;
            if (!TakePassword(a, valueStart, false, password)) return EXIT_USAGE;
            options.SetPassword(password);
        } else if (a.size() > 1 && a[0] == L'-') {
            return UsageError(L"unknown switch " + a);
        } else {
            operands.push_back(a);
        }
    }
    if (operands.size() != 1) return UsageError(L"l needs exactly one archive name");
    const std::wstring& archiveName = operands[0];
    // Headers are read with these options, so encrypted headers use the -p password (or ask).
    PasswordNegotiation passwords(options);
    ArchiveReader archive;
    archive.passwords = &passwords;
    bool opened = archive.OpenArchive(archiveName.c_str());
    ReportFindings(archive);
    if (!opened) return CurrentExitCode() == ZOF_EXIT_OK ? ZOF_EXIT_FATAL : CurrentExitCode();
    std::vector<wchar_t> comment;
    bool haveComment = archive.ReadComment(comment);
    ReportFindings(archive);
    if (haveComment) PrintOut(L"Comment:\n" + std::wstring(comment.begin(), comment.end()) + L"\n\n");
    PrintOut(L"Archive: " + archiveName + (archive.is_solid ? L" (solid)" : L"") + L"\n");
    PrintOut(L"        Size       Packed  Modified          Attr   Checksum           Name\n");
    uint64_t files = 0, totalSize = 0, totalPacked = 0;
    for (;;) {
        size_t headerSize = archive.ReadNextHeader();
        ReportFindings(archive);
        if (headerSize == 0 || archive.current_type == HEADER_END) break;
        if (archive.current_type == HEADER_FILE) {
            const EntryRecord& e = *archive.file;
            wchar_t line[NAME_CAPACITY + 160];
            wchar_t when[32] = L"-";
            if (e.mtime.IsSet()) {
                LocalTimeFields t = e.mtime.ToLocalFields();
                FormatText(when, std::size(when), L"%04u-%02u-%02u %02u:%02u", t.year, t.month,
                           t.day, t.hour, t.minute);
            }
            wchar_t check[32] = L"-";
            if (e.hash_value.type == CHECKSUM_CRC32)
                FormatText(check, std::size(check), L"CRC32 %08X", e.hash_value.crc32);
            else if (e.hash_value.type == CHECKSUM_BLAKE2SP)
                FormatText(check, std::size(check), L"BLAKE2sp");
            std::wstring attr = AttributeText(e);
            FormatText(line, std::size(line), L"%12lld %12lld  %-16s  %s  %-17s  %s%s%s\n",
                       static_cast<long long>(e.directory ? 0 : e.unpacked_size),
                       static_cast<long long>(e.packed_size), when, attr.c_str(), check, e.name,
                       e.encrypted ? L" (encrypted)" : L"",
                       e.split_before || e.split_after ? L" (split)" : L"");
            std::wstring text = line;
            if (e.redirection_type != 0) {
                static const wchar_t* const KINDS[] = {L"", L"->", L"->", L"=> junction", L"== hard link to", L"== copy of"};
                const wchar_t* kind = e.redirection_type < 6 ? KINDS[e.redirection_type] : L"-> (unknown kind)";
                text.pop_back();
                text += std::wstring(L" ") + kind + L" " + e.redirection_target + L"\n";
            }
            PrintOut(text);
            if (!e.directory) {
                files++;
                totalSize += static_cast<uint64_t>(e.unpacked_size);
                totalPacked += static_cast<uint64_t>(e.packed_size);
            }
        }
        archive.SeekToNextHeader();
    }
    wchar_t summary[128];
    FormatText(summary, std::size(summary), L"%12llu %12llu  %llu files\n",
               static_cast<unsigned long long>(totalSize),
               static_cast<unsigned long long>(totalPacked), static_cast<unsigned long long>(files));
    PrintOut(summary);
    return CurrentExitCode();
}

int ExtractCommand(wchar_t command, std::vector<std::wstring>& args, ConsoleInterface& ui)
{
    ExtractOptions options;
    options.command = command;
    // Security data is applied where the system has it and reported as not applicable
    // elsewhere, as the module does.
    options.restore_security = true;
    options.thread_count = std::min<uint32_t>(ProcessorCount(), 8);
    std::vector<std::wstring> operands;
    for (size_t i = 0; i < args.size(); i++) {
        std::wstring& a = args[i];
        size_t valueStart = 0;
        if (MatchPasswordSwitch(a, &valueStart) != PASSWORD_SWITCH_NONE) {
            // Given in advance: a wrong one is reported and its entries are passed over.
            ProtectedPassword password;
            if (!TakePassword(a, valueStart, false, password)) return EXIT_USAGE;
            options.SetPassword(password);
            continue;
        }
        if (a == L"-o+") {
            options.overwrite_mode = OVERWRITE_ALL;
        } else if (a == L"-o-") {
            options.overwrite_mode = OVERWRITE_NONE;
        } else if (a == L"-o") {
            if (i + 1 >= args.size()) return UsageError(L"-o needs a folder");
            options.destination = args[++i];
        } else if (a.compare(0, 2, L"-o") == 0 && a.size() > 2) {
            options.destination = a.substr(2);
        } else if (a == L"-q") {
            ui.quiet = true;
        } else if (a.size() > 1 && a[0] == L'-') {
            return UsageError(L"unknown switch " + a);
        } else {
            operands.push_back(a);
        }
    }
    if (operands.empty()) return UsageError(L"no archive name");
    options.archive_names = {operands[0]};
    if (operands.size() > 1) options.name_masks.assign(operands.begin() + 1, operands.end());
    // The archive is opened once: a file that is not an archive is named as such here (the
    // extraction loop itself only records a warning for it, as the module does), and the
    // extraction goes on from the same reader. A password asked for here is remembered by the
    // console for the run itself.
    PasswordNegotiation passwords(options);
    ArchiveReader archive;
    archive.passwords = &passwords;
    archive.max_dictionary_size = options.max_dictionary_size;
    archive.SetShareForOthers(options.share_archives);
    bool opened = archive.OpenArchive(options.archive_names[0].c_str());
    ReportFindings(archive);
    if (!opened) {
        if (CurrentExitCode() == ZOF_EXIT_OK) SetExitCode(ZOF_EXIT_FATAL);
        return CurrentExitCode();
    }
    if (!options.skip_comment) {
        // Read for its damage reports only.
        std::vector<wchar_t> comment;
        archive.ReadComment(comment);
        ReportFindings(archive);
    }
    if (!options.destination.empty()) {
        // The destination folder is made first, as the module does with its chosen folder.
        std::wstring folder = WithoutTrailingSeparators(options.destination);
        if (!IsDirectoryAttribute(GetAttributesByName(folder.c_str()))) {
            MakeFolderPath(folder.c_str(), false);
            if (!IsDirectoryAttribute(GetAttributesByName(folder.c_str()))) {
                ShowMessage(MK_CANNOT_MKDIR, nullptr, folder.c_str());
                SetExitCode(ZOF_EXIT_CREATE);
                return CurrentExitCode();
            }
        }
    }
    Extractor extractor(options);
    extractor.Run(&archive);
    ui.EndProgressLine();
    if (!ui.quiet && CurrentExitCode() == ZOF_EXIT_OK)
        PrintOut(command == L'T' ? L"All OK\n" : L"Done\n");
    return CurrentExitCode();
}

}  // namespace

bool ReadWholeFile(const wchar_t* name, std::vector<uint8_t>& bytes)
{
    DiskFile file;
    if (!file.OpenOrReport(name)) return false;
    bytes.clear();
    std::vector<uint8_t> block(READ_BLOCK);
    for (;;) {
        PollUserBreak();
        int32_t got = file.Read(block.data(), block.size());
        if (got <= 0) break;
        bytes.insert(bytes.end(), block.begin(), block.begin() + got);
    }
    return true;
}

uint64_t ParseSizeArgument(const std::wstring& text)
{
    if (text.empty()) return 0;
    uint64_t value = 0;
    size_t i = 0;
    for (; i < text.size() && IsDecimalDigit(text[i]); i++) {
        if (value > (~0ull) / 10 - 9) return 0;
        value = value * 10 + static_cast<uint64_t>(text[i] - L'0');
    }
    if (i == 0) return 0;
    if (i == text.size()) return value;
    if (i + 1 != text.size()) return 0;
    unsigned shift = 0;
    switch (text[i]) {
    case L'k': case L'K': shift = 10; break;
    case L'm': case L'M': shift = 20; break;
    case L'g': case L'G': shift = 30; break;
    default: return 0;
    }
    if (value > (~0ull >> shift)) return 0;
    return value << shift;
}

int RunZof(std::vector<std::wstring>& args)
{
    ConsoleInterface ui;
    UserInterface* previous = SetCurrentInterface(&ui);
    InstallBreakHandler();
    ResetErrorState();
    int code = ZOF_EXIT_OK;
    try {
        if (args.empty()) {
            code = UsageError(L"no command");
        } else if (args[0] == L"--help" || args[0] == L"-h" || args[0] == L"-?") {
            PrintOut(USAGE);
        } else {
            std::vector<std::wstring> rest(args.begin() + 1, args.end());
            // The copy carries any password on; the caller's arguments are wiped at once.
            for (size_t i = 1; i < args.size(); i++) {
                size_t valueStart = 0;
                if (MatchPasswordSwitch(args[i], &valueStart) != PASSWORD_SWITCH_NONE)
                    WipeArgument(args[i]);
            }
            const std::wstring& verb = args[0];
            if (verb == L"a") {
                ui.verb = VERB_ADD;
                code = AddCommand(rest, ui);
            } else if (verb == L"l") {
                ui.verb = VERB_LIST;
                code = ListCommand(rest, ui);
            } else if (verb == L"t" || verb == L"x") {
                ui.verb = verb == L"t" ? VERB_TEST : VERB_EXTRACT;
                code = ExtractCommand(verb == L"t" ? L'T' : L'X', rest, ui);
            } else if (verb == L"sfx") {
                code = SfxCommand(rest);
            } else {
                code = UsageError(L"unknown command " + verb);
            }
        }
    } catch (ZOF_EXIT exit) {
        code = exit;
    } catch (const std::bad_alloc&) {
        ShowMessage(MK_OUT_OF_MEMORY);
        SetExitCode(ZOF_EXIT_MEMORY);
        code = ZOF_EXIT_MEMORY;
    }
    ui.EndProgressLine();
    if (code == ZOF_EXIT_OK && ui.IsCancelled()) code = ZOF_EXIT_CANCEL;
    SetCurrentInterface(previous);
    return code;
}
