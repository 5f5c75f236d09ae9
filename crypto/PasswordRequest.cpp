// Password questions through the user-interface boundary.
#include "crypto/PasswordRequest.h"

#include "platform/Memory.h"

bool AskPassword(PasswordKind kind, const wchar_t* name, ProtectedPassword& out)
{
    wchar_t typed[PASSWORD_CHARS];
    bool answered = false;
    for (;;) {
        // Reset each round, so an answer that writes nothing reads as empty and the question is
        // asked again.
        typed[0] = 0;
        if (!CurrentInterface().RequestPassword(kind, name != nullptr ? name : L"", typed,
                                                PASSWORD_CHARS))
            break;
        // Forces a terminator even when the answer filled every cell.
        typed[PASSWORD_CHARS - 1] = 0;
        if (typed[0] != 0) {
            answered = true;
            break;
        }
    }
    if (answered)
        out.Set(typed);
    else
        out.Clear();
    // Wiped on both paths, answered or cancelled.
    WipeMemory(typed, sizeof typed);
    return answered;
}
