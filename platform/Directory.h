// File-system operations on names rather than handles: delete, attributes, folders, times by
// name, and searching a folder. On Windows each call is made with the plain name and, when it
// fails, once more with the long-path form. On POSIX the same interface works on UTF-8 names:
// attributes are mapped (folder 0x10; read-only 0x1 when the owner may not write; hidden 0x2
// for names starting with "."; symbolic link 0x400; 0x80 when no other bit applies) and
// wildcard masks ("*", "?", matched case-sensitively like the file system) are matched while
// scanning.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/DiskFile.h"
#include "platform/TimeValue.h"

constexpr uint32_t INVALID_ATTRIBUTES = 0xFFFFFFFFu;
constexpr uint32_t ATTRIBUTE_READONLY = 0x1;
constexpr uint32_t ATTRIBUTE_HIDDEN = 0x2;
constexpr uint32_t ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t ATTRIBUTE_ARCHIVE = 0x20;
constexpr uint32_t ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t ATTRIBUTE_REPARSE_POINT = 0x400;

// One search result.
struct FoundEntry {
    wchar_t name[PATH_CAPACITY] = {};  // folder part of the mask + the found name
    uint64_t size = 0;
    uint32_t attributes = 0;
    bool isDirectory = false;
    bool isReparsePoint = false;
    // Neither a file, a folder nor a link: a FIFO, a device or a socket, whose reading may
    // block or never end (POSIX only; Windows searches never return such items).
    bool isSpecial = false;
    TimeValue modified, created, accessed;
    bool searchFailed = false;  // the last step failed for a reason other than "nothing (more)"
};

// Results of MakeDirectory.
enum MakeDirectoryResult : int32_t {
    MKDIR_OK = 0,
    MKDIR_ERROR = 1,           // exists already, or another failure
    MKDIR_PARENT_MISSING = 2,  // a parent folder is missing
};

// What is at a name, looked at without following a link: a symbolic link, a junction or any
// other reparse point is ITEM_LINK whatever it points to.
enum ItemKind : int32_t {
    ITEM_NONE = 0,  // nothing there (a missing parent folder included)
    ITEM_FILE,      // a regular file
    ITEM_FOLDER,    // a real folder
    ITEM_LINK,
    ITEM_SPECIAL,   // a FIFO, device or socket: opening one may block or never reach an end
};
ItemKind ItemKindOf(const wchar_t* name);
// The identity of the item at a name, without following a link there.
bool IdentityOfName(const wchar_t* name, FileIdentity* identity);
// True when no component of `path` after its first rootLength characters is a link (the part
// up to rootLength is a folder the user chose, so links there are the user's own). Components
// are checked from the outermost inwards; the walk stops at the first one that does not exist,
// since nothing can be below it. The last component is checked only with includeLast.
bool LinkFreeBelow(const wchar_t* path, size_t rootLength, bool includeLast);
// Renames `from` onto `to`, replacing a file or a link at `to` (the link itself); a folder at
// `to` is not replaced.
bool RenameReplacing(const wchar_t* from, const wchar_t* to);

// The system's rules for names: whether two names that differ only in case are one name, and
// whether every character of `path` may stand in a name (Windows refuses <>"|?* and control
// characters, and ":" past a drive; POSIX refuses nothing a path here can hold).
bool FileNamesIgnoreCase();
bool SystemAcceptsName(const wchar_t* path);

bool DeleteFileByName(const wchar_t* fileName);
// Removes a link itself (a file or folder link, a junction), never what it points to.
bool RemoveLinkByName(const wchar_t* linkName);
// Also removes an empty folder (the form the setup clean-up needs); a file name is the usual use.
bool RemoveFolderByName(const wchar_t* folderName);
uint32_t GetAttributesByName(const wchar_t* fileName);
bool NameExists(const wchar_t* fileName);
inline bool IsDirectoryAttribute(uint32_t a)
{
    return a != INVALID_ATTRIBUTES && (a & ATTRIBUTE_DIRECTORY) != 0;
}
inline bool IsReparsePointAttribute(uint32_t a)
{
    return a != INVALID_ATTRIBUTES && (a & ATTRIBUTE_REPARSE_POINT) != 0;
}
bool SetAttributesByName(const wchar_t* fileName, uint32_t attributes);
bool ClearAttributes(const wchar_t* fileName);
MakeDirectoryResult MakeDirectory(const wchar_t* folderName, bool setAttributes, uint32_t attributes);
// Makes every folder along the path; the result reflects only the last folder tried, so a folder
// that already existed counts as a failure when it comes last.
bool MakeFolderPath(const wchar_t* path, bool skipLast);
// Absent (null) or zero times are left unchanged; a read-only item stays read-only. A link at
// the name gets the times itself (or none where the system cannot), never its target.
void SetTimesByName(const wchar_t* fileName, const TimeValue* modified, const TimeValue* created,
                    const TimeValue* accessed);

// Information about exactly this name (no wildcards: a name with "*" or "?" gives false
// without touching the disk).
bool FindOne(const wchar_t* fileName, FoundEntry* result);

// An iteration over one mask; "." and ".." are never returned.
class DirectoryScan {
public:
    DirectoryScan();
    ~DirectoryScan();
    DirectoryScan(const DirectoryScan&) = delete;
    DirectoryScan& operator=(const DirectoryScan&) = delete;

    void SetMask(const wchar_t* newMask);
    // The next entry, or false at the end or on failure (result->searchFailed tells which).
    bool Next(FoundEntry* result);

private:
    void CloseSearch();

    wchar_t mask[PATH_CAPACITY];
    bool firstCall;
    intptr_t searchHandle;   // a find handle on Windows, a DIR* on POSIX; -1 while none is open
};

// True when a wildcard pattern (with "*" and "?") matches a name; used by the POSIX scan.
bool MatchWildcard(const wchar_t* pattern, const wchar_t* name);
