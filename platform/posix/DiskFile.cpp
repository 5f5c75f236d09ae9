// DiskFile's system calls on POSIX: open/read/write/lseek/ftruncate/futimens on UTF-8 names.
// There is no long-path form here, so a refused name is not retried, and sharing modes have
// no equivalent (POSIX files are not locked against other openers).
#include "platform/DiskFile.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/NativeName.h"
#include "platform/posix/PosixTime.h"

namespace {

int Fd(FileHandle h)
{
    return static_cast<int>(h);
}

// Largest single read or write: the count travels as int32.
constexpr size_t MAX_TRANSFER = 0x7FFFF000;


}  // namespace

bool DiskFile::Open(const wchar_t* fileName, uint32_t mode)
{
    createdHere = false;
    int flags = ((mode & FILE_MODE_UPDATE) != 0 ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    int fd = open(NativeName(fileName).c_str(), flags);
    if (fd >= 0) {
        // A folder opens on POSIX but is not a file: refuse it as the system does on Windows.
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            close(fd);
            errno = EISDIR;
            return false;
        }
        handle = fd;
        KeepName(fileName);
        return true;
    }
    return false;
}

bool DiskFile::Create(const wchar_t* fileName, uint32_t mode)
{
    lastCreateFlags = mode;
    int flags = ((mode & FILE_MODE_WRITE_ONLY) != 0 ? O_WRONLY : O_RDWR) | O_CREAT | O_TRUNC | O_CLOEXEC;
    int fd = open(NativeName(fileName).c_str(), flags, 0666);
    createdHere = true;
    KeepName(fileName);
    if (fd < 0) return false;
    handle = fd;
    return true;
}

bool DiskFile::CreateExclusive(const wchar_t* fileName, uint32_t mode, bool* exists)
{
    int flags = ((mode & FILE_MODE_WRITE_ONLY) != 0 ? O_WRONLY : O_RDWR) | O_CREAT | O_EXCL |
                O_NOFOLLOW | O_CLOEXEC;
    int fd = open(NativeName(fileName).c_str(), flags, 0666);
    *exists = fd < 0 && errno == EEXIST;
    if (fd < 0) return false;
    handle = fd;
    return true;
}

bool DiskFile::QueryIdentity(FileIdentity* identity) const
{
    *identity = FileIdentity();
    struct stat st;
    if (handle == INVALID_FILE_HANDLE || fstat(Fd(handle), &st) != 0) return false;
    identity->volume = static_cast<uint64_t>(st.st_dev);
    identity->index = static_cast<uint64_t>(st.st_ino);
    identity->known = true;
    return true;
}

bool DiskFile::CloseSystemHandle()
{
    return close(Fd(handle)) == 0;
}

int32_t DiskFile::ReadOnce(void* buffer, size_t size)
{
    if (size > MAX_TRANSFER) size = MAX_TRANSFER;
    for (;;) {
        ssize_t n = read(Fd(handle), buffer, size);
        if (n >= 0) return static_cast<int32_t>(n);
        if (errno != EINTR) return -1;
    }
}

bool DiskFile::WriteOnce(const void* data, size_t size, size_t* done)
{
    // POSIX may write part of a block and report success: keep writing until all of it is
    // written or a call fails.
    const char* p = static_cast<const char*>(data);
    *done = 0;
    while (*done < size) {
        size_t chunk = size - *done;
        if (chunk > MAX_TRANSFER) chunk = MAX_TRANSFER;
        ssize_t n = write(Fd(handle), p + *done, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        *done += static_cast<size_t>(n);
    }
    return true;
}

bool DiskFile::MovePointer(int64_t offset, SeekMethod method)
{
    if (handle == INVALID_FILE_HANDLE) return false;
    int whence = method == FILE_FROM_CURRENT ? SEEK_CUR : method == FILE_FROM_END ? SEEK_END : SEEK_SET;
    return lseek(Fd(handle), static_cast<off_t>(offset), whence) != static_cast<off_t>(-1);
}

bool DiskFile::QueryPointer(int64_t* position) const
{
    off_t at = lseek(Fd(handle), 0, SEEK_CUR);
    if (at == static_cast<off_t>(-1)) return false;
    *position = static_cast<int64_t>(at);
    return true;
}

bool DiskFile::CutAtPosition()
{
    int64_t position = 0;
    if (handle == INVALID_FILE_HANDLE || !QueryPointer(&position)) return false;
    return ftruncate(Fd(handle), static_cast<off_t>(position)) == 0;
}

void DiskFile::ApplyTimes(const TimeValue* modified, const TimeValue* created, const TimeValue* accessed)
{
    // Writes go straight to the file, so no pending write can move the times afterwards and no
    // flush is needed. POSIX has no settable creation time; it is left alone.
    if (handle == INVALID_FILE_HANDLE) return;
    struct timespec times[2] = {TimeSpecOf(accessed), TimeSpecOf(modified)};
    if (times[0].tv_nsec == UTIME_OMIT && times[1].tv_nsec == UTIME_OMIT) return;
    futimens(Fd(handle), times);
}

bool DiskFile::IsCharDeviceOrPipe() const
{
    if (handle == INVALID_FILE_HANDLE) return false;
    struct stat st;
    if (fstat(Fd(handle), &st) != 0) return false;
    return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}
