// Symbolic links, junctions, hard links, file copies, security descriptors and streams.
#include "extract/LinkEntries.h"

#include <cwchar>
#include <string>
#include <vector>

#include "archive/ArchiveReader.h"
#include "extract/ExtractOptions.h"
#include "extract/OutputNames.h"
#include "platform/Directory.h"
#include "platform/DiskFile.h"
#include "platform/ErrorState.h"
#include "platform/FileSecurity.h"
#include "platform/Links.h"
#include "platform/PathNames.h"
#include "platform/Text.h"

namespace {

// A copy moves the file in blocks of this size, polling for a break before each.
constexpr size_t COPY_BLOCK = 0x100000;
// Longest stream name read from a 5.0 header, in bytes.
constexpr size_t MAX_STREAM_NAME_BYTES = 8191;

// The privileges are asked for once per process: one flag for the links, one for security.
bool linkPrivilegesAsked = false;
bool securityPrivilegesAsked = false;
// Whether enabling SeSecurityPrivilege succeeded on the first request; it is passed to every later
// ApplySecurityDescriptor call, and SeRestorePrivilege's result is not kept.
bool securityPrivilegeHeld = false;

// Adds the need-admin hint only for a privilege error when the process is not an administrator;
// callers show their own failure message first.
void ReportMissingPrivilege(uint32_t systemError)
{
    if (IsPrivilegeError(systemError) && !IsAdministrator()) ShowMessage(MK_NEED_ADMIN);
}

// Shared by both refusals in CreateHardLink; targetMissing adds the hint that the target must be
// extracted first, and the create exit code is set either way.
void ReportHardLinkFailure(const wchar_t* link, bool targetMissing)
{
    ShowMessage(MK_CANNOT_CREATE_HARDLINK, link);
    if (targetMissing) ShowMessage(MK_LINK_TARGET_FIRST);
    SetExitCode(ZOF_EXIT_CREATE);
}

// Test mode or restore_security off returns before any data is read; an unreadable or empty
// descriptor is skipped silently, so privileges are requested only once a real descriptor is in
// hand.
void ApplySecurity(const ExtractOptions& options, ArchiveReader& archive, const wchar_t* path)
{
    if (options.test_mode || !options.restore_security) return;
    if (!SystemHasSecurityDescriptors()) {
        ShowMessage(MK_SECURITY_NOT_APPLICABLE, archive.Name(), path);
        return;
    }
    std::vector<uint8_t> descriptor;
    if (!archive.ReadServiceData(&descriptor, nullptr, false) || descriptor.empty()) return;
    if (!securityPrivilegesAsked) {
        securityPrivilegesAsked = true;
        securityPrivilegeHeld = EnablePrivilege(L"SeSecurityPrivilege");
        EnablePrivilege(L"SeRestorePrivilege");
    }
    uint32_t error = 0;
    // A failure gives the security message, the need-admin hint for access-denied outside
    // administrator, and only a warning exit code.
    if (ApplySecurityDescriptor(path, descriptor.data(), descriptor.size(), securityPrivilegeHeld,
                                &error))
        return;
    ShowMessage(MK_SECURITY_FAILED, archive.Name(), path);
    if (IsAccessDeniedError(error) && !IsAdministrator()) ShowMessage(MK_NEED_ADMIN);
    SetExitCode(ZOF_EXIT_WARNING);
}

// The stream's name is the header's service data: UTF-16 units in the 1.5 format (up to the
// first zero unit), UTF-8 in the 5.0 format.
std::wstring StreamNameOf(const ArchiveReader& archive)
{
    const std::vector<uint8_t>& data = archive.service->service_data;
    std::wstring name;
    // 1.5 format pairs bytes little-endian and drops a trailing odd byte: bytes 3A 00 61 00 00 00
    // give ":a".
    if (archive.format == FORMAT_15) {
        for (size_t i = 0; i + 1 < data.size(); i += 2) {
            wchar_t unit = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
            if (unit == 0) break;
            name += unit;
        }
        return name;
    }
    // The 5.0 name is capped at 8191 bytes before conversion, and FromUtf8 gets c_str, so a zero
    // byte inside ends the name there.
    size_t nameBytes = data.size();
    if (nameBytes > MAX_STREAM_NAME_BYTES) nameBytes = MAX_STREAM_NAME_BYTES;
    std::string utf8(reinterpret_cast<const char*>(data.data()), nameBytes);
    return FromUtf8(utf8.c_str());
}

// The name is checked before test mode, so a bad name is a checksum error in tests too; test mode
// calls ReadServiceData with its test flag and writes nothing.
void ApplyStream(const ExtractOptions& options, ArchiveReader& archive, const wchar_t* path)
{
    std::wstring streamName = StreamNameOf(archive);
    if (!IsValidStreamName(streamName.c_str())) {
        ShowMessage(MK_BAD_STREAM_NAME, archive.Name(), path);
        SetExitCode(ZOF_EXIT_CHECKSUM);
        return;
    }
    if (options.test_mode) {
        archive.ReadServiceData(nullptr, nullptr, true);
        return;
    }
    if (!SystemHasStreams()) {
        ShowMessage(MK_STREAMS_NOT_APPLICABLE, archive.Name(), path);
        return;
    }
    // A one-character name followed by ":" would read as a drive.
    std::wstring base = path[0] != 0 && path[1] == 0 ? std::wstring(L".\\") + path : path;
    FoundEntry found;
    bool baseFound = FindOne(base.c_str(), &found);
    // A read-only base would refuse the stream, so the flag is cleared first and the saved
    // attributes come back at the end.
    if (baseFound && (found.attributes & ATTRIBUTE_READONLY) != 0)
        SetAttributesByName(base.c_str(), found.attributes & ~ATTRIBUTE_READONLY);
    // With path "a" and stream ":s" the opened name is ".\a:s", not "a:s".
    std::wstring full = base + streamName;
    DiskFile stream;
    // When the stream cannot be created no data is read, but the base's times and attributes are
    // still restored.
    if (stream.CreateOrReport(full.c_str(), FILE_MODE_UPDATE | FILE_MODE_SHARE_READ)) {
        archive.ReadServiceData(nullptr, &stream, false);
        stream.Close();
    }
    if (baseFound) {
        // Adding a stream changes the file's times; they are put back as they were.
        SetTimesByName(base.c_str(), &found.modified, &found.created, &found.accessed);
        SetAttributesByName(base.c_str(), found.attributes);
    }
}

}  // namespace

// ":a" and ":name:$DATA" pass; ":", "a:b" and ":x\y" fail, the last for its separator.
bool IsValidStreamName(const wchar_t* name)
{
    if (name[0] != L':' || name[1] == 0) return false;
    for (const wchar_t* p = name; *p != 0; p++)
        if (IsPathSeparator(*p)) return false;
    return true;
}

bool CreateSymbolicLink(const ExtractOptions& options, const wchar_t* archiveName,
                        const wchar_t* link, const EntryRecord& entry, CreatedLinks& created)
{
    // Privileges are requested on the first call only, whether or not the link is then allowed.
    if (!linkPrivilegesAsked) {
        linkPrivilegesAsked = true;
        EnablePrivilege(L"SeRestorePrivilege");
        EnablePrivilege(L"SeCreateSymbolicLinkPrivilege");
    }
    const wchar_t* target = entry.redirection_target;
    bool absolute = wcsncmp(target, L"\\??\\", 4) == 0;
    if (!options.allow_any_link_target &&
        (absolute || IsCompletePath(target) ||
         !IsSafeLinkTarget(options, entry.name, link, target, &created)))
        return false;
    MakeFolderPath(link, true);

    SymbolicLinkRequest request;
    request.link = link;
    request.target = target;
    // A directory entry, or one whose target is marked as a directory, gets a folder link.
    request.folder = entry.directory || entry.target_is_directory;
    request.junction = entry.redirection_type == REDIRECTION_JUNCTION;
    std::vector<uint8_t> reparse(REPARSE_BUFFER_SIZE);
    request.reparseSize = BuildReparseData(target, request.junction, reparse.data(), reparse.size());
    if (request.reparseSize == 0) return false;  // a target too long for the reparse data
    request.reparseData = reparse.data();
    // Each time is passed only when its mode is non-zero, otherwise a null pointer.
    request.modified = options.mtime_mode != 0 ? &entry.mtime : nullptr;
    request.created = options.ctime_mode != 0 ? &entry.ctime : nullptr;
    request.accessed = options.atime_mode != 0 ? &entry.atime : nullptr;
    uint32_t error = 0;
    // Only LINK_OK records the link, in LinkKey form, so later target checks know it was made in
    // this run; placeholder and open failures return false without a message here.
    switch (CreateSymbolicLinkItem(request, &error)) {
    case LINK_OK:
        created.insert(LinkKey(options, link));
        if (!options.no_attributes) SetAttributesByName(link, entry.attributes);
        return true;
    case LINK_PLACEHOLDER_FAILED:
    case LINK_OPEN_FAILED:
        return false;
    case LINK_SET_FAILED:
    case LINK_NOT_SUPPORTED:
        break;
    }
    ShowMessage(MK_CANNOT_CREATE_SYMLINK, archiveName, link);
    ReportMissingPrivilege(error);
    SetExitCode(ZOF_EXIT_CREATE);
    return false;
}

bool CreateHardLink(const ExtractOptions& options, const wchar_t* archiveName, const wchar_t* link,
                    const wchar_t* target)
{
    // A target reached through a link would tie the new name to whatever that link leads to.
    if (!NameExists(target) || PassesThroughLink(options, target)) {
        ReportHardLinkFailure(link, true);
        return false;
    }
    MakeFolderPath(link, true);
    if (PassesThroughLink(options, link) || !CreateHardLinkItem(link, target)) {
        ReportHardLinkFailure(link, false);
        return false;
    }
    return true;
}

bool CopyExtractedFile(const ExtractOptions& options, DiskFile& output, const wchar_t* archiveName,
                       const wchar_t* outputPath, const wchar_t* source)
{
    DiskFile input;
    bool opened;
    if (PassesThroughLink(options, source)) {
        // Copying through a link would bring in a file from outside the destination.
        ReportOpenError(archiveName, source);
        opened = false;
    } else {
        opened = input.OpenOrReport(source);
    }
    if (!opened) {
        // Both refusals, a link on the way or a failed open, end with the copy error naming source
        // and output.
        ShowMessage(MK_COPY_ERROR, archiveName, source, outputPath);
        return false;
    }
    std::vector<uint8_t> block(COPY_BLOCK);
    for (;;) {
        // The break is polled before each 1 MiB block, so a large copy can be stopped between
        // blocks; the loop ends at the first Read result of zero or less.
        PollUserBreak();
        int32_t got = input.Read(block.data(), block.size());
        if (got <= 0) break;
        output.Write(block.data(), static_cast<size_t>(got));
    }
    return true;
}

void ApplyServiceHeader(const ExtractOptions& options, ArchiveReader& archive, const wchar_t* path)
{
    const wchar_t* name = archive.service->name;
    // Names compare exactly and case-sensitively; any other service header name does nothing here.
    if (wcscmp(name, L"ACL") == 0)
        ApplySecurity(options, archive, path);
    else if (wcscmp(name, L"STM") == 0)
        ApplyStream(options, archive, path);
}
