// Links in the file system: symbolic links (with junctions on Windows) and hard links, the
// privileges the system asks for them, and whether the process runs as an administrator.
// Windows makes a symbolic link as a placeholder file or folder that then receives reparse data
// built by the caller; POSIX makes it natively from the target text (its "\" separators turned
// into "/"). Neither follows an existing link at the link's own name: a name that exists is an
// error, the caller clears the way first.
#pragma once
#include <cstddef>
#include <cstdint>

#include <string>

#include "platform/TimeValue.h"

enum LinkResult {
    LINK_OK,
    LINK_PLACEHOLDER_FAILED,  // the placeholder (Windows) or the link (POSIX) could not be made
    LINK_OPEN_FAILED,         // the placeholder could not be opened for its reparse data
    LINK_SET_FAILED,          // the system refused the reparse data; the placeholder is removed
    LINK_NOT_SUPPORTED,       // this system has no such link (a junction on POSIX)
};

struct SymbolicLinkRequest {
    const wchar_t* link = nullptr;       // where the link is made
    const wchar_t* target = nullptr;     // the target as stored ("\" separators)
    bool folder = false;                 // the link stands for a folder
    bool junction = false;
    const uint8_t* reparseData = nullptr;  // Windows: the request built for the target
    size_t reparseSize = 0;
    const TimeValue* modified = nullptr;   // set on the link itself when not null
    const TimeValue* created = nullptr;
    const TimeValue* accessed = nullptr;
};

// On failure *systemError gets the system's error code (LastSystemError form).
LinkResult CreateSymbolicLinkItem(const SymbolicLinkRequest& request, uint32_t* systemError);
bool CreateHardLinkItem(const wchar_t* link, const wchar_t* target);
// Enables a privilege of the process token; false where the system has none.
bool EnablePrivilege(const wchar_t* name);
bool IsAdministrator();
// The system error codes that mean the privilege to make a link is missing.
bool IsPrivilegeError(uint32_t systemError);

// Reading links and file identities, for storing a tree as it is (the zof tool's -ol, -oh).
// The target of the symbolic link or junction at `path` as the link holds it ("\" separators
// on Windows; on POSIX as the system gives it).
bool ReadLinkTarget(const wchar_t* path, std::wstring* target, bool* junction);

// Identity of a file: two names with the same identity are hard links of one file.
struct LinkIdentity {
    uint64_t volume = 0;
    uint64_t index = 0;
    uint32_t links = 0;  // names the file has
};
bool GetFileIdentity(const wchar_t* path, LinkIdentity* identity);
