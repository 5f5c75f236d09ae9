// Short and long names through the system's own calls. Each call is tried with the plain name
// first and once more with the long-path form, like every name-based call.
#include "platform/ShortNames.h"

#include "platform/DiskFile.h"
#include "platform/PathNames.h"
#include "platform/win32/WinInclude.h"

namespace {

using NameFunction = DWORD(WINAPI*)(LPCWSTR, LPWSTR, DWORD);

bool AskName(NameFunction function, const wchar_t* path, wchar_t* out, size_t capacity)
{
    if (capacity == 0) return false;
    DWORD n = function(path, out, static_cast<DWORD>(capacity));
    if (n > 0 && n < capacity) return true;
    wchar_t longPath[PATH_CAPACITY];
    if (n == 0 && LongPathForm(path, longPath, PATH_CAPACITY)) {
        n = function(longPath, out, static_cast<DWORD>(capacity));
        if (n > 0 && n < capacity) return true;
    }
    out[0] = 0;
    return false;
}

}  // namespace

bool SystemLongName(const wchar_t* path, wchar_t* out, size_t capacity)
{
    return AskName(GetLongPathNameW, path, out, capacity);
}

bool SystemShortName(const wchar_t* path, wchar_t* out, size_t capacity)
{
    return AskName(GetShortPathNameW, path, out, capacity);
}

bool RenameWithoutReplacing(const wchar_t* from, const wchar_t* to)
{
    if (MoveFileW(from, to)) return true;
    wchar_t longFrom[PATH_CAPACITY], longTo[PATH_CAPACITY];
    return LongPathForm(from, longFrom, PATH_CAPACITY) && LongPathForm(to, longTo, PATH_CAPACITY) &&
           MoveFileW(longFrom, longTo);
}
