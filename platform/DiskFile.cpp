// The rules of DiskFile that do not depend on the system: reporting, the write retry, the read
// retries, size query and the destructor's delete-if-created rule. The system calls are in
// platform/<system>/DiskFile.cpp.
#include "platform/DiskFile.h"

#include "platform/Directory.h"
#include "platform/ErrorState.h"
#include "platform/Format.h"
#include "platform/PathNames.h"
#include "platform/SecureRandom.h"
#include "platform/SystemError.h"
#include "platform/Text.h"

namespace {

// Temporary names tried by CreateStaged before it gives up.
constexpr int STAGED_NAME_ATTEMPTS = 16;

}  // namespace

DiskFile::DiskFile()
    : handle(INVALID_FILE_HANDLE), createdHere(false), lastCreateFlags(FILE_MODE_NEVER_CREATED),
      shareForOthers(false)
{
    name[0] = 0;
}

DiskFile::~DiskFile()
{
    // A file created here and not closed explicitly was interrupted (ZOF_EXIT or an allocation
    // failure): it is incomplete, so it goes. A finished and closed file stays.
    if (handle != INVALID_FILE_HANDLE) {
        if (createdHere) CloseAndDelete();
        else Close();
    }
}

void DiskFile::KeepName(const wchar_t* fileName)
{
    CopyBounded(name, fileName != nullptr ? fileName : L"", PATH_CAPACITY);
}

bool DiskFile::OpenOrReport(const wchar_t* fileName)
{
    if (Open(fileName, 0)) return true;
    ReportOpenError(nullptr, fileName);
    return false;
}

bool DiskFile::CreateOrReport(const wchar_t* fileName, uint32_t mode)
{
    if (Create(fileName, mode)) return true;
    ReportCreateError(nullptr, fileName);
    return false;
}

bool DiskFile::Close()
{
    if (handle == INVALID_FILE_HANDLE) return true;
    bool closed = CloseSystemHandle();
    handle = INVALID_FILE_HANDLE;
    if (!closed) {
        ReportCloseError(name);
        return false;
    }
    return true;
}

bool DiskFile::CloseAndDelete()
{
    if (HasHandle()) Close();
    // A staged file was never under its final name: only the temporary name goes.
    bool deleted = DeleteFileByName(stagedName.empty() ? name : stagedName.c_str());
    stagedName.clear();
    return deleted;
}

bool DiskFile::CreateStaged(const wchar_t* finalName, uint32_t mode)
{
    lastCreateFlags = mode;
    createdHere = true;
    KeepName(finalName);
    stagedName.clear();
    std::wstring folder(finalName, static_cast<size_t>(FindNamePart(finalName) - finalName));
    // A random part makes a clash with another run, or with a name an archive planted, unlikely;
    // the exclusive create below makes it harmless.
    for (int attempt = 0; attempt < STAGED_NAME_ATTEMPTS; attempt++) {
        uint32_t number = 0;
        if (!SecureRandomBytes(&number, sizeof number)) number = static_cast<uint32_t>(attempt) * 0x9E3779B9u;
        wchar_t part[32];
        FormatText(part, std::size(part), L"~zof%08x.tmp", number);
        std::wstring candidate = folder + part;
        if (candidate.size() >= PATH_CAPACITY) return false;
        bool exists = false;
        if (CreateExclusive(candidate.c_str(), mode, &exists)) {
            stagedName = candidate;
            return true;
        }
        if (!exists) return false;
    }
    return false;
}

bool DiskFile::CommitStaged()
{
    if (stagedName.empty()) return Close();
    if (HasHandle() && !Close()) {
        CloseAndDelete();
        return false;
    }
    bool renamed = RenameReplacing(stagedName.c_str(), name);
    if (!renamed) DeleteFileByName(stagedName.c_str());
    stagedName.clear();
    return renamed;
}

int32_t DiskFile::ReadRaw(void* buffer, size_t size)
{
    int32_t count = ReadOnce(buffer, size);
    if (count >= 0) return count;
    if (size > PIPE_READ_SIZE && IsCharDeviceOrPipe()) return ReadRaw(buffer, PIPE_READ_SIZE);
    if (size > LOCKED_READ_SIZE && LastSystemError() == SYSTEM_ERROR_LOCK_VIOLATION)
        return ReadRaw(buffer, LOCKED_READ_SIZE);
    return -1;
}

int32_t DiskFile::Read(void* buffer, size_t size)
{
    int32_t count = ReadRaw(buffer, size);
    if (count < 0) ReportReadError(nullptr, name);
    return count;
}

bool DiskFile::Write(const void* data, size_t size)
{
    if (size == 0) return true;
    for (;;) {
        size_t done = 0;
        if (WriteOnce(data, size, &done)) return true;
        if (!AskRetryWrite(name)) ReportWriteError(nullptr, name);
        // Part of the block reached the file before the failure: step back over it so the
        // retried block lands where the first attempt started.
        if (done > 0 && done < size) Seek(Tell() - static_cast<int64_t>(done), FILE_FROM_BEGIN);
    }
}

uint8_t DiskFile::ReadByte()
{
    uint8_t byte = 0;
    return Read(&byte, 1) == 1 ? byte : 0;
}

void DiskFile::Seek(int64_t offset, SeekMethod method)
{
    if (handle == INVALID_FILE_HANDLE) return;
    if (offset < 0 && method != FILE_FROM_BEGIN) {
        offset += method == FILE_FROM_CURRENT ? Tell() : QuerySize();
        method = FILE_FROM_BEGIN;
    }
    if (!MovePointer(offset, method)) ReportSeekError(name);
}

int64_t DiskFile::Tell()
{
    int64_t position = 0;
    if (handle == INVALID_FILE_HANDLE || !QueryPointer(&position)) ReportSeekError(name);
    return position;
}

int64_t DiskFile::QuerySize()
{
    int64_t saved = Tell();
    Seek(0, FILE_FROM_END);
    int64_t length = Tell();
    Seek(saved, FILE_FROM_BEGIN);
    return length;
}

void DiskFile::SetFileSize(int64_t size)
{
    if (handle == INVALID_FILE_HANDLE || !MovePointer(size, FILE_FROM_BEGIN)) return;
    CutAtPosition();
    Seek(0, FILE_FROM_BEGIN);
}
