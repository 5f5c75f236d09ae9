// Windows links: a placeholder that receives reparse data (symbolic links and junctions),
// CreateHardLinkW, token privileges and the administrator test. Name-based calls are retried
// once with the long-path form of the name.
#include "platform/Links.h"

#include "platform/DiskFile.h"
#include "platform/PathNames.h"
#include "platform/win32/FileTimes.h"
#include "platform/win32/WinInclude.h"

#include <winioctl.h>

#include <vector>

namespace {

// Calls `call` with the name, and once more with its long-path form when that fails.
template <typename Call>
auto WithLongPathRetry(const wchar_t* name, Call call) -> decltype(call(name))
{
    // The first call's error is kept across LongPathForm, so when no long form exists the caller's
    // GetLastError still reports the plain call's failure. A truthy result returns at once.
    auto result = call(name);
    if (result) return result;
    DWORD error = GetLastError();
    wchar_t longName[PATH_CAPACITY];
    if (!LongPathForm(name, longName, PATH_CAPACITY)) {
        SetLastError(error);
        return result;
    }
    return call(longName);
}

HANDLE OpenForReparse(const wchar_t* name)
{
    HANDLE h = INVALID_HANDLE_VALUE;
    auto open = [&h](const wchar_t* n) {
        // Read-write access with no sharing keeps others off the placeholder while its reparse
        // data is set. OPEN_REPARSE_POINT opens the item itself, and BACKUP_SEMANTICS lets a
        // directory be opened at all.
        h = CreateFileW(n, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        return h != INVALID_HANDLE_VALUE;
    };
    WithLongPathRetry(name, open);
    return h;
}

void RemovePlaceholder(const wchar_t* link, bool folder)
{
    if (folder)
        WithLongPathRetry(link, [](const wchar_t* n) { return RemoveDirectoryW(n) != 0; });
    else
        WithLongPathRetry(link, [](const wchar_t* n) { return DeleteFileW(n) != 0; });
}

}  // namespace

// Builds the link in steps: an empty placeholder (a directory for folder links, else a new file),
// a handle to it, the reparse data, then the times. Each failing step returns its own code along
// with the system error.
LinkResult CreateSymbolicLinkItem(const SymbolicLinkRequest& request, uint32_t* systemError)
{
    const wchar_t* link = request.link;
    bool made;
    if (request.folder) {
        made = WithLongPathRetry(link, [](const wchar_t* n) { return CreateDirectoryW(n, nullptr) != 0; });
    } else {
        made = WithLongPathRetry(link, [](const wchar_t* n) {
            // CREATE_NEW fails on an existing name, so the placeholder never overwrites an
            // existing file.
            HANDLE h = CreateFileW(n, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                   nullptr);
            if (h == INVALID_HANDLE_VALUE) return false;
            CloseHandle(h);
            return true;
        });
    }
    if (!made) {
        *systemError = GetLastError();
        return LINK_PLACEHOLDER_FAILED;
    }
    HANDLE h = OpenForReparse(link);
    if (h == INVALID_HANDLE_VALUE) {
        // The placeholder stays: the caller reports the link as not created.
        *systemError = GetLastError();
        return LINK_OPEN_FAILED;
    }
    DWORD returned = 0;
    BOOL set = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, const_cast<uint8_t*>(request.reparseData),
                               static_cast<DWORD>(request.reparseSize), nullptr, 0, &returned,
                               nullptr);
    // The error is taken before CloseHandle and the removal, which may change the last error; only
    // at this stage is the placeholder removed.
    if (!set) {
        *systemError = GetLastError();
        CloseHandle(h);
        RemovePlaceholder(link, request.folder);
        return LINK_SET_FAILED;
    }
    FILETIME m, c, a;
    FILETIME* pm = FileTimeOf(request.modified, &m);
    FILETIME* pc = FileTimeOf(request.created, &c);
    FILETIME* pa = FileTimeOf(request.accessed, &a);
    // Times go through the reparse-point handle, so they land on the link rather than its target.
    // With no time given, the call is skipped.
    if (pm != nullptr || pc != nullptr || pa != nullptr) SetFileTime(h, pc, pa, pm);
    CloseHandle(h);
    return LINK_OK;
}

bool CreateHardLinkItem(const wchar_t* link, const wchar_t* target)
{
    if (CreateHardLinkW(link, target, nullptr)) return true;
    wchar_t longLink[PATH_CAPACITY], longTarget[PATH_CAPACITY];
    // If either name has no long-path form, the plain call's failure stands.
    if (!LongPathForm(link, longLink, PATH_CAPACITY) ||
        !LongPathForm(target, longTarget, PATH_CAPACITY))
        return false;
    return CreateHardLinkW(longLink, longTarget, nullptr) != 0;
}

bool EnablePrivilege(const wchar_t* name)
{
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return false;
    TOKEN_PRIVILEGES privileges;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    bool ok = false;
    // AdjustTokenPrivileges succeeds even when the privilege is not held, setting
    // ERROR_NOT_ALL_ASSIGNED, so only ERROR_SUCCESS counts as enabled.
    if (LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid) &&
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr))
        ok = GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return ok;
}

bool IsAdministrator()
{
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                  0, 0, 0, 0, 0, &administrators))
        return false;
    BOOL member = FALSE;
    // A null token checks the caller's own token, and a failed check counts as not a member.
    if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
    FreeSid(administrators);
    return member != FALSE;
}

bool IsPrivilegeError(uint32_t systemError)
{
    return systemError == ERROR_ACCESS_DENIED || systemError == ERROR_PRIVILEGE_NOT_HELD;
}

namespace {

uint32_t U16At(const uint8_t* p)
{
    // Little-endian, so the bytes 0x34, 0x12 give 0x1234.
    return static_cast<uint32_t>(p[0] | (p[1] << 8));
}

// Opens the item itself, not what a link or junction there points to, for reading its
// reparse data or identity (folders too).
HANDLE OpenItself(const wchar_t* path)
{
    HANDLE h = INVALID_HANDLE_VALUE;
    WithLongPathRetry(path, [&h](const wchar_t* n) {
        // Access 0 asks for no data rights, only enough to query the item, and full sharing lets
        // it open while others hold it.
        h = CreateFileW(n, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                        nullptr);
        return h != INVALID_HANDLE_VALUE;
    });
    return h;
}

}  // namespace

bool ReadLinkTarget(const wchar_t* path, std::wstring* target, bool* junction)
{
    HANDLE h = OpenItself(path);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::vector<uint8_t> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD got = 0;
    BOOL ok = DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                              static_cast<DWORD>(data.size()), &got, nullptr);
    CloseHandle(h);
    // Fewer than 16 bytes are rejected before any field is read.
    if (!ok || got < 16) return false;
    uint32_t tag = U16At(&data[0]) | (U16At(&data[2]) << 16);
    size_t names;
    // The symbolic-link tag keeps its name text at byte 20, four bytes later than a junction's at
    // 16, because of an extra flags field. The offset and length at bytes 8 and 10 locate the
    // substitute name within that text.
    if (tag == 0xA000000C) {
        names = 20;
        *junction = false;
    } else if (tag == 0xA0000003) {
        names = 16;
        *junction = true;
    } else {
        return false;
    }
    size_t offset = U16At(&data[8]), length = U16At(&data[10]);
    // Offset and length are in bytes, and the name must lie wholly within what was returned.
    if (names + offset + length > got) return false;
    target->clear();
    // Two bytes make one character: a length of 6 gives 3 characters, and an odd last byte is
    // dropped.
    for (size_t i = 0; i + 1 < length; i += 2)
        *target += static_cast<wchar_t>(U16At(&data[names + offset + i]));
    return true;
}

// Because OpenItself opens the item itself, this gives the identity and link count of a link, not
// of its target.
bool GetFileIdentity(const wchar_t* path, LinkIdentity* identity)
{
    HANDLE h = OpenItself(path);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok) return false;
    identity->volume = info.dwVolumeSerialNumber;
    identity->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity->links = info.nNumberOfLinks;
    return true;
}
