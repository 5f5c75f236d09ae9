// DiskFile's system calls on Windows. Every name-based call is made with the plain name first
// and, when that fails, once more with the long-path form; a name ending in "." or " " is
// created through the long-path form only, because the plain call would silently drop that
// last character.
#include "platform/DiskFile.h"

#include "platform/PathNames.h"
#include "platform/win32/FileTimes.h"
#include "platform/win32/WinInclude.h"

namespace {

HANDLE H(FileHandle h)
{
    return reinterpret_cast<HANDLE>(h);
}

FileHandle StoredHandle(HANDLE h)
{
    return reinterpret_cast<FileHandle>(h);
}

// Largest single read or write: the count travels as int32.
constexpr size_t MAX_TRANSFER = 0x7FFFF000;

}  // namespace

// Opens an existing file for reading, with write access only under FILE_MODE_UPDATE. Others may
// always read it, and may also write when FILE_MODE_SHARE_WRITE or shareForOthers asks for that.
bool DiskFile::Open(const wchar_t* fileName, uint32_t mode)
{
    DWORD access = GENERIC_READ | ((mode & FILE_MODE_UPDATE) != 0 ? GENERIC_WRITE : 0);
    DWORD share = FILE_SHARE_READ;
    if ((mode & FILE_MODE_SHARE_WRITE) != 0 || shareForOthers) share |= FILE_SHARE_WRITE;
    HANDLE h = CreateFileW(fileName, access, share, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        wchar_t longName[PATH_CAPACITY];
        // The long-path retry runs only after the plain call failed, and only when the name has a
        // long-path form within PATH_CAPACITY; otherwise h stays invalid.
        if (LongPathForm(fileName, longName, PATH_CAPACITY))
            h = CreateFileW(longName, access, share, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    }
    // createdHere is cleared before the result is checked, so it is false after any Open, whether
    // it failed or not, and the name is kept only on success.
    createdHere = false;
    if (h == INVALID_HANDLE_VALUE) return false;
    handle = StoredHandle(h);
    KeepName(fileName);
    return true;
}

// Creates or truncates the file with CREATE_ALWAYS, and remembers the mode for ApplyTimes.
// Write-only mode drops read access, and others may read only when FILE_MODE_SHARE_READ or
// shareForOthers allows it.
bool DiskFile::Create(const wchar_t* fileName, uint32_t mode)
{
    lastCreateFlags = mode;
    DWORD access = (mode & FILE_MODE_WRITE_ONLY) != 0 ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE;
    DWORD share = ((mode & FILE_MODE_SHARE_READ) != 0 || shareForOthers) ? FILE_SHARE_READ : 0;
    HANDLE h = INVALID_HANDLE_VALUE;
    size_t length = 0;
    while (fileName[length] != 0) length++;
    // For L"a." the length is 2 and the last character is '.', so the plain call is skipped and
    // only the long-path form is tried. An empty name has length 0 and takes the plain call.
    bool trailingDotOrSpace = length > 0 && (fileName[length - 1] == L'.' || fileName[length - 1] == L' ');
    if (!trailingDotOrSpace) h = CreateFileW(fileName, access, share, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        wchar_t longName[PATH_CAPACITY];
        if (LongPathForm(fileName, longName, PATH_CAPACITY))
            h = CreateFileW(longName, access, share, nullptr, CREATE_ALWAYS, 0, nullptr);
    }
    // Unlike Open, createdHere and the kept name are set before the result is checked, so both
    // reflect this attempt even when it failed.
    createdHere = true;
    KeepName(fileName);
    if (h == INVALID_HANDLE_VALUE) return false;
    handle = StoredHandle(h);
    return true;
}

bool DiskFile::CreateExclusive(const wchar_t* fileName, uint32_t mode, bool* exists)
{
    // CREATE_NEW fails on any existing name, a symbolic link or junction included, so nothing
    // is ever opened through a link here.
    DWORD access = (mode & FILE_MODE_WRITE_ONLY) != 0 ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE;
    DWORD share = ((mode & FILE_MODE_SHARE_READ) != 0 || shareForOthers) ? FILE_SHARE_READ : 0;
    HANDLE h = CreateFileW(fileName, access, share, nullptr, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    DWORD error = h == INVALID_HANDLE_VALUE ? GetLastError() : NO_ERROR;
    // A taken name would be taken under the long-path form too, so the retry runs only for other
    // errors. Without a long form the first error stands.
    if (h == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
        wchar_t longName[PATH_CAPACITY];
        if (LongPathForm(fileName, longName, PATH_CAPACITY)) {
            h = CreateFileW(longName, access, share, nullptr, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            error = h == INVALID_HANDLE_VALUE ? GetLastError() : NO_ERROR;
        }
    }
    *exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    if (h == INVALID_HANDLE_VALUE) return false;
    handle = StoredHandle(h);
    return true;
}

bool DiskFile::QueryIdentity(FileIdentity* identity) const
{
    *identity = FileIdentity();
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_FILE_HANDLE || !GetFileInformationByHandle(H(handle), &info)) return false;
    identity->volume = info.dwVolumeSerialNumber;
    // The file index arrives as two 32-bit halves; with the volume serial it identifies the file
    // on that volume.
    identity->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity->known = true;
    return true;
}

bool DiskFile::CloseSystemHandle()
{
    return CloseHandle(H(handle)) == TRUE;
}

int32_t DiskFile::ReadOnce(void* buffer, size_t size)
{
    // Larger requests are cut to MAX_TRANSFER, so fewer bytes than asked may come back. -1 means
    // the read failed.
    if (size > MAX_TRANSFER) size = MAX_TRANSFER;
    DWORD got = 0;
    if (!ReadFile(H(handle), buffer, static_cast<DWORD>(size), &got, nullptr)) return -1;
    return static_cast<int32_t>(got);
}

bool DiskFile::WriteOnce(const void* data, size_t size, size_t* done)
{
    const char* p = static_cast<const char*>(data);
    *done = 0;
    // Writes in MAX_TRANSFER chunks, so 0x80000000 bytes go as 0x7FFFF000 and then 0x1000. done
    // counts every byte written, those of a failing or short chunk included, and a short chunk is
    // reported as ERROR_DISK_FULL.
    while (*done < size) {
        size_t chunk = size - *done;
        if (chunk > MAX_TRANSFER) chunk = MAX_TRANSFER;
        DWORD written = 0;
        BOOL ok = WriteFile(H(handle), p + *done, static_cast<DWORD>(chunk), &written, nullptr);
        *done += written;
        if (!ok) return false;
        if (written != chunk) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
    }
    return true;
}

bool DiskFile::MovePointer(int64_t offset, SeekMethod method)
{
    if (handle == INVALID_FILE_HANDLE) return false;
    LONG high = static_cast<LONG>(static_cast<uint64_t>(offset) >> 32);
    // The error is cleared first because a position whose low half is 0xFFFFFFFF also returns
    // INVALID_SET_FILE_POINTER; only a set error marks failure. Offset 0x100000005 splits into
    // high 1 and low 5.
    SetLastError(0);
    DWORD low = SetFilePointer(H(handle), static_cast<LONG>(static_cast<uint32_t>(offset)), &high, method);
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

// high is widened through uint32_t so that its sign cannot fill the upper bits before low is
// joined in.
bool DiskFile::QueryPointer(int64_t* position) const
{
    LONG high = 0;
    SetLastError(0);
    DWORD low = SetFilePointer(H(handle), 0, &high, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
    *position = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
    return true;
}

bool DiskFile::CutAtPosition()
{
    // SetEndOfFile ends the file at the current pointer, wherever MovePointer last left it.
    return handle != INVALID_FILE_HANDLE && SetEndOfFile(H(handle)) != 0;
}

void DiskFile::ApplyTimes(const TimeValue* modified, const TimeValue* created, const TimeValue* accessed)
{
    if (handle == INVALID_FILE_HANDLE) return;
    // Data still in the cache would be written later and move the modification time again.
    if (lastCreateFlags != FILE_MODE_NEVER_CREATED && (lastCreateFlags & FILE_MODE_WRITE_ONLY) == 0)
        FlushFileBuffers(H(handle));
    FILETIME ft[3];
    // The order created, accessed, modified matches SetFileTime's parameters; a null from
    // FileTimeOf leaves that time unchanged.
    const TimeValue* times[3] = {created, accessed, modified};
    FILETIME* pointers[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < 3; i++) pointers[i] = FileTimeOf(times[i], &ft[i]);
    SetFileTime(H(handle), pointers[0], pointers[1], pointers[2]);
}

bool DiskFile::IsCharDeviceOrPipe() const
{
    if (handle == INVALID_FILE_HANDLE) return false;
    DWORD type = GetFileType(H(handle));
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}
