// Directory functions through the wide Win32 calls, each retried once with the long-path form
// of the name when the plain call fails.
#include "platform/Directory.h"

#include "platform/PathNames.h"
#include "platform/Text.h"
#include "platform/win32/FileTimes.h"
#include "platform/win32/WinInclude.h"

namespace {

// Reparse tags with this bit make the item stand for another name (links, junctions).
constexpr DWORD REPARSE_TAG_NAME_SURROGATE = 0x20000000;

TimeValue TimeOf(const FILETIME& ft)
{
    TimeValue t;
    t.FromFileTime((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    return t;
}

bool HasWildcardAfterPrefix(const wchar_t* name)
{
    if (name[0] == L'\\' && name[1] == L'\\' && name[2] == L'?' && name[3] == L'\\') name += 4;
    for (; *name != 0; name++)
        if (*name == L'*' || *name == L'?') return true;
    return false;
}

// One search step; h is the open handle or INVALID_HANDLE_VALUE for a new search. Gives the
// handle in use (INVALID_HANDLE_VALUE when nothing was found).
HANDLE SearchStep(HANDLE h, const wchar_t* mask, FoundEntry* result)
{
    WIN32_FIND_DATAW data;
    if (h == INVALID_HANDLE_VALUE) {
        h = FindFirstFileW(mask, &data);
        if (h == INVALID_HANDLE_VALUE) {
            wchar_t longMask[PATH_CAPACITY];
            if (LongPathForm(mask, longMask, PATH_CAPACITY)) h = FindFirstFileW(longMask, &data);
        }
        if (h == INVALID_HANDLE_VALUE) {
            DWORD e = GetLastError();
            result->searchFailed = e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND && e != ERROR_NO_MORE_FILES;
            return INVALID_HANDLE_VALUE;
        }
    } else if (!FindNextFileW(h, &data)) {
        result->searchFailed = GetLastError() != ERROR_NO_MORE_FILES;
        return INVALID_HANDLE_VALUE;
    }
    CopyBounded(result->name, mask, PATH_CAPACITY);
    wchar_t* namePart = FindNamePart(result->name);
    size_t used = static_cast<size_t>(namePart - result->name);
    CopyBounded(namePart, data.cFileName, PATH_CAPACITY - used);
    result->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    result->attributes = data.dwFileAttributes;
    result->modified = TimeOf(data.ftLastWriteTime);
    result->created = TimeOf(data.ftCreationTime);
    result->accessed = TimeOf(data.ftLastAccessTime);
    return h;
}

}  // namespace

bool GetCurrentDirectoryText(wchar_t* out, size_t capacity)
{
    DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(capacity), out);
    return length != 0 && length < capacity;
}

ItemKind ItemKindOf(const wchar_t* name)
{
    uint32_t a = GetAttributesByName(name);
    if (a == INVALID_ATTRIBUTES) return ITEM_NONE;
    if ((a & ATTRIBUTE_REPARSE_POINT) != 0) {
        // Symbolic links, junctions and the other name surrogates lead elsewhere; reparse
        // points that only store the data differently (cloud placeholders, deduplicated files)
        // are the item itself. A tag that cannot be read counts as a link.
        WIN32_FIND_DATAW data;
        HANDLE h = FindFirstFileW(name, &data);
        if (h == INVALID_HANDLE_VALUE) {
            wchar_t longName[PATH_CAPACITY];
            if (LongPathForm(name, longName, PATH_CAPACITY)) h = FindFirstFileW(longName, &data);
        }
        if (h == INVALID_HANDLE_VALUE) return ITEM_LINK;
        FindClose(h);
        DWORD tag = data.dwReserved0;
        if (tag == 0 || (tag & REPARSE_TAG_NAME_SURROGATE) != 0) return ITEM_LINK;
    }
    if ((a & ATTRIBUTE_DIRECTORY) != 0) return ITEM_FOLDER;
    return ITEM_FILE;
}

bool IdentityOfName(const wchar_t* name, FileIdentity* identity)
{
    *identity = FileIdentity();
    // No access is needed to read the identity; the flags open a folder, and a reparse point
    // itself rather than what it points to.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE h = CreateFileW(name, 0, share, nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        wchar_t longName[PATH_CAPACITY];
        if (LongPathForm(name, longName, PATH_CAPACITY))
            h = CreateFileW(longName, 0, share, nullptr, OPEN_EXISTING, flags, nullptr);
    }
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok) return false;
    identity->volume = info.dwVolumeSerialNumber;
    identity->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity->known = true;
    return true;
}

bool RenameReplacing(const wchar_t* from, const wchar_t* to)
{
    if (MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING)) return true;
    wchar_t longFrom[PATH_CAPACITY], longTo[PATH_CAPACITY];
    return LongPathForm(from, longFrom, PATH_CAPACITY) && LongPathForm(to, longTo, PATH_CAPACITY) &&
           MoveFileExW(longFrom, longTo, MOVEFILE_REPLACE_EXISTING);
}

bool FileNamesIgnoreCase()
{
    return true;
}

bool SystemAcceptsName(const wchar_t* path)
{
    for (size_t i = 0; path[i] != 0; i++) {
        wchar_t c = path[i];
        // A ":" inside a name would open an alternate stream of another file.
        if (c < 0x20 || (c == L':' && i != 1)) return false;
        for (const wchar_t* bad = L"<>\"|?*"; *bad != 0; bad++)
            if (c == *bad) return false;
    }
    return true;
}

bool DeleteFileByName(const wchar_t* fileName)
{
    if (DeleteFileW(fileName)) return true;
    wchar_t longName[PATH_CAPACITY];
    return LongPathForm(fileName, longName, PATH_CAPACITY) && DeleteFileW(longName);
}

bool RemoveLinkByName(const wchar_t* linkName)
{
    if (ItemKindOf(linkName) != ITEM_LINK) return false;
    // The reparse point itself is opened, and marked for deletion only when the handle shows
    // that it is one: a system that opened what the link points to instead (Wine does for links
    // of the host) must not delete that.
    DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
    HANDLE h = CreateFileW(linkName, DELETE | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool isLink = GetFileInformationByHandle(h, &info) != 0 &&
                  (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = TRUE;
    bool marked = isLink && SetFileInformationByHandle(h, FileDispositionInfo, &disposition,
                                                       sizeof disposition) != 0;
    CloseHandle(h);
    return marked && ItemKindOf(linkName) == ITEM_NONE;
}

bool RemoveFolderByName(const wchar_t* folderName)
{
    if (RemoveDirectoryW(folderName)) return true;
    wchar_t longName[PATH_CAPACITY];
    return LongPathForm(folderName, longName, PATH_CAPACITY) && RemoveDirectoryW(longName);
}

uint32_t GetAttributesByName(const wchar_t* fileName)
{
    DWORD a = GetFileAttributesW(fileName);
    if (a == INVALID_FILE_ATTRIBUTES) {
        wchar_t longName[PATH_CAPACITY];
        if (LongPathForm(fileName, longName, PATH_CAPACITY)) a = GetFileAttributesW(longName);
    }
    return a;
}

bool SetAttributesByName(const wchar_t* fileName, uint32_t attributes)
{
    if (SetFileAttributesW(fileName, attributes)) return true;
    wchar_t longName[PATH_CAPACITY];
    return LongPathForm(fileName, longName, PATH_CAPACITY) && SetFileAttributesW(longName, attributes);
}

MakeDirectoryResult MakeDirectory(const wchar_t* folderName, bool setAttributes, uint32_t attributes)
{
    size_t length = TextLength(folderName);
    bool trailingDotOrSpace = length > 0 && (folderName[length - 1] == L'.' || folderName[length - 1] == L' ');
    bool made = false;
    // The plain call would drop a trailing "." or " "; such names go through the long form only.
    if (!trailingDotOrSpace) made = CreateDirectoryW(folderName, nullptr) != 0;
    if (!made) {
        if (NameExists(folderName)) {
            SetLastError(ERROR_ALREADY_EXISTS);
        } else {
            wchar_t longName[PATH_CAPACITY];
            if (LongPathForm(folderName, longName, PATH_CAPACITY)) made = CreateDirectoryW(longName, nullptr) != 0;
        }
    }
    if (made) {
        if (setAttributes) SetAttributesByName(folderName, attributes);
        return MKDIR_OK;
    }
    DWORD e = GetLastError();
    return (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) ? MKDIR_PARENT_MISSING : MKDIR_ERROR;
}

void SetTimesByName(const wchar_t* fileName, const TimeValue* modified, const TimeValue* created,
                    const TimeValue* accessed)
{
    FILETIME m, c, a;
    FILETIME* pm = FileTimeOf(modified, &m);
    FILETIME* pc = FileTimeOf(created, &c);
    FILETIME* pa = FileTimeOf(accessed, &a);
    uint32_t oldAttributes = GetAttributesByName(fileName);
    bool cleared = oldAttributes != INVALID_ATTRIBUTES && (oldAttributes & ATTRIBUTE_READONLY) != 0;
    if (cleared) SetAttributesByName(fileName, 0);
    // A symbolic link or junction at the name gets the times itself, never what it points to.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE h = CreateFileW(fileName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        wchar_t longName[PATH_CAPACITY];
        if (LongPathForm(fileName, longName, PATH_CAPACITY))
            h = CreateFileW(longName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            flags, nullptr);
    }
    if (h != INVALID_HANDLE_VALUE) {
        SetFileTime(h, pc, pa, pm);
        CloseHandle(h);
    }
    if (cleared) SetAttributesByName(fileName, oldAttributes);
}

bool FindOne(const wchar_t* fileName, FoundEntry* result)
{
    result->searchFailed = false;
    if (fileName == nullptr || fileName[0] == 0 || HasWildcardAfterPrefix(fileName)) return false;
    HANDLE h = SearchStep(INVALID_HANDLE_VALUE, fileName, result);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    result->isDirectory = IsDirectoryAttribute(result->attributes);
    result->isReparsePoint = IsReparsePointAttribute(result->attributes);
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
    if (searchHandle != -1) FindClose(reinterpret_cast<HANDLE>(searchHandle));
    searchHandle = -1;
}

void DirectoryScan::SetMask(const wchar_t* newMask)
{
    CopyBounded(mask, newMask != nullptr ? newMask : L"", PATH_CAPACITY);
    // Closing the old search here keeps a re-used scan from leaking its handle.
    CloseSearch();
    firstCall = true;
}

bool DirectoryScan::Next(FoundEntry* result)
{
    for (;;) {
        result->searchFailed = false;
        if (mask[0] == 0) return false;
        HANDLE current = firstCall ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(searchHandle);
        if (!firstCall && searchHandle == -1) return false;
        HANDLE h = SearchStep(current, mask, result);
        if (h == INVALID_HANDLE_VALUE) return false;
        if (firstCall) searchHandle = reinterpret_cast<intptr_t>(h);
        result->isDirectory = IsDirectoryAttribute(result->attributes);
        result->isReparsePoint = IsReparsePointAttribute(result->attributes);
        firstCall = false;
        const wchar_t* namePart = FindNamePart(result->name);
        if ((namePart[0] == L'.' && namePart[1] == 0) ||
            (namePart[0] == L'.' && namePart[1] == L'.' && namePart[2] == 0))
            continue;
        return true;
    }
}
