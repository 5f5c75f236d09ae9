// Commands of the zof tool: a (create), l (list), t (test), x (extract). Extraction and testing
// run the same Extractor as the module; creation uses the archive writer. Errors are shown and
// counted through the error state, so the exit codes are the module's.
#include "tools/zof/ZofTool.h"

#include <algorithm>
#include <array>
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
#include "encode/ArchiveWriter15.h"
#include "encode/Encoder50.h"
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
#include "tools/zof/FileExtras.h"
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
    L"  sfx [-m MESSAGES] [-preload NAMES] MODULE ARCHIVE OUTPUT\n"
    L"                      join module, message block and archive; NAMES (blank-separated)\n"
    L"                      are system libraries the installer loads first\n"
    L"Switches for a:\n"
    L"  -f50       write the 5.0 container format (the default)\n"
    L"  -f15       write the older 1.5 container format (2.9 compression, method-4 encryption)\n"
    L"  -m0..-m5   store (-m0) or compress, fastest (-m1) to smallest (-m5); default -m3\n"
    L"  -mtN       compress with N threads (default 1; -m5, and -m2 and -m3 with up to 16m of\n"
    L"             dictionary, pack on up to two, the others on one; with two or more the\n"
    L"             packed data is checked beside the packing, except with -f15; the archive is\n"
    L"             the same for any N)\n"
    L"  -md SIZE   dictionary size, e.g. 256k, 4m, 64m (default 4m, 16m with -m5; at most 4m\n"
    L"             with -f15)\n"
    L"  -s         solid archive\n"
    L"  -htb       BLAKE2sp digests instead of CRC32 checksums (also -blake2; not with -f15)\n"
    L"  -p[PWD]    encrypt file data with a password (asked twice on the terminal without PWD)\n"
    L"  -hp[PWD]   encrypt file data and headers (names, sizes, comment)\n"
    L"  -kdf N     key derivation cost: 2^N iterations, N from 0 to 24 (default 15; not with\n"
    L"             -f15, whose key derivation has a fixed cost)\n"
    L"  -z FILE    archive comment from a UTF-8 text file\n"
    L"  -sfx FILE  put FILE (the self-extracting module) in front of the archive\n"
    L"  -v SIZE    split into volumes of SIZE bytes (e.g. 100m, 1440k): NAME.part1.zof,\n"
    L"             NAME.part2.zof, ...; with -f15 NAME.zof, NAME.z00, NAME.z01, ...;\n"
    L"             x and t are given the first volume\n"
    L"  -ol        store symbolic links as links (default: store what they point to)\n"
    L"  -oh        store further names of a hard-linked file as hard links\n"
    L"  -oi        store files identical to one stored before as copies of it\n"
    L"  -os        store the alternate data streams of files (Windows only)\n"
    L"  -ow        store the security descriptors (owner, group, DACL) of files (Windows\n"
    L"             only; x restores them)\n"
    L"  -special   read FIFOs and devices named on the command line as files; without it\n"
    L"             they are skipped with a warning (inside folders they always are)\n"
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
    FileVolumeSink(const std::wstring& firstName, bool oldNumbering)
        : name(firstName), oldNumbering(oldNumbering)
    {
    }
    bool Open() { return file.CreateOrReport(name.c_str(), FILE_MODE_WRITE_ONLY); }
    bool Put(const uint8_t* data, size_t size) override { return file.Write(data, size); }
    bool NextVolume() override
    {
        if (!file.Close()) return false;
        wchar_t next[NAME_CAPACITY];
        CopyBounded(next, name.c_str(), NAME_CAPACITY);
        NextVolumeName(next, NAME_CAPACITY, oldNumbering);
        if (next[0] == 0) return false;
        name = next;
        names.push_back(name);
        return Open();
    }
    bool Close() { return file.Close(); }

    std::vector<std::wstring> names;  // volumes after the first
    bool splitting = false;           // the archive is written as a volume set
    bool Splitting() const { return splitting; }

private:
    std::wstring name;
    bool oldNumbering;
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

std::wstring WithoutTrailingSeparators(std::wstring path)
{
    while (path.size() > 1 && IsPathSeparator(path.back())) path.pop_back();
    return path;
}

// Names longer than this cannot be read back (readers hold names in NAME_CAPACITY units).
constexpr size_t MAX_STORED_NAME = NAME_CAPACITY - 1;

void Warn(const std::wstring& text)
{
    PrintError(L"zof: " + text + L"\n");
    SetExitCode(ZOF_EXIT_WARNING);
}

// Writes the items named on the command line into the archive, folders with everything
// below them. The walk keeps, for each folder on the way down, only the sorted names of
// the items still to visit (sorted so the archive does not depend on the order the system
// lists them in); each item is looked at again when its turn comes and written at once, so
// memory grows with the names of one path's pending siblings, not with the tree, and the
// depth is limited only by the file system. Linked folders are not followed. Either format's
// writer serves: they share their entry and option types.
// Links, hard links and copies exist in the 5.0 format only (zof a refuses -ol, -oh and -oi
// with -f15, so the older writer never gets one).
bool AddLinkEntry(ArchiveWriter& writer, const WriterEntry& entry) { return writer.AddLink(entry); }
bool AddLinkEntry(ArchiveWriter15&, const WriterEntry&) { return false; }

// A service header after a file: its security descriptor ("ACL", no stream name) or one of its
// streams ("STM"), whose name is stored in UTF-8 in the 5.0 format and as zero-terminated
// UTF-16 in the 1.5 format.
bool AddFileService(ArchiveWriter& writer, const wchar_t* kind, const std::vector<uint8_t>& data,
                    const std::wstring& streamName)
{
    std::string utf8 = ToUtf8(streamName.c_str());
    return writer.AddService(kind, data, false, std::vector<uint8_t>(utf8.begin(), utf8.end()));
}
bool AddFileService(ArchiveWriter15& writer, const wchar_t* kind, const std::vector<uint8_t>& data,
                    const std::wstring& streamName)
{
    std::vector<uint8_t> utf16;
    for (wchar_t c : streamName) AppendU16(utf16, static_cast<uint16_t>(c));
    if (!streamName.empty()) AppendU16(utf16, 0);
    return writer.AddService(kind, data, 0, utf16);
}

// Reads an open file to its end into memory.
void ReadAllFrom(DiskFile& file, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    std::vector<uint8_t> block(READ_BLOCK);
    for (;;) {
        PollUserBreak();
        int32_t got = file.Read(block.data(), block.size());
        if (got <= 0) break;
        bytes.insert(bytes.end(), block.begin(), block.begin() + got);
    }
}

// A regular file's data: either writer reads it through a window, as often as it needs (so
// memory follows the dictionary, not the file).
template <class Writer>
bool AddFileData(Writer& writer, const WriterEntry& entry, DiskFile& file, uint64_t size)
{
    FileEntrySource source(file);
    return writer.AddFile(entry, source, size);
}

template <class Writer>
class TreeAdder {
public:
    TreeAdder(Writer& writer, const std::wstring& archiveName, ConsoleInterface& ui,
              bool readSpecial, const FileVolumeSink& sink)
        : writer(writer), archiveName(archiveName), ui(ui), readSpecial(readSpecial), sink(sink)
    {
    }

    // -ol: symbolic links and junctions stored as links (otherwise what they point to);
    // -oh: further names of a hard-linked file stored as hard links; -oi: files identical to
    // one stored before stored as copies of it. splitting: the archive is split into volumes.
    bool storeLinks = false;
    bool storeHardLinks = false;
    bool storeCopies = false;
    bool splitting = false;
    // -ow: each file's security descriptor; -os: its alternate streams (Windows only).
    bool storeSecurity = false;
    bool storeStreams = false;

    // One command-line operand; archivePath empty stores what is inside the folder under
    // its own names. False when writing failed.
    bool AddOperand(const std::wstring& diskPath, const std::wstring& archivePath)
    {
        FoundEntry found;
        if (!FindOne(diskPath.c_str(), &found)) {
            ReportOpenError(nullptr, diskPath.c_str());
            return true;
        }
        if (!found.isDirectory || found.isReparsePoint)
            return AddItem(diskPath, archivePath, found, readSpecial);
        if (!archivePath.empty() && !AddItem(diskPath, archivePath, found, false)) return false;
        std::vector<Folder> stack;
        stack.emplace_back();
        if (!ListFolder(diskPath, archivePath, stack.back())) stack.pop_back();
        while (!stack.empty()) {
            Folder& top = stack.back();
            if (top.next == top.names.size()) {
                stack.pop_back();
                continue;
            }
            std::wstring leaf = std::move(top.names[top.next++]);
            std::wstring disk = top.diskPath + L"\\" + leaf;
            std::wstring stored = top.archivePath.empty() ? leaf : top.archivePath + L"\\" + leaf;
            if (stored.size() > MAX_STORED_NAME) {
                Warn(L"name longer than " + std::to_wstring(MAX_STORED_NAME) +
                     L" characters, not added: " + disk);
                continue;
            }
            if (!FindOne(disk.c_str(), &found)) continue;  // gone since the folder was read
            if (!AddItem(disk, stored, found, false)) return false;
            if (found.isDirectory && !found.isReparsePoint) {
                Folder inner;
                // top is not used past this point: the push may move it.
                if (ListFolder(disk, stored, inner)) stack.push_back(std::move(inner));
            }
        }
        return true;
    }

    size_t Added() const { return added; }

private:
    struct Folder {
        std::wstring diskPath, archivePath;
        std::vector<std::wstring> names;  // sorted, visited from `next` on
        size_t next = 0;
    };

    bool ListFolder(const std::wstring& diskPath, const std::wstring& archivePath, Folder& folder)
    {
        folder.diskPath = diskPath;
        folder.archivePath = archivePath;
        // The search holds the mask and each result's full name in PATH_CAPACITY units; a
        // longer one would be cut and name something else.
        if (diskPath.size() + 2 >= PATH_CAPACITY) {
            Warn(L"path too long to search, its contents are not added: " + diskPath);
            return false;
        }
        DirectoryScan scan;
        scan.SetMask((diskPath + L"\\*").c_str());
        FoundEntry child;
        while (scan.Next(&child)) {
            if (wcslen(child.name) + 1 >= PATH_CAPACITY) {
                Warn(L"path too long, not added: " + std::wstring(child.name) + L"...");
                continue;
            }
            folder.names.emplace_back(FindNamePart(child.name));
        }
        if (child.searchFailed) {
            // Its contents are missing from the archive: say so, and end with a warning.
            Warn(L"cannot read the folder " + diskPath + L"; its contents are not added");
        }
        std::sort(folder.names.begin(), folder.names.end());
        return !folder.names.empty();
    }

    bool AddItem(const std::wstring& diskPath, const std::wstring& stored, const FoundEntry& found,
                 bool special)
    {
        // The archive being written is not stored in itself.
        if (CompareIgnoreCase(diskPath.c_str(), archiveName.c_str()) == 0) return true;
        if (found.isSpecial && !special) {
            // Reading a FIFO waits for a writer, a device may never end.
            Warn(L"not a file or folder (FIFO, device or socket), not added: " + diskPath +
                 L" (-special reads one named on the command line)");
            return true;
        }
        // Nor are its volumes written so far.
        for (const std::wstring& volume : sink.names)
            if (CompareIgnoreCase(diskPath.c_str(), volume.c_str()) == 0) return true;
        WriterEntry entry;
        entry.name = stored;
        entry.attributes = found.attributes;
        // A folder the owner may not write to is not what the read-only mark means (on
        // Windows it protects nothing inside a folder); stored, it would make the folder
        // unwritable where it is extracted, so its own files could not be put in it.
        if (found.isDirectory) entry.attributes &= ~ATTRIBUTE_READONLY;
        entry.mtime = found.modified;
        if (!ui.quiet) PrintNameOut(L"Adding " + stored);
        if (found.isReparsePoint && storeLinks) {
            bool junction = false;
            if (!ReadLinkTarget(diskPath.c_str(), &entry.linkTarget, &junction)) {
                ReportOpenError(nullptr, diskPath.c_str());
                return true;
            }
            entry.linkType = junction ? WRITER_LINK_JUNCTION : NATIVE_SYMLINK_TYPE;
            entry.linkToDirectory = found.isDirectory;
            if (!AddLinkEntry(writer, entry)) return CannotStore(diskPath);
        } else if (found.isDirectory) {
            if (!writer.AddDirectory(entry)) return CannotStore(diskPath);
        } else {
            LinkIdentity identity;
            std::pair<uint64_t, uint64_t> fileKey;
            bool firstName = false;
            if (storeHardLinks && GetFileIdentity(diskPath.c_str(), &identity) &&
                identity.links > 1) {
                fileKey = std::make_pair(identity.volume, identity.index);
                auto seen = hardLinked.find(fileKey);
                if (seen != hardLinked.end()) {
                    entry.linkType = WRITER_LINK_HARD;
                    entry.linkTarget = seen->second;
                    if (!AddLinkEntry(writer, entry)) return CannotStore(diskPath);
                    added++;
                    return true;
                }
                firstName = true;
            }
            DiskFile file;
            if (!file.OpenOrReport(diskPath.c_str())) return true;
            // FIFOs and devices cannot be read twice: their data is taken whole.
            bool whole = found.isSpecial;
            std::vector<uint8_t> data;
            uint64_t size = 0;
            if (whole) {
                ReadAllFrom(file, data);
                size = data.size();
            } else {
                int64_t length = file.QuerySize();
                size = length > 0 ? static_cast<uint64_t>(length) : 0;
            }
            if (firstName) hardLinked[fileKey] = stored;
            if (storeCopies && size != 0) {
                // Only the size and a digest of each stored file are kept, not its data.
                ContentKey key;
                Sha256Context context;
                Sha256Init(context);
                if (whole) {
                    Sha256Update(context, data.data(), data.size());
                } else {
                    std::vector<uint8_t> block(READ_BLOCK);
                    size = 0;
                    for (int32_t got; (got = file.Read(block.data(), block.size())) > 0;) {
                        PollUserBreak();
                        Sha256Update(context, block.data(), static_cast<size_t>(got));
                        size += static_cast<uint64_t>(got);
                    }
                    file.Seek(0, FILE_FROM_BEGIN);
                }
                key.size = size;
                Sha256Final(context, key.digest.data());
                auto seen = contents.find(key);
                if (seen != contents.end()) {
                    entry.linkType = WRITER_LINK_COPY;
                    entry.linkTarget = seen->second;
                    if (!AddLinkEntry(writer, entry)) return CannotStore(diskPath);
                    added++;
                    return true;
                }
                contents[key] = stored;
            }
            bool written = whole ? writer.AddFile(entry, data.data(), data.size())
                                 : AddFileData(writer, entry, file, size);
            if (!written) return CannotStore(diskPath);
            if (!AddFileExtras(diskPath, stored)) return CannotStore(diskPath);
        }
        added++;
        return true;
    }

    // The service headers that follow a file just stored: its security descriptor and its
    // streams, as asked for. What cannot be read is left out with a warning.
    bool AddFileExtras(const std::wstring& diskPath, const std::wstring& stored)
    {
        if (storeSecurity) {
            std::vector<uint8_t> descriptor;
            if (!ReadSecurityDescriptor(diskPath, &descriptor))
                Warn(L"cannot read the security data of " + diskPath + L", not added");
            else if (!AddFileService(writer, L"ACL", descriptor, L""))
                return false;
        }
        if (storeStreams) {
            std::vector<std::wstring> streams;
            if (!ListStreams(diskPath, &streams))
                Warn(L"cannot list the streams of " + diskPath + L", not added");
            for (const std::wstring& name : streams) {
                std::vector<uint8_t> data;
                if (!ReadWholeFile((diskPath + name).c_str(), data)) continue;
                if (!ui.quiet) PrintNameOut(L"Adding " + stored + name);
                if (!AddFileService(writer, L"STM", data, name)) return false;
            }
        }
        return true;
    }

    bool CannotStore(const std::wstring& diskPath) const
    {
        if (splitting)
            PrintError(L"zof: cannot store " + diskPath + L" (volume size too small?)\n");
        else
            PrintError(L"zof: cannot compress " + diskPath + L"\n");
        return false;
    }

    struct ContentKey {
        uint64_t size = 0;
        std::array<uint8_t, SHA256_DIGEST_SIZE> digest{};
        bool operator<(const ContentKey& other) const
        {
            return size != other.size ? size < other.size : digest < other.digest;
        }
    };

    Writer& writer;
    const std::wstring& archiveName;
    ConsoleInterface& ui;
    bool readSpecial;
    const FileVolumeSink& sink;
    size_t added = 0;
    // First archive name of each hard-linked file and of each content (for -oh and -oi).
    std::map<std::pair<uint64_t, uint64_t>, std::wstring> hardLinked;
    std::map<ContentKey, std::wstring> contents;
};

void ReportVolumes(const ConsoleInterface& ui, const std::wstring& firstName, uint32_t count)
{
    if (ui.quiet || count <= 1) return;
    wchar_t line[64];
    FormatText(line, std::size(line), L"%u volumes\n", count);
    PrintOut(L"First volume " + firstName + L", " + line);
}

// The comment, then every operand with what lies below it, then the end of the archive.
// False when writing failed.
template <class Writer>
bool WriteTree(Writer& writer, const std::wstring& archiveName, const std::wstring& comment,
               const std::vector<std::pair<std::wstring, std::wstring>>& roots, ConsoleInterface& ui,
               bool readSpecial, const FileVolumeSink& sink, bool storeSecurity,
               bool storeStreams, size_t* added)
{
    if (!comment.empty() && !writer.AddComment(comment)) {
        PrintError(L"zof: the comment does not fit into a volume\n");
        return false;
    }
    TreeAdder<Writer> adder(writer, archiveName, ui, readSpecial, sink);
    adder.splitting = sink.Splitting();
    adder.storeSecurity = storeSecurity;
    adder.storeStreams = storeStreams;
    for (const auto& root : roots)
        if (!adder.AddOperand(root.first, root.second)) return false;
    *added = adder.Added();
    return writer.Finish();
}

int AddCommand(std::vector<std::wstring>& args, ConsoleInterface& ui)
{
    ArchiveWriterOptions options;
    options.level = 3;
    bool storeLinks = false, storeHardLinks = false, storeCopies = false;
    bool storeStreams = false, storeSecurity = false;
    bool kdfGiven = false, format15 = false, dictionaryGiven = false;
    std::wstring commentFile, moduleFile;
    std::vector<std::wstring> operands;
    bool readSpecial = false;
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
            kdfGiven = true;
            continue;
        }
        if (a.size() == 3 && a.compare(0, 2, L"-m") == 0 && a[2] >= L'0' && a[2] <= L'5') {
            options.level = a[2] - L'0';
        } else if (a == L"-f15" || a == L"-f50") {
            format15 = a == L"-f15";
        } else if (a == L"-md" || a == L"-z" || a == L"-sfx") {
            if (i + 1 >= args.size()) return UsageError(a + L" needs a value");
            const std::wstring& value = args[++i];
            if (a == L"-md") {
                uint64_t size = ParseSizeArgument(value);
                if (size < 0x20000 || size > 0x40000000)
                    return UsageError(L"dictionary size must be from 128k to 1g: " + value);
                options.dictionarySize = static_cast<uint32_t>(size);
                dictionaryGiven = true;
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
        } else if (a == L"-os") {
            storeStreams = true;
        } else if (a == L"-ow") {
            storeSecurity = true;
        } else if (a == L"-s") {
            options.solid = true;
        } else if (a.compare(0, 3, L"-mt") == 0 && a.size() > 3) {
            uint64_t threads = ParseSizeArgument(a.substr(3));
            if (!IsDecimalDigit(a.back()) || threads < 1 || threads > 64)
                return UsageError(L"-mt needs a thread count from 1 to 64: " + a);
            options.threads = static_cast<unsigned>(threads);
        } else if (a == L"-special") {
            readSpecial = true;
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
    if (format15) {
        if (options.blake2sp) return UsageError(L"-htb needs the 5.0 format");
        if (kdfGiven) return UsageError(L"-kdf needs the 5.0 format");
        if (storeLinks || storeHardLinks || storeCopies)
            return UsageError(L"-ol, -oh and -oi need the 5.0 format");
        if (options.dictionarySize > (4u << 20))
            return UsageError(L"-f15 dictionaries are at most 4m");
    }
    if (options.solid && options.level == 0)
        return UsageError(L"-s needs compression (-m1..-m5)");
    if (!SystemKeepsFileExtras()) {
        // Nothing to store here: said once, and the archive is made without them.
        if (storeStreams)
            PrintError(L"zof: -os is not applicable on this system (files have no alternate "
                       L"streams here); nothing is stored for it\n");
        if (storeSecurity)
            PrintError(L"zof: -ow is not applicable on this system (files have no Windows "
                       L"security descriptors here); nothing is stored for it\n");
        storeStreams = storeSecurity = false;
    }
    // The strongest level reaches farther by default (below it the gain is smaller than the
    // time); extraction then needs that much window.
    if (!dictionaryGiven && !format15 && options.level == 5) options.dictionarySize = LEVEL5_DEFAULT_DICTIONARY;
    std::wstring archiveName = operands[0];
    // 1.5 sets are numbered in the extension (NAME.zof, NAME.z00, ...), so the first volume
    // keeps the name given.
    if (options.volumeSize != 0 && !format15) archiveName = FirstVolumeName(archiveName);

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

    // Every operand is looked up before the archive is made, so a mistyped name costs nothing.
    std::vector<std::pair<std::wstring, std::wstring>> roots;
    for (size_t i = 1; i < operands.size(); i++) {
        std::wstring disk = WithoutTrailingSeparators(operands[i]);
        wchar_t stored[NAME_CAPACITY];
        SafeRelativeName(disk.c_str(), stored, NAME_CAPACITY);
        FoundEntry found;
        if (!FindOne(disk.c_str(), &found)) {
            ReportOpenError(nullptr, disk.c_str());
            continue;
        }
        if (stored[0] == 0 || wcscmp(stored, L".") == 0) {
            // "." or a root: store what is inside under its own names.
            if (!found.isDirectory) {
                ReportOpenError(nullptr, disk.c_str());
                continue;
            }
            stored[0] = 0;
        }
        roots.emplace_back(disk, stored);
    }

    FileVolumeSink sink(archiveName, format15);
    sink.splitting = options.volumeSize != 0;
    if (!sink.Open()) return CurrentExitCode();
    size_t added = 0;
    // Packed entries wait beside the archive once they outgrow this much memory.
    FileSpool spool(archiveName, 8u << 20);
    options.spool = &spool;
    if (format15) {
        ArchiveWriter15 writer(sink);
        if (!writer.Begin(options)) {
            if (options.volumeSize != 0) return UsageError(L"the volume size is too small");
            return UsageError(L"the compression options cannot be used");
        }
        if (!WriteTree(writer, archiveName, comment, roots, ui, readSpecial, sink, storeSecurity,
                       storeStreams, &added))
            return ZOF_EXIT_FATAL;
        if (!sink.Close()) return CurrentExitCode();
        ReportVolumes(ui, archiveName, writer.VolumeCount());
        if (added == 0 && CurrentExitCode() == ZOF_EXIT_OK) SetExitCode(ZOF_EXIT_NO_FILES);
        return CurrentExitCode();
    }
    ArchiveWriter writer(sink);
    if (!writer.Begin(options)) {
        if (options.volumeSize != 0) return UsageError(L"the volume size is too small");
        return UsageError(L"the compression options cannot be used");
    }
    if (!comment.empty() && !writer.AddComment(comment))
        return UsageError(L"the comment does not fit into a volume");
    TreeAdder<ArchiveWriter> adder(writer, archiveName, ui, readSpecial, sink);
    adder.storeLinks = storeLinks;
    adder.storeHardLinks = storeHardLinks;
    adder.storeCopies = storeCopies;
    adder.storeSecurity = storeSecurity;
    adder.storeStreams = storeStreams;
    adder.splitting = options.volumeSize != 0;
    for (const auto& root : roots)
        if (!adder.AddOperand(root.first, root.second)) return ZOF_EXIT_FATAL;
    added = adder.Added();
    if (!writer.Finish()) return UsageError(L"cannot finish the archive");
    if (!sink.Close()) return CurrentExitCode();
    ReportVolumes(ui, archiveName, writer.VolumeCount());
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
    if (haveComment) {
        comment.push_back(0);
        PrintNameOut(L"Comment:\n" + std::wstring(comment.data()) + L"\n", true);
    }
    PrintNameOut(L"Archive: " + archiveName + (archive.is_solid ? L" (solid)" : L""));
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
            FormatText(line, std::size(line), L"%12lld %12lld  %-16s  %s  %-17s  %s%s%s",
                       static_cast<long long>(e.directory ? 0 : e.unpacked_size),
                       static_cast<long long>(e.packed_size), when, attr.c_str(), check, e.name,
                       e.encrypted ? L" (encrypted)" : L"",
                       e.split_before || e.split_after ? L" (split)" : L"");
            std::wstring text = line;
            if (e.redirection_type != 0) {
                static const wchar_t* const KINDS[] = {L"", L"->", L"->", L"=> junction", L"== hard link to", L"== copy of"};
                const wchar_t* kind = e.redirection_type < 6 ? KINDS[e.redirection_type] : L"-> (unknown kind)";
                text += std::wstring(L" ") + kind + L" " + e.redirection_target;
            }
            PrintNameOut(text);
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
    ReadAllFrom(file, bytes);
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
        // Whatever ended the run has said so; if nothing did, the exit code is not left to
        // speak alone.
        if (ui.errors == 0 && exit != ZOF_EXIT_CANCEL && exit != ZOF_EXIT_OK)
            PrintError(L"zof: stopped by an error (exit code " + std::to_wstring(int(exit)) + L")\n");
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
