// What keeps one extraction run from harming the file system around its destination. The
// destination folder is the user's choice; everything below it may have been planted by an
// earlier archive or by another user, so the run never follows a link it did not make itself:
// output paths that lead through a link are refused, a link at an output name is replaced (by
// renaming the finished file onto it) or kept, never written through. The guard also refuses
// output names that are the archives being read or special files (FIFO, device, socket),
// reports two entries that end up under one output name, and holds the folder times and
// attributes back until the run's files are written (a read-only folder would refuse them).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/DiskFile.h"
#include "platform/TimeValue.h"

struct ExtractOptions;

class OutputGuard {
public:
    // rootLength: characters of every output path that name the destination (see RootLength).
    void Begin(size_t rootLength);
    // Length of the destination part of output paths built with these options: the destination
    // and the separator added after it; 0 without a destination.
    static size_t RootLength(const ExtractOptions& options);

    // An archive file of the run: no output may replace it.
    void ProtectArchive(const DiskFile& archive);

    // Checks an output path before anything is made there: false, after its message and exit
    // code, when a folder on the way is a link, or the name is an archive of the run or a
    // special file. A link or an ordinary file at the name is admitted: the overwrite rules
    // decide whether it is replaced.
    bool Admits(const wchar_t* path, const wchar_t* archiveName);
    // True when the folders of path (and the name itself with includeLast) hold no link.
    bool LinkFree(const wchar_t* path, bool includeLast) const;

    // Output names of files made in this run, compared as the file system compares them.
    bool WasCreated(const wchar_t* path) const;
    void NoteCreated(const wchar_t* path);

    // A folder made (or found) for a folder entry: its attributes and times are applied by
    // FinishFolders. Null times and setAttributes false leave those unchanged.
    void DeferFolder(const wchar_t* path, bool setAttributes, uint32_t attributes,
                     const TimeValue* modified, const TimeValue* created,
                     const TimeValue* accessed);
    // Applies the deferred folder settings, innermost and latest first, each only while the
    // folder is still reached without a link; clears the list.
    void FinishFolders();

private:
    static std::wstring Key(const wchar_t* path);

    struct DeferredFolder {
        std::wstring path;
        bool setAttributes;
        uint32_t attributes;
        TimeValue modified, created, accessed;  // unset: left as they are
    };
    size_t rootLength = 0;
    std::vector<FileIdentity> archives;
    std::unordered_set<std::wstring> created;
    std::vector<DeferredFolder> folders;
};
