// POSIX links: symlink(2) and link(2). Reparse data and privileges have no meaning here.
#include "platform/Links.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/Text.h"
#include "platform/posix/NativeName.h"
#include "platform/posix/PosixTime.h"

LinkResult CreateSymbolicLinkItem(const SymbolicLinkRequest& request, uint32_t* systemError)
{
    // A junction request fails with ENOTSUP before anything is made on disk.
    if (request.junction) {
        *systemError = ENOTSUP;
        return LINK_NOT_SUPPORTED;
    }
    // The link's native name is kept because utimensat needs it again after symlink.
    std::string link = NativeName(request.link);
    // symlink takes the target first, then the new link's name; the target need not exist.
    if (symlink(NativeName(request.target).c_str(), link.c_str()) != 0) {
        *systemError = static_cast<uint32_t>(errno);
        return LINK_PLACEHOLDER_FAILED;
    }
    // An absent time becomes UTIME_OMIT, so with both absent the times call is skipped; a failed
    // utimensat still leaves the result LINK_OK.
    struct timespec times[2] = {TimeSpecOf(request.accessed), TimeSpecOf(request.modified)};
    if (times[0].tv_nsec != UTIME_OMIT || times[1].tv_nsec != UTIME_OMIT)
        utimensat(AT_FDCWD, link.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return LINK_OK;
}

bool CreateHardLinkItem(const wchar_t* link, const wchar_t* target)
{
    // The target itself, never what it may point to.
    return linkat(AT_FDCWD, NativeName(target).c_str(), AT_FDCWD, NativeName(link).c_str(), 0) == 0;
}

// Every privilege request reports false.
bool EnablePrivilege(const wchar_t*)
{
    return false;
}

bool IsAdministrator()
{
    // Only an effective user id of root counts.
    return geteuid() == 0;
}

bool IsPrivilegeError(uint32_t systemError)
{
    return systemError == EPERM || systemError == EACCES;
}

bool ReadLinkTarget(const wchar_t* path, std::wstring* target, bool* junction)
{
    std::vector<char> buffer(4096);
    // One byte is held back for the terminator, which readlink does not write.
    ssize_t n = readlink(NativeName(path).c_str(), buffer.data(), buffer.size() - 1);
    // A result that fills all 4095 readable bytes may be cut short, so targets of 4095 bytes or
    // more fail.
    if (n < 0 || static_cast<size_t>(n) >= buffer.size() - 1) return false;
    buffer[static_cast<size_t>(n)] = 0;
    *target = FromUtf8(buffer.data());
    *junction = false;
    return true;
}

bool GetFileIdentity(const wchar_t* path, LinkIdentity* identity)
{
    struct stat st;
    // lstat describes the link itself, so two names are one item when device and inode both match.
    if (lstat(NativeName(path).c_str(), &st) != 0) return false;
    identity->volume = static_cast<uint64_t>(st.st_dev);
    identity->index = static_cast<uint64_t>(st.st_ino);
    identity->links = static_cast<uint32_t>(st.st_nlink);
    return true;
}
