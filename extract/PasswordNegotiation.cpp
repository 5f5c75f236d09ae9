// Password negotiation for headers and entries.
#include "extract/PasswordNegotiation.h"

#include <cstring>

#include "crypto/ArchiveCipher.h"
#include "crypto/PasswordRequest.h"
#include "extract/ExtractOptions.h"
#include "platform/ErrorState.h"
#include "platform/Memory.h"

void PasswordNegotiation::StartArchive()
{
    if (options.password_prompted) {
        options.ClearPassword();
        options.password_prompted = false;
    }
    presetForArchive = options.password_set;
    headerFailureReported.clear();
}

// Asks only while no password is set. A typed password is marked as prompted, so a later mismatch
// asks again instead of failing. A password given in advance never reaches the question.
EngineStatus PasswordNegotiation::Negotiate(PasswordKind kind, const wchar_t* askName,
                                            const wchar_t* archiveName, const wchar_t* entryName,
                                            const uint8_t* expectedCheck, KeyMaker& makeKey)
{
    uint8_t check[CHECK_VALUE_SIZE];
    EngineStatus status = EngineStatus::NO_KEY;
    for (;;) {
        if (!options.password_set) {
            if (!AskPassword(kind, askName, options.password)) {
                options.ClearPassword();
                cancelled = true;
                status = EngineStatus::PASSWORD_CANCELLED;
                break;
            }
            options.password_set = true;
            options.password_prompted = true;
        }
        // A key that cannot be made ends the loop with NO_KEY at once. Asking again would not
        // help.
        if (!makeKey.MakeKey(options.password, check)) {
            status = EngineStatus::NO_KEY;
            break;
        }
        // A null expectedCheck accepts the first key made, without any comparison.
        if (expectedCheck == nullptr || memcmp(check, expectedCheck, sizeof check) == 0) {
            status = EngineStatus::OK;
            break;
        }
        // This test comes before any message, so a failing password given in advance is never
        // announced here. KeyHeaders or the caller reports it once.
        if (!options.password_prompted) {
            // Given in advance: nobody can be asked again.
            status = EngineStatus::WRONG_PASSWORD;
            break;
        }
        // The wrong typed password is reported, then dropped from the interface and the options.
        // The next pass then asks again.
        ShowMessage(MK_WRONG_PASSWORD, archiveName, entryName);
        CurrentInterface().ForgetPassword();
        options.ClearPassword();
    }
    // The check value is wiped on every way out of the loop, whatever the status.
    WipeMemory(check, sizeof check);
    return status;
}

EngineStatus PasswordNegotiation::KeyHeaders(const wchar_t* archiveName,
                                             const uint8_t* expectedCheck, KeyMaker& makeKey)
{
    // A null name becomes empty, so the question, the messages and the comparison with
    // headerFailureReported always have a string.
    if (archiveName == nullptr) archiveName = L"";
    EngineStatus status = Negotiate(PASSWORD_FOR_ARCHIVE, archiveName, archiveName, archiveName,
                                    expectedCheck, makeKey);
    switch (status) {
    case EngineStatus::OK: break;
    case EngineStatus::PASSWORD_CANCELLED:
        ShowMessage(MK_COUNT_ERROR);
        EndRun(ZOF_EXIT_CANCEL);
    case EngineStatus::WRONG_PASSWORD:
        // Repeated header failures of the same archive only set the exit code again. Only the
        // first one shows the message, and StartArchive clears the remembered name for the next
        // archive.
        if (headerFailureReported != archiveName) {
            headerFailureReported = archiveName;
            ShowMessage(MK_WRONG_ENTRY_PASSWORD, archiveName, archiveName);
        }
        SetExitCode(ZOF_EXIT_PASSWORD);
        break;
    default: break;
    }
    return status;
}

const ProtectedPassword* PasswordNegotiation::KnownPassword() const
{
    // Null while no password is set, so callers can tell "none" from an empty password.
    return options.password_set ? &options.password : nullptr;
}
