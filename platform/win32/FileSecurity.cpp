// Security descriptors through SetFileSecurityW; streams need nothing beyond the file calls.
#include "platform/FileSecurity.h"

#include <vector>

#include "platform/DiskFile.h"
#include "platform/PathNames.h"
#include "platform/win32/WinInclude.h"

bool SystemHasSecurityDescriptors()
{
    return true;
}

bool SystemHasStreams()
{
    return true;
}

bool ApplySecurityDescriptor(const wchar_t* path, const uint8_t* descriptor, size_t size,
                             bool withSacl, uint32_t* systemError)
{
    // The call takes a non-const descriptor; a copy keeps the caller's bytes untouched.
    std::vector<uint8_t> copy(descriptor, descriptor + size);
    SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                DACL_SECURITY_INFORMATION;
    if (withSacl) what |= SACL_SECURITY_INFORMATION;
    if (SetFileSecurityW(path, what, copy.data())) return true;
    wchar_t longPath[PATH_CAPACITY];
    if (LongPathForm(path, longPath, PATH_CAPACITY) && SetFileSecurityW(longPath, what, copy.data()))
        return true;
    *systemError = GetLastError();
    return false;
}

bool IsAccessDeniedError(uint32_t systemError)
{
    return systemError == ERROR_ACCESS_DENIED;
}
