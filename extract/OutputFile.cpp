// Output items and the overwrite question. Existing items are never replaced without an answer
// that allows it: the interface is asked unless the options already say "all" or "never".
#include "extract/OutputFile.h"

#include <cwchar>

#include "archive/HeaderRecords.h"
#include "extract/ExtractOptions.h"
#include "extract/OutputGuard.h"
#include "extract/OutputNames.h"
#include "platform/Directory.h"
#include "platform/DiskFile.h"
#include "platform/ErrorState.h"
#include "platform/Format.h"
#include "platform/PathNames.h"
#include "platform/ShortNames.h"
#include "platform/Text.h"
#include "platform/UserInterface.h"

namespace {

ShortNameSystem defaultShortNames;
ShortNameSystem* currentShortNames = &defaultShortNames;

// Temporary names tried while renaming a clashing file away: "rtmp" + 0, 123, 246, ... 9999.
constexpr int TEMP_NAME_STEP = 123;
constexpr int TEMP_NAME_LAST = 9999;

}  // namespace

bool ShortNameSystem::Exists(const wchar_t* path) { return NameExists(path); }
bool ShortNameSystem::GetLongName(const wchar_t* path, wchar_t* out, size_t capacity)
{
    return SystemLongName(path, out, capacity);
}
bool ShortNameSystem::GetShortName(const wchar_t* path, wchar_t* out, size_t capacity)
{
    return SystemShortName(path, out, capacity);
}
bool ShortNameSystem::Rename(const wchar_t* from, const wchar_t* to)
{
    return RenameWithoutReplacing(from, to);
}
bool ShortNameSystem::CreateEmpty(const wchar_t* path)
{
    DiskFile placeholder;
    return placeholder.Create(path, FILE_MODE_WRITE_ONLY | FILE_MODE_SHARE_READ) &&
           placeholder.Close();
}
bool ShortNameSystem::Delete(const wchar_t* path) { return DeleteFileByName(path); }

ShortNameSystem& CurrentShortNameSystem() { return *currentShortNames; }

ShortNameSystem* SetShortNameSystem(ShortNameSystem* system)
{
    ShortNameSystem* previous = currentShortNames;
    currentShortNames = system != nullptr ? system : &defaultShortNames;
    return previous;
}

bool ResolveShortNameClash(const wchar_t* path, ShortNameSystem& system)
{
    wchar_t longName[NAME_CAPACITY], shortName[NAME_CAPACITY];
    if (!system.GetLongName(path, longName, NAME_CAPACITY) ||
        !system.GetShortName(path, shortName, NAME_CAPACITY))
        return false;
    const wchar_t* shortPart = FindNamePart(shortName);
    const wchar_t* longPart = FindNamePart(longName);
    if (*shortPart == 0 || CompareIgnoreCase(shortPart, longPart) == 0) return false;
    if (CompareIgnoreCase(FindNamePart(path), shortPart) != 0) return false;

    wchar_t tempName[NAME_CAPACITY];
    bool found = false;
    for (int number = 0; number <= TEMP_NAME_LAST; number += TEMP_NAME_STEP) {
        CopyBounded(tempName, longName, NAME_CAPACITY);
        wchar_t part[32];
        FormatText(part, std::size(part), L"rtmp%d", number);
        *FindNamePart(tempName) = 0;
        AppendBounded(tempName, part, NAME_CAPACITY);
        if (!system.Exists(tempName)) {
            found = true;
            break;
        }
    }
    if (!found || !system.Rename(longName, tempName)) return false;
    // A placeholder under the requested name keeps the old short name taken while the file
    // comes back, so the system has to give it a new one.
    bool placeholder = !system.Exists(path) && system.CreateEmpty(path);
    system.Rename(tempName, longName);
    if (placeholder) system.Delete(path);
    return true;
}

int32_t AskOverwrite(ExtractOptions& options, wchar_t* path, size_t capacity, int64_t size,
                     const TimeValue& mtime)
{
    for (;;) {
        if (options.overwrite_mode == OVERWRITE_NONE) return OVERWRITE_ANSWER_SKIP;
        if (options.no_questions || options.overwrite_mode == OVERWRITE_ALL) {
            ClearAttributes(path);
            return OVERWRITE_ANSWER_REPLACE;
        }
        ReplaceQuestion question;
        question.name = path;
        FoundEntry existing;
        if (FindOne(path, &existing)) {
            question.existingFound = true;
            question.existingIsFolder = existing.isDirectory;
            question.existingSize = existing.size;
            question.existingTime = existing.modified;
        }
        question.newSize = size > 0 ? static_cast<uint64_t>(size) : 0;
        question.newTime = mtime;
        switch (CurrentInterface().AskReplace(question)) {
        case REPLACE_YES: ClearAttributes(path); return OVERWRITE_ANSWER_REPLACE;
        case REPLACE_ALL:
            ClearAttributes(path);
            options.overwrite_mode = OVERWRITE_ALL;
            return OVERWRITE_ANSWER_REPLACE;
        case REPLACE_NONE: options.overwrite_mode = OVERWRITE_NONE; return OVERWRITE_ANSWER_SKIP;
        case REPLACE_RENAME: {
            wchar_t newName[NAME_CAPACITY];
            CopyBounded(newName, FindNamePart(path), NAME_CAPACITY);
            if (!CurrentInterface().AskRename(newName, NAME_CAPACITY)) continue;
            // A new name without a separator replaces only the name part; the renamed path
            // must stay as safe as any entry name.
            const wchar_t* safe = SafeRelativeName(newName);
            if (*safe == 0) continue;
            bool hasSeparator = false;
            for (const wchar_t* p = safe; *p != 0; p++) hasSeparator = hasSeparator || IsPathSeparator(*p);
            if (hasSeparator) {
                ExtractOptions pathOptions = options;
                pathOptions.command = L'X';
                pathOptions.path_mode = PATH_FULL;
                BuildOutputPath(pathOptions, safe, path, capacity);
            } else {
                *FindNamePart(path) = 0;
                AppendBounded(path, safe, capacity);
            }
            if (NameExists(path)) continue;
            return OVERWRITE_ANSWER_RENAMED;
        }
        case REPLACE_CANCEL: return OVERWRITE_ANSWER_CANCEL;
        case REPLACE_NO:
        default: return OVERWRITE_ANSWER_SKIP;
        }
    }
}

bool PrepareOutputFile(ExtractOptions& options, OutputGuard& guard, DiskFile* file, wchar_t* path,
                       size_t capacity, bool* skipped, int64_t size, const TimeValue& mtime,
                       bool writeOnly, const wchar_t* archiveName)
{
    *skipped = false;
    bool clashTried = false;
    for (;;) {
        // Checked again after every rename: the new name may lead anywhere the old one did not.
        if (!guard.Admits(path, archiveName)) {
            *skipped = true;
            return false;
        }
        if (!NameExists(path)) break;
        if (!clashTried) {
            clashTried = true;
            if (ResolveShortNameClash(path, CurrentShortNameSystem())) continue;
        }
        int32_t answer = AskOverwrite(options, path, capacity, size, mtime);
        if (answer == OVERWRITE_ANSWER_REPLACE) break;
        if (answer == OVERWRITE_ANSWER_SKIP) {
            *skipped = true;
            return false;
        }
        if (answer == OVERWRITE_ANSWER_CANCEL) EndRun(ZOF_EXIT_CANCEL);
        clashTried = false;  // a renamed path is tested afresh
    }
    if (file == nullptr) {
        MakeFolderPath(path, true);
        // A link goes itself, never what it points to.
        if (ItemKindOf(path) == ITEM_LINK) return RemoveLinkByName(path);
        return DeleteFileByName(path);
    }
    // A file cannot take the place of a real folder, nor have a name the system refuses (the
    // caller then cleans the name); failing here spares decoding the entry.
    if (ItemKindOf(path) == ITEM_FOLDER || !SystemAcceptsName(path)) return false;
    uint32_t mode = (writeOnly ? uint32_t(FILE_MODE_WRITE_ONLY) : 0u) | FILE_MODE_SHARE_READ;
    if (file->CreateStaged(path, mode)) return true;
    MakeFolderPath(path, true);
    return file->CreateStaged(path, mode);
}

bool CreateOutputFile(ExtractOptions& options, OutputGuard& guard, const EntryRecord& entry,
                      DiskFile& file, wchar_t* path, size_t capacity, const wchar_t* archiveName)
{
    if (options.test_mode || (options.command != L'E' && options.command != L'X')) return true;
    bool skipped = false;
    if (PrepareOutputFile(options, guard, &file, path, capacity, &skipped, entry.unpacked_size,
                          entry.mtime, true, archiveName))
        return true;
    if (skipped) return false;
    ReportCreateError(archiveName, path);
    if (IsValidName(path)) return false;
    ReplaceInvalidChars(path, true);
    if (!guard.Admits(path, archiveName)) return false;
    MakeFolderPath(path, true);
    if (PrepareOutputFile(options, guard, &file, path, capacity, &skipped, entry.unpacked_size,
                          entry.mtime, true, archiveName))
        return true;
    if (!skipped) ReportCreateError(archiveName, path);
    return false;
}

bool CreateFolderEntry(ExtractOptions& options, OutputGuard& guard, const EntryRecord& entry,
                       wchar_t* path, size_t capacity, const wchar_t* archiveName)
{
    // Nothing is made before the path is known to lead through real folders only: mkdir would
    // follow a linked folder on the way.
    if (!guard.Admits(path, archiveName)) return false;
    bool made = MakeDirectory(path, false, 0) == MKDIR_OK;
    bool existed = false;
    if (!made) {
        ItemKind present = ItemKindOf(path);
        if (present == ITEM_FILE || present == ITEM_LINK) {
            // A file or a link in the way: the overwrite rules decide whether it goes (a link
            // is removed itself, never followed); a kept link stays and later entries below it
            // are refused.
            bool skipped = false;
            PrepareOutputFile(options, guard, nullptr, path, capacity, &skipped, 0, entry.mtime,
                              false, archiveName);
        }
        existed = ItemKindOf(path) == ITEM_FOLDER;
        if (!existed && ItemKindOf(path) == ITEM_NONE) {
            MakeFolderPath(path, true);
            made = MakeDirectory(path, false, 0) == MKDIR_OK;
            if (!made) {
                ReplaceInvalidChars(path, true);
                if (guard.Admits(path, archiveName)) {
                    MakeFolderPath(path, true);
                    made = MakeDirectory(path, false, 0) == MKDIR_OK;
                    existed = !made && ItemKindOf(path) == ITEM_FOLDER;
                }
            }
        }
    }
    if (!made && !existed) {
        ShowMessage(MK_CANNOT_MKDIR, archiveName, path);
        SetExitCode(ZOF_EXIT_CREATE);
        return false;
    }
    // Files of the entry's own contents follow it: a read-only folder would refuse them, and
    // writing them moves the folder's time, so both wait for the end of the run.
    guard.DeferFolder(path, !options.no_attributes, entry.attributes,
                      options.mtime_mode != 0 ? &entry.mtime : nullptr,
                      options.ctime_mode != 0 ? &entry.ctime : nullptr,
                      options.atime_mode != 0 ? &entry.atime : nullptr);
    return true;
}
