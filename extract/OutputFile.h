// Creating output items: the overwrite question and its answers, the rename it offers, the
// short-name clash work-around, output files with the invalid-name retry, and folder entries.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/TimeValue.h"

class DiskFile;
class OutputGuard;
struct EntryRecord;
struct ExtractOptions;

// Results of AskOverwrite that PrepareOutputFile acts on.
enum OverwriteAnswer : int32_t {
    OVERWRITE_ANSWER_REPLACE = 0,  // the existing item is to be replaced
    OVERWRITE_ANSWER_SKIP = 1,
    OVERWRITE_ANSWER_RENAMED = 4,  // the path now holds a new name; test it again
    OVERWRITE_ANSWER_CANCEL = 6,
};

int32_t AskOverwrite(ExtractOptions& options, wchar_t* path, size_t capacity, int64_t size,
                     const TimeValue& mtime);

// Makes room for the output at `path` (asking about an existing item) and creates `file` for it
// when one is given: staged under a temporary name, so the item at `path` (a file, or a link,
// which is never followed) stays as it is until the finished file is committed onto it.
// Without a file the existing item is deleted (room for a link or folder). A path the guard
// refuses counts as skipped; the guard has reported it.
bool PrepareOutputFile(ExtractOptions& options, OutputGuard& guard, DiskFile* file, wchar_t* path,
                       size_t capacity, bool* skipped, int64_t size, const TimeValue& mtime,
                       bool writeOnly, const wchar_t* archiveName);

// The output file of an entry, retried once with invalid characters replaced when the system
// refuses the name; `path` keeps the name actually used.
bool CreateOutputFile(ExtractOptions& options, OutputGuard& guard, const EntryRecord& entry,
                      DiskFile& file, wchar_t* path, size_t capacity, const wchar_t* archiveName);

// A folder entry; gives true when the folder exists afterwards. Its times and attributes are
// handed to the guard, which applies them at the end of the run.
bool CreateFolderEntry(ExtractOptions& options, OutputGuard& guard, const EntryRecord& entry,
                       wchar_t* path, size_t capacity, const wchar_t* archiveName);

// The system services the short-name clash work-around needs; the default is the system's own
// (platform/ShortNames.h). Only Windows has 8.3 short names; elsewhere there are none, and the
// work-around never applies.
class ShortNameSystem {
public:
    virtual ~ShortNameSystem() = default;
    virtual bool GetLongName(const wchar_t* path, wchar_t* out, size_t capacity);
    virtual bool GetShortName(const wchar_t* path, wchar_t* out, size_t capacity);
    virtual bool Exists(const wchar_t* path);
    virtual bool Rename(const wchar_t* from, const wchar_t* to);
    virtual bool CreateEmpty(const wchar_t* path);
    virtual bool Delete(const wchar_t* path);
};
ShortNameSystem& CurrentShortNameSystem();
// Installs a provider (null restores the default) and returns the previous one.
ShortNameSystem* SetShortNameSystem(ShortNameSystem* system);

// A requested name equal to the short name of a different existing file would open that file:
// the other file is renamed away and back so the system gives it a new short name.
bool ResolveShortNameClash(const wchar_t* path, ShortNameSystem& system);
