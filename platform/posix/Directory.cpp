// Directory functions on POSIX. Attributes are mapped from the file mode (see Directory.h);
// the scan reads the folder with opendir/readdir and matches the mask's last component itself.
// Creation times do not exist here: FoundEntry.created stays 0 and setting it does nothing.
#include "platform/Directory.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/PathNames.h"
#include "platform/Text.h"
#include "platform/posix/NativeName.h"
#include "platform/posix/PosixTime.h"

namespace {


bool IsDotName(const char* n)
{
    return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0));
}

// Attributes of a name from lstat (and stat for a link's target kind).
uint32_t AttributesOf(const std::string& path, const struct stat& st, const char* baseName)
{
    uint32_t a = 0;
    bool isDirectory = S_ISDIR(st.st_mode);
    if (S_ISLNK(st.st_mode)) {
        a |= ATTRIBUTE_REPARSE_POINT;
        struct stat target;
        if (stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) isDirectory = true;
    }
    if (isDirectory) a |= ATTRIBUTE_DIRECTORY;
    if ((st.st_mode & S_IWUSR) == 0 && !S_ISLNK(st.st_mode)) a |= ATTRIBUTE_READONLY;
    if (baseName[0] == '.' && !IsDotName(baseName)) a |= ATTRIBUTE_HIDDEN;
    if (a == 0) a = ATTRIBUTE_NORMAL;
    return a;
}

const char* BaseNameOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

void FillEntry(FoundEntry* result, const std::string& path, const struct stat& st, const char* baseName)
{
    result->size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    result->attributes = AttributesOf(path, st, baseName);
    result->isDirectory = IsDirectoryAttribute(result->attributes);
    result->isReparsePoint = IsReparsePointAttribute(result->attributes);
    result->isSpecial = !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode);
    result->modified = TimeOf(st.st_mtim);
    result->accessed = TimeOf(st.st_atim);
    result->created = TimeValue();
}

bool HasWildcard(const wchar_t* text)
{
    for (; *text != 0; text++)
        if (*text == L'*' || *text == L'?') return true;
    return false;
}

}  // namespace

bool GetCurrentDirectoryText(wchar_t* out, size_t capacity)
{
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer) == nullptr) return false;
    std::wstring wide = FromUtf8(buffer);
    if (wide.size() >= capacity) return false;
    CopyBounded(out, wide.c_str(), capacity);
    return true;
}

ItemKind ItemKindOf(const wchar_t* name)
{
    std::string path = NativeName(name);
    struct stat st;
    if (path.empty() || lstat(path.c_str(), &st) != 0) return ITEM_NONE;
    if (S_ISLNK(st.st_mode)) return ITEM_LINK;
    if (S_ISDIR(st.st_mode)) return ITEM_FOLDER;
    if (S_ISREG(st.st_mode)) return ITEM_FILE;
    return ITEM_SPECIAL;
}

bool IdentityOfName(const wchar_t* name, FileIdentity* identity)
{
    *identity = FileIdentity();
    struct stat st;
    if (lstat(NativeName(name).c_str(), &st) != 0) return false;
    identity->volume = static_cast<uint64_t>(st.st_dev);
    identity->index = static_cast<uint64_t>(st.st_ino);
    identity->known = true;
    return true;
}

bool RenameReplacing(const wchar_t* from, const wchar_t* to)
{
    // rename replaces a link at the new name by the file, and refuses to replace a folder by one.
    return rename(NativeName(from).c_str(), NativeName(to).c_str()) == 0;
}

bool FileNamesIgnoreCase()
{
    return false;
}

bool SystemAcceptsName(const wchar_t* path)
{
    return true;
}

bool DeleteFileByName(const wchar_t* fileName)
{
    // unlink also removes a symbolic link itself, never its target; folders are refused.
    return unlink(NativeName(fileName).c_str()) == 0;
}

bool RemoveLinkByName(const wchar_t* linkName)
{
    return ItemKindOf(linkName) == ITEM_LINK && unlink(NativeName(linkName).c_str()) == 0;
}

bool RemoveFolderByName(const wchar_t* folderName)
{
    return rmdir(NativeName(folderName).c_str()) == 0;
}

uint32_t GetAttributesByName(const wchar_t* fileName)
{
    std::string path = NativeName(fileName);
    struct stat st;
    if (path.empty() || lstat(path.c_str(), &st) != 0) return INVALID_ATTRIBUTES;
    return AttributesOf(path, st, BaseNameOf(path));
}

bool SetAttributesByName(const wchar_t* fileName, uint32_t attributes)
{
    // Only the read-only bit has a POSIX meaning: it removes every write permission, and
    // clearing it gives the owner write permission back.
    std::string path = NativeName(fileName);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) return true;
    mode_t mode = st.st_mode & 07777;
    if ((attributes & ATTRIBUTE_READONLY) != 0) mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
    else mode |= S_IWUSR;
    return chmod(path.c_str(), mode) == 0;
}

MakeDirectoryResult MakeDirectory(const wchar_t* folderName, bool setAttributes, uint32_t attributes)
{
    if (mkdir(NativeName(folderName).c_str(), 0777) == 0) {
        if (setAttributes) SetAttributesByName(folderName, attributes);
        return MKDIR_OK;
    }
    return (errno == ENOENT || errno == ENOTDIR) ? MKDIR_PARENT_MISSING : MKDIR_ERROR;
}

void SetTimesByName(const wchar_t* fileName, const TimeValue* modified, const TimeValue* created,
                    const TimeValue* accessed)
{
    // The owner may set times of a read-only file here, so its attributes need no change. A link
    // at the name gets the times itself: its target may lie anywhere.
    struct timespec times[2] = {TimeSpecOf(accessed), TimeSpecOf(modified)};
    if (times[0].tv_nsec == UTIME_OMIT && times[1].tv_nsec == UTIME_OMIT) return;
    utimensat(AT_FDCWD, NativeName(fileName).c_str(), times, AT_SYMLINK_NOFOLLOW);
}

bool FindOne(const wchar_t* fileName, FoundEntry* result)
{
    result->searchFailed = false;
    if (fileName == nullptr || fileName[0] == 0 || HasWildcard(fileName)) return false;
    std::string path = NativeName(fileName);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        result->searchFailed = errno != ENOENT && errno != ENOTDIR;
        return false;
    }
    CopyBounded(result->name, fileName, PATH_CAPACITY);
    FillEntry(result, path, st, BaseNameOf(path));
    return true;
}

DirectoryScan::DirectoryScan() : firstCall(true), searchHandle(-1)
{
    mask[0] = 0;
}

DirectoryScan::~DirectoryScan()
{
    CloseSearch();
}

void DirectoryScan::CloseSearch()
{
    if (searchHandle != -1) closedir(reinterpret_cast<DIR*>(searchHandle));
    searchHandle = -1;
}

void DirectoryScan::SetMask(const wchar_t* newMask)
{
    CopyBounded(mask, newMask != nullptr ? newMask : L"", PATH_CAPACITY);
    // The folder being read belongs to the old mask; a new mask starts a new reading.
    CloseSearch();
    firstCall = true;
}

bool DirectoryScan::Next(FoundEntry* result)
{
    for (;;) {
        result->searchFailed = false;
        if (mask[0] == 0) return false;
        const wchar_t* pattern = FindNamePart(mask);
        std::wstring folder(mask, static_cast<size_t>(pattern - mask));
        std::string nativeFolder = NativeName(folder.c_str());
        if (firstCall) {
            DIR* dir = opendir(nativeFolder.empty() ? "." : nativeFolder.c_str());
            if (dir == nullptr) {
                result->searchFailed = errno != ENOENT && errno != ENOTDIR;
                return false;
            }
            searchHandle = reinterpret_cast<intptr_t>(dir);
            firstCall = false;
        }
        if (searchHandle == -1) return false;
        errno = 0;
        struct dirent* entry = readdir(reinterpret_cast<DIR*>(searchHandle));
        if (entry == nullptr) {
            result->searchFailed = errno != 0;
            return false;
        }
        if (IsDotName(entry->d_name)) continue;
        std::wstring found = FromUtf8(entry->d_name);
        if (!MatchWildcard(pattern, found.c_str())) continue;
        std::string path = nativeFolder + entry->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;  // vanished while reading
        std::wstring full = folder + found;
        CopyBounded(result->name, full.c_str(), PATH_CAPACITY);
        FillEntry(result, path, st, entry->d_name);
        return true;
    }
}
