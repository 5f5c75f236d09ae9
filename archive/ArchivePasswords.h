// How the archive reader comes by a password without asking anyone itself: the extraction
// layer implements this with the run's one password negotiation (extract/PasswordNegotiation),
// so headers and entries are keyed by the same rules.
#pragma once
#include <cstdint>

#include "decode/EngineStatus.h"

class ProtectedPassword;

class ArchivePasswords {
public:
    virtual ~ArchivePasswords() = default;
    // Finds a password for the encrypted headers of `archiveName`: `makeKey` keys the header
    // cipher with a candidate and gives its check value (false: no key can be made), which is
    // compared with `expectedCheck` when that is not null. OK once the cipher is keyed; otherwise
    // WRONG_PASSWORD, PASSWORD_CANCELLED or NO_KEY.
    class KeyMaker {
    public:
        virtual ~KeyMaker() = default;
        virtual bool MakeKey(const ProtectedPassword& password, uint8_t check[8]) = 0;
    };
    virtual EngineStatus KeyHeaders(const wchar_t* archiveName, const uint8_t* expectedCheck,
                                    KeyMaker& makeKey) = 0;
    // The password known now, never asked for; null when there is none. Service data is read
    // with it or not at all.
    virtual const ProtectedPassword* KnownPassword() const = 0;
};
