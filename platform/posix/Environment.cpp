// Environment variables on POSIX, stored as UTF-8.
#include "platform/Environment.h"

#include <cstdlib>
#include <string>

#include "platform/Text.h"

bool SetEnvironmentText(const wchar_t* name, const wchar_t* value)
{
    // A null or empty name fails before any system call.
    if (name == nullptr || name[0] == 0) return false;
    std::string n = ToUtf8(name);
    // A null value removes the variable rather than setting it to empty text.
    if (value == nullptr) return unsetenv(n.c_str()) == 0;
    // The last argument 1 lets an existing value be replaced.
    return setenv(n.c_str(), ToUtf8(value).c_str(), 1) == 0;
}

bool GetEnvironmentText(const wchar_t* name, wchar_t* out, size_t capacity)
{
    if (name == nullptr) return false;
    const char* value = getenv(ToUtf8(name).c_str());
    // An unset variable gives false; a set but empty one gives true with empty text.
    if (value == nullptr) return false;
    std::wstring wide = FromUtf8(value);
    CopyBounded(out, wide.c_str(), capacity);
    return true;
}
