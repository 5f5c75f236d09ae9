// DiskFile: the one class through which the program reads and writes files by handle (the
// module's own file, extracted files, probe and copy files). It keeps the name for messages,
// retries a refused name once in its long-path form (Windows only; on POSIX there is no such
// form and the retry is skipped), and reports its failures through the ErrorState, so most
// failures end the run by throwing ZOF_EXIT and callers rarely test results.
// The system calls live in platform/win32/DiskFile.cpp and platform/posix/DiskFile.cpp; the
// rules built on them (write retry, read reporting, size query, destructor) in
// platform/DiskFile.cpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/TimeValue.h"

// A system file handle stored as an integer: a HANDLE on Windows, a descriptor on POSIX. -1 is
// the closed value on both (INVALID_HANDLE_VALUE on Windows).
using FileHandle = intptr_t;
constexpr FileHandle INVALID_FILE_HANDLE = -1;

// Mode bits of Open and Create.
enum FileMode : uint32_t {
    FILE_MODE_UPDATE = 0x01,       // Open: read and write (else read only); Create ignores it
    FILE_MODE_WRITE_ONLY = 0x02,   // Create: write only (else read and write)
    FILE_MODE_SHARE_WRITE = 0x04,  // Open: others may also write
    FILE_MODE_SHARE_READ = 0x10,   // Create: others may read (else nobody, unless shareForOthers)
};
// lastCreateFlags before any Create: no Create happened through this object.
constexpr uint32_t FILE_MODE_NEVER_CREATED = 256;

// Seek origins, with the system's values (begin 0, current 1, end 2).
enum SeekMethod : uint32_t {
    FILE_FROM_BEGIN = 0,
    FILE_FROM_CURRENT = 1,
    FILE_FROM_END = 2,
};

// Which file an open handle or a name refers to: the volume and the file's number on it (device
// and inode on POSIX, volume serial and file index on Windows). Two names with equal identities
// are the same file, whatever links or hard links lead to it.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t index = 0;
    bool known = false;
    bool SameAs(const FileIdentity& other) const
    {
        return known && other.known && volume == other.volume && index == other.index;
    }
};

// Paths and names: 2047 characters plus the terminator.
constexpr size_t PATH_CAPACITY = 2048;

// A read that fails on a character device or pipe is retried with this many bytes, a read
// refused by a lock with LOCKED_READ_SIZE; the caller receives a short count and reads on.
constexpr size_t PIPE_READ_SIZE = 20000;
constexpr size_t LOCKED_READ_SIZE = 32768;

class DiskFile {
public:
    DiskFile();
    virtual ~DiskFile();
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;

    // Opens an existing file; reports nothing itself. An open handle is not closed first.
    virtual bool Open(const wchar_t* fileName, uint32_t mode = 0);
    // Closes the handle if one is open; false (after the close-error report) when closing failed.
    virtual bool Close();
    // Reads up to size bytes; 0 at the end; a failure ends the run (read error, exit code 2).
    virtual int32_t Read(void* buffer, size_t size);
    // Moves the position; does nothing on a closed file; a failure ends the run (exit code 2).
    virtual void Seek(int64_t offset, SeekMethod method);
    // The position; on a closed file or a failure ends the run (exit code 2).
    virtual int64_t Tell();
    virtual bool HasHandle() const { return handle != INVALID_FILE_HANDLE; }

    bool OpenOrReport(const wchar_t* fileName);
    // Creates or truncates; reports nothing itself. The name is kept even when it fails.
    bool Create(const wchar_t* fileName, uint32_t mode);
    bool CreateOrReport(const wchar_t* fileName, uint32_t mode);
    // Creates a new file under a temporary name beside finalName ("~zof" + 8 hex digits + ".tmp"
    // in the same folder, never an existing name, never through a link) and keeps finalName for
    // messages. Whatever is at finalName is neither opened nor changed until CommitStaged renames
    // the finished file onto it, replacing a file or a link there (the link itself, never its
    // target). Until then CloseAndDelete and the destructor remove the temporary file, so an
    // interrupted run never leaves a partly written file under the final name.
    bool CreateStaged(const wchar_t* finalName, uint32_t mode);
    // Closes the file and renames it onto its final name; false when the rename fails (the
    // temporary file is then removed). A file that is not staged is only closed.
    bool CommitStaged();
    const wchar_t* StagedName() const { return stagedName.c_str(); }
    // The identity of the open file; false (and nothing known) when it cannot be had.
    bool QueryIdentity(FileIdentity* identity) const;
    // Closes and deletes the file by name; gives the result of the deletion.
    bool CloseAndDelete();
    // One read with the pipe and lock retries; the count or -1; reports nothing.
    int32_t ReadRaw(void* buffer, size_t size);
    // Writes the whole block; after a failure the user may retry any number of times, and a
    // retry first moves back over a partly written block, so the file ends as if the block had
    // been written once. Cancel ends the run (write error, exit code 5).
    bool Write(const void* data, size_t size);
    uint8_t ReadByte();
    int64_t QuerySize();
    // Sets the end of the file at size and moves to 0; a failed pointer move is silent.
    void SetFileSize(int64_t size);
    bool CutAtPosition();
    // Absent (null) or zero times are left unchanged.
    void ApplyTimes(const TimeValue* modified, const TimeValue* created, const TimeValue* accessed);
    bool IsCharDeviceOrPipe() const;

    const wchar_t* Name() const { return name; }
    FileHandle Handle() const { return handle; }
    bool CreatedHere() const { return createdHere; }
    void SetShareForOthers(bool share) { shareForOthers = share; }

protected:
    // The single system read and write calls, the seam through which tests inject failures
    // (tests/support/FaultyFile.h). ReadOnce gives the count or -1 with the system error set;
    // WriteOnce gives false on failure with the count of bytes written before it in *done.
    virtual int32_t ReadOnce(void* buffer, size_t size);
    virtual bool WriteOnce(const void* data, size_t size, size_t* done);

    // The plain pointer move (Seek's system step) and position query: false on failure,
    // nothing reported.
    bool MovePointer(int64_t offset, SeekMethod method);
    bool QueryPointer(int64_t* position) const;
    // Closes the system handle; false when the system call failed.
    bool CloseSystemHandle();
    void KeepName(const wchar_t* fileName);
    // Creates a file that must not exist yet, without following a link at the name; *exists
    // tells whether the name was taken.
    bool CreateExclusive(const wchar_t* fileName, uint32_t mode, bool* exists);

    FileHandle handle;
    bool createdHere;           // decides whether the destructor deletes the file
    uint32_t lastCreateFlags;   // FILE_MODE_NEVER_CREATED until Create
    bool shareForOthers;        // widens the sharing of later opens and creates
    wchar_t name[PATH_CAPACITY];
    // The temporary name of a staged file until CommitStaged; empty otherwise.
    std::wstring stagedName;
};
