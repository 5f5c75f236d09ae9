// Restoring what an entry carries besides plain data: symbolic links and junctions, hard links
// and copies of files extracted earlier, and the "ACL" (security descriptor) and "STM"
// (alternate stream) service headers that follow a file. Link targets pass the target check
// (LinkTargets.h) first; hard-link and copy sources are output paths inside the destination
// and must not lead through a link. Problems are reported here, with their exit codes.
#pragma once
#include <cstddef>

#include "extract/LinkTargets.h"

class ArchiveReader;
class DiskFile;
struct EntryRecord;
struct ExtractOptions;

// Link kinds of the redirection record.
enum RedirectionType : uint32_t {
    REDIRECTION_NONE = 0,
    REDIRECTION_UNIX_SYMLINK = 1,
    REDIRECTION_WINDOWS_SYMLINK = 2,
    REDIRECTION_JUNCTION = 3,
    REDIRECTION_HARD_LINK = 4,
    REDIRECTION_FILE_COPY = 5,
};

// Types 1 to 3. False without a message when the target is refused, with messages 220 (and
// 225 when a missing privilege is the likely cause) and exit code 9 when the system refused
// the link. A link made is added to `created`.
bool CreateSymbolicLink(const ExtractOptions& options, const wchar_t* archiveName,
                        const wchar_t* link, const EntryRecord& entry, CreatedLinks& created);
// Type 4. A target that does not exist (not extracted yet) or leads through a link gives
// messages 221 and 222 and exit code 9; a refused link message 221 and exit code 9.
bool CreateHardLink(const ExtractOptions& options, const wchar_t* archiveName, const wchar_t* link,
                    const wchar_t* target);
// Type 5: copies `source` (extracted earlier) into the already created `output`. A source that
// cannot be opened or leads through a link gives messages 114 and 210 and exit code 6.
bool CopyExtractedFile(const ExtractOptions& options, DiskFile& output, const wchar_t* archiveName,
                       const wchar_t* outputPath, const wchar_t* source);
// An "ACL" or "STM" service header that follows an entry which produced `path`.
void ApplyServiceHeader(const ExtractOptions& options, ArchiveReader& archive, const wchar_t* path);

// Stream names are stored with their leading ":" (":name", or ":name:$DATA"); a name without
// it, or with a path separator in it, could name another file and is refused.
bool IsValidStreamName(const wchar_t* name);
