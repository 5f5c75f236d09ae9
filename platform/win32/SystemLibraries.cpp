// Every library the programs load at run time comes through LoadFromSystemDirectory: a bare
// name would be searched for in the module's folder first, where a downloaded file may lie.
#include "platform/win32/SystemLibraries.h"

#include <iterator>

#include "platform/DiskFile.h"
#include "platform/Text.h"

HMODULE LoadFromSystemDirectory(const wchar_t* name)
{
    wchar_t path[PATH_CAPACITY];
    UINT n = GetSystemDirectoryW(path, static_cast<UINT>(std::size(path)));
    // A cut path would name some other file: such a name is not loaded at all.
    if (n == 0 || n + 1 + lstrlenW(name) >= std::size(path)) return nullptr;
    AppendBounded(path, L"\\", std::size(path));
    AppendBounded(path, name, std::size(path));
    return LoadLibraryW(path);
}

uint32_t WindowsVersion()
{
    static const uint32_t version = [] {
        OSVERSIONINFOW info = {};
        info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        if (!GetVersionExW(&info)) return uint32_t(0);
#pragma GCC diagnostic pop
        if (info.dwPlatformId != VER_PLATFORM_WIN32_NT) return uint32_t(0x501);
        return static_cast<uint32_t>(info.dwMajorVersion * 256 + info.dwMinorVersion);
    }();
    return version;
}
