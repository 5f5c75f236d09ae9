// POSIX keeps neither Windows security descriptors nor alternate streams.
#include "platform/FileSecurity.h"

#include <cerrno>

bool SystemHasSecurityDescriptors()
{
    return false;
}

bool SystemHasStreams()
{
    return false;
}

bool ApplySecurityDescriptor(const wchar_t*, const uint8_t*, size_t, bool, uint32_t* systemError)
{
    *systemError = ENOTSUP;
    return false;
}

bool IsAccessDeniedError(uint32_t systemError)
{
    return systemError == EACCES || systemError == EPERM;
}
