// The one way the engine gets a password from the user: through the current UserInterface,
// straight into a ProtectedPassword. The typed text exists in the clear only in one local
// buffer, wiped before the call returns.
#pragma once
#include "crypto/ProtectedPassword.h"
#include "platform/UserInterface.h"

// Asks for the password of an entry (PASSWORD_FOR_ENTRY) or of an archive with encrypted
// headers (PASSWORD_FOR_ARCHIVE); `name` is shown with the question. An empty answer is asked
// again, since it cannot be a password. False when the user cancels or nobody can answer; `out`
// is then cleared.
bool AskPassword(PasswordKind kind, const wchar_t* name, ProtectedPassword& out);
