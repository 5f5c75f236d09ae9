// Statuses to messages and exit codes.
#include "extract/StatusReport.h"

#include "archive/ArchiveReader.h"
#include "platform/ErrorState.h"

void ReportStatus(EngineStatus status, const wchar_t* archiveName, const wchar_t* entryName,
                  const wchar_t* detail)
{
    // Archive-level findings have no entry name. For example, a broken encrypted header with a
    // null entryName shows the archive name where the entry would stand.
    const wchar_t* entry = entryName != nullptr ? entryName : archiveName;
    switch (status) {
    case EngineStatus::OK:
    // Neither status shows a message or sets an exit code here.
    case EngineStatus::PASSWORD_CANCELLED: return;
    case EngineStatus::NOT_AN_ARCHIVE:
        // The exit code is the caller's: a run that goes on records a warning, a listing fails.
        ShowMessage(MK_BAD_ARCHIVE, archiveName);
        return;
    case EngineStatus::HEADER_BROKEN:
        ShowMessage(MK_HEADER_BROKEN, archiveName);
        SetExitCode(ZOF_EXIT_CHECKSUM);
        return;
    // Broken file and main headers only show their message. Any exit code comes from elsewhere.
    case EngineStatus::FILE_HEADER_BROKEN:
        ShowMessage(MK_FILE_HEADER_BROKEN, archiveName, entry);
        return;
    case EngineStatus::MAIN_HEADER_BROKEN:
        ShowMessage(MK_MAIN_HEADER_BROKEN, archiveName);
        return;
    case EngineStatus::UNEXPECTED_END:
        ShowMessage(MK_UNEXPECTED_END, archiveName);
        SetExitCode(ZOF_EXIT_WARNING);
        return;
    case EngineStatus::UNKNOWN_ENCRYPTION:
        ShowMessage(MK_UNKNOWN_ENCRYPTION, archiveName, entry, detail);
        SetExitCode(ZOF_EXIT_WARNING);
        return;
    case EngineStatus::ENCRYPTED_HEADER_BROKEN:
        // Follows HEADER_BROKEN, which has recorded the exit code.
        ShowMessage(MK_ENCRYPTED_CHECKSUM_ERROR, archiveName, entry);
        return;
    case EngineStatus::WRONG_PASSWORD:
        ShowMessage(MK_WRONG_ENTRY_PASSWORD, archiveName, entry);
        SetExitCode(ZOF_EXIT_PASSWORD);
        return;
    // No message: a key that could not be made only raises the exit code to a warning.
    case EngineStatus::NO_KEY: SetExitCode(ZOF_EXIT_WARNING); return;
    case EngineStatus::SERVICE_HEADER_BROKEN:
        ShowMessage(MK_SERVICE_HEADER_BROKEN, archiveName);
        SetExitCode(ZOF_EXIT_CHECKSUM);
        return;
    // An unsupported service record is shown but leaves the exit code unchanged, unlike a service
    // checksum failure.
    case EngineStatus::SERVICE_UNSUPPORTED:
        ShowMessage(MK_SERVICE_UNSUPPORTED, archiveName, entry);
        return;
    case EngineStatus::SERVICE_CHECKSUM:
        ShowMessage(MK_SERVICE_CHECKSUM, archiveName, entry);
        SetExitCode(ZOF_EXIT_CHECKSUM);
        return;
    // The entry passed on is the fallback name, so an unknown method without an entry is reported
    // under the archive name.
    case EngineStatus::UNKNOWN_METHOD: ReportUnknownMethod(archiveName, entry); return;
    case EngineStatus::OUT_OF_MEMORY: ReportMemoryError();
    case EngineStatus::READ_FAILED:
        // The file layer has reported what failed; the entry's checksum tells the rest.
        return;
    case EngineStatus::NEXT_VOLUME_MISSING:
        ShowMessage(MK_MISSING_VOLUME, archiveName);
        SetExitCode(ZOF_EXIT_WARNING);
        return;
    }
}

// Findings are taken from the reader, and each is reported in the order given. An empty entry
// string becomes null, so the archive name stands in for it. The detail is always passed, possibly
// empty.
void ReportFindings(ArchiveReader& archive)
{
    for (const ArchiveFinding& f : archive.TakeFindings())
        ReportStatus(f.status, archive.Name(), f.entry.empty() ? nullptr : f.entry.c_str(),
                     f.detail.c_str());
}
