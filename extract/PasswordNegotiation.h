// The run's one way to find the password for encrypted data, used alike for an archive's
// encrypted headers and for encrypted entries: take the password that is set or ask for one,
// make the key, compare its check value with the stored one; a typed password that fails is
// forgotten and asked for again, a password given in advance that fails is reported once and
// the data passed over, since nobody can be asked.
#pragma once
#include <cstdint>
#include <string>

#include "archive/ArchivePasswords.h"
#include "platform/UserInterface.h"

struct ExtractOptions;

class PasswordNegotiation : public ArchivePasswords {
public:
    explicit PasswordNegotiation(ExtractOptions& options) : options(options) {}

    // Before each archive: a password typed for the previous archive is forgotten, and whether
    // the one now set was given in advance is noted.
    void StartArchive();

    // The loop itself. `askName` is shown with the question, `archiveName` and `entryName` with
    // a wrong-password message. OK once makeKey has made a key whose check value matches (or no
    // check value is given); WRONG_PASSWORD for a failing password given in advance;
    // PASSWORD_CANCELLED when the user gave none; NO_KEY when no key can be made.
    EngineStatus Negotiate(PasswordKind kind, const wchar_t* askName, const wchar_t* archiveName,
                           const wchar_t* entryName, const uint8_t* expectedCheck,
                           KeyMaker& makeKey);

    EngineStatus KeyHeaders(const wchar_t* archiveName, const uint8_t* expectedCheck,
                            KeyMaker& makeKey) override;
    const ProtectedPassword* KnownPassword() const override;

    bool Cancelled() const { return cancelled; }

private:
    ExtractOptions& options;
    bool presetForArchive = false;
    bool cancelled = false;
    // The archive whose headers already failed with a password given in advance: the reader
    // meets the encrypted headers more than once, the user hears of it once.
    std::wstring headerFailureReported;
};
