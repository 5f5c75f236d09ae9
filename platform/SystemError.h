// The thread's last system error, read and restored around user-interface calls (a message box
// must not change what the code that asked it sees) and turned into the system's own text.
// GetLastError/SetLastError on Windows, errno on POSIX.
#pragma once
#include <cstddef>
#include <cstdint>

uint32_t LastSystemError();
void SetLastSystemError(uint32_t code);
// The code a read refused by another process's lock fails with.
extern const uint32_t SYSTEM_ERROR_LOCK_VIOLATION;
// A code that means "no such file" (used by tests of the error paths).
extern const uint32_t SYSTEM_ERROR_FILE_NOT_FOUND;
// The system's text for code; false when it has none. Trailing line breaks are removed.
bool SystemErrorTextFor(uint32_t code, wchar_t* buffer, size_t size);
// Tells the system that long work is going on, so it does not go to sleep.
void KeepSystemAwake();
