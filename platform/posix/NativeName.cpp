/*
 * UTF-8 conversion comes first; multibyte UTF-8 sequences never contain a backslash byte, so
 * single bytes are swapped directly.
 */
#include "platform/posix/NativeName.h"

#include "platform/Text.h"

std::string NativeName(const wchar_t* name)
{
    std::string result = ToUtf8(name);
    for (char& c : result)
        if (c == '\\') c = '/';
    return result;
}
