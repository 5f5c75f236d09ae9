// Environment variables of the process, through the wide Win32 calls.
#include "platform/Environment.h"

#include <string>

#include "platform/Text.h"
#include "platform/win32/WinInclude.h"

bool SetEnvironmentText(const wchar_t* name, const wchar_t* value)
{
    if (name == nullptr || name[0] == 0) return false;
    return SetEnvironmentVariableW(name, value) != 0;
}

bool GetEnvironmentText(const wchar_t* name, wchar_t* out, size_t capacity)
{
    if (name == nullptr) return false;
    SetLastError(0);
    // With no buffer the call gives the size needed, terminator included.
    DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
        CopyBounded(out, L"", capacity);
        return true;
    }
    std::wstring value(needed, L'\0');
    DWORD length = GetEnvironmentVariableW(name, &value[0], needed);
    value.resize(length < needed ? length : 0);
    CopyBounded(out, value.c_str(), capacity);
    return true;
}
