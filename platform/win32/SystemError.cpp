// The thread's last Win32 error and its system text.
#include "platform/SystemError.h"

#include "platform/Text.h"
#include "platform/win32/WinInclude.h"

const uint32_t SYSTEM_ERROR_LOCK_VIOLATION = ERROR_LOCK_VIOLATION;
const uint32_t SYSTEM_ERROR_FILE_NOT_FOUND = ERROR_FILE_NOT_FOUND;

uint32_t LastSystemError()
{
    return GetLastError();
}

void SetLastSystemError(uint32_t code)
{
    SetLastError(code);
}

bool SystemErrorTextFor(uint32_t code, wchar_t* buffer, size_t size)
{
    if (buffer == nullptr || size == 0 || code == 0) return false;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer,
                                  static_cast<DWORD>(size), nullptr);
    if (length == 0) {
        buffer[0] = 0;
        return false;
    }
    // The system text ends with a line break that would double the one callers add.
    while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n')) buffer[--length] = 0;
    return length > 0;
}

void KeepSystemAwake()
{
    SetThreadExecutionState(ES_SYSTEM_REQUIRED);
}
