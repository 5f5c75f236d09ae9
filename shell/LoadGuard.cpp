// The guard on Windows. It runs before any window exists and before the program loads any
// library of its own, so it uses only kernel32 calls it looks up itself, the string table and a
// plain message box. Every missing function or failing call skips its step: the only visible
// outcome is the removal request followed by the end of the process.
#include "shell/LoadGuard.h"

#include <iterator>
#include <string>

#include "platform/DiskFile.h"
#include "platform/Format.h"
#include "platform/PathNames.h"
#include "platform/Text.h"
#include "platform/win32/SystemLibraries.h"
#include "platform/win32/WinInclude.h"
#include "shell/CommandLine.h"
#include "shell/portable/LoadGuard.h"
#include "ui/ModuleUi.h"
#include "ui/portable/StringTable.h"

namespace {

// Tools that prepare the module find this field by its default text and overwrite it. It is
// volatile so the compiler keeps it in the image and reads it at run time instead of folding
// the default into the code.
volatile char preload_list_field[PRELOAD_FIELD_SIZE + 1] = "xlistpos";

constexpr DWORD SEARCH_SYSTEM32 = 0x800;       // LOAD_LIBRARY_SEARCH_SYSTEM32
constexpr DWORD SEARCH_DEFAULT_DIRS = 0x1000;  // LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
constexpr DWORD OLD_SYSTEM_NOTICE_MS = 10000;
constexpr size_t WARNING_CAPACITY = 2148;      // the longest text shown, plus the terminator

using SetDllDirectoryFunction = BOOL(WINAPI*)(LPCWSTR);
using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);

template <typename Function>
Function KernelFunction(const char* name)
{
    HMODULE kernel = GetModuleHandleW(L"kernel32");
    if (kernel == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel, name)));
}

void LoadPreloadList(const wchar_t* modulePath)
{
    char field[PRELOAD_FIELD_SIZE];
    for (size_t i = 0; i < PRELOAD_FIELD_SIZE; ++i) field[i] = preload_list_field[i];
    uint64_t offset = PreloadListOffset(field);
    if (offset == 0) return;
    HANDLE file = CreateFileW(modulePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER to, at;
    to.QuadPart = static_cast<LONGLONG>(offset);
    std::wstring text;
    if (SetFilePointerEx(file, to, &at, FILE_BEGIN) && at.QuadPart == to.QuadPart) {
        std::string bytes(PRELOAD_LIST_MAX_BYTES, '\0');
        DWORD got = 0;
        if (ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr)) {
            text.assign(PRELOAD_LIST_MAX_BYTES / 2 + 1, L'\0');
            PreloadListText(reinterpret_cast<const uint8_t*>(bytes.data()), got, &text[0],
                            text.size());
        }
    }
    CloseHandle(file);
    if (text.empty()) return;
    wchar_t name[PRELOAD_NAME_CAPACITY];
    for (const wchar_t* next = text.c_str();
         (next = NextCommandToken(next, name, std::size(name))) != nullptr;)
        LoadFromSystemDirectory(name);
}

class SystemGuardHost : public LoadGuardHost {
public:
    SystemGuardHost(const wchar_t* modulePath, bool restricted)
        : modulePath(modulePath), restricted(restricted)
    {
    }
    uint32_t WindowsVersion() override { return ::WindowsVersion(); }
    bool DefaultDirectoriesRestricted() override { return restricted; }
    bool LoadFromSystem(const wchar_t* name) override
    {
        return LoadFromSystemDirectory(name) != nullptr;
    }
    bool ExistsBesideModule(const wchar_t* name) override
    {
        wchar_t path[PATH_CAPACITY];
        CopyBounded(path, modulePath, std::size(path));
        *FindNamePart(path) = 0;
        AppendBounded(path, name, std::size(path));
        return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
    }

private:
    const wchar_t* modulePath;
    bool restricted;
};

[[noreturn]] void AskToRemove(const wchar_t* library, const wchar_t* modulePath)
{
    wchar_t folder[PATH_CAPACITY];
    CopyBounded(folder, modulePath, std::size(folder));
    // The folder without its last separator, unless that separator is a drive's root.
    wchar_t* namePart = FindNamePart(folder);
    *namePart = 0;
    size_t length = static_cast<size_t>(namePart - folder);
    if (length > 0 && IsPathSeparator(folder[length - 1]) && !(length == 3 && folder[1] == L':'))
        folder[length - 1] = 0;
    const wchar_t* moduleName = FindNamePart(modulePath);
    wchar_t text[WARNING_CAPACITY];
    if (WindowsVersion() >= 0x600) {
        LoadFromSystemDirectory(L"dwmapi.dll");
        LoadFromSystemDirectory(L"uxtheme.dll");
        std::wstring format = GetString(IDS_SECDELDLL);
        FormatText(text, std::size(text), format.c_str(), library, folder, moduleName);
        std::wstring caption = GetString(IDS_SECWARNING);
        ShowMessageBox(nullptr, text, caption.c_str(), MB_ICONWARNING);
    } else {
        FormatText(text, std::size(text),
                   L"Please remove %s from %s folder. It is unsecure to run %s until it is done.",
                   library, folder, moduleName);
        if (AllocConsole()) {
            AttachConsole(GetCurrentProcessId());
            DWORD written = 0;
            WriteConsoleW(GetStdHandle(STD_ERROR_HANDLE), text, lstrlenW(text), &written,
                          nullptr);
            Sleep(OLD_SYSTEM_NOTICE_MS);
            FreeConsole();
        }
    }
    ExitProcess(0);
}

}  // namespace

const char* PreloadListField()
{
    return const_cast<const char*>(preload_list_field);
}

void GuardAgainstPlantedDlls(bool strict)
{
    auto setDllDirectory = KernelFunction<SetDllDirectoryFunction>("SetDllDirectoryW");
    if (setDllDirectory != nullptr) setDllDirectory(strict ? L"" : nullptr);
    bool restricted = false;
    auto setDefaultDirectories =
        KernelFunction<SetDefaultDllDirectoriesFunction>("SetDefaultDllDirectories");
    if (setDefaultDirectories != nullptr) {
        setDefaultDirectories(strict ? SEARCH_SYSTEM32 : SEARCH_DEFAULT_DIRS);
        restricted = true;
    }

    wchar_t modulePath[PATH_CAPACITY] = {};
    GetModuleFileNameW(nullptr, modulePath, static_cast<DWORD>(std::size(modulePath)));
    LoadPreloadList(modulePath);

    SystemGuardHost host(modulePath, restricted);
    const wchar_t* planted = FindPlantedLibrary(host);
    if (planted != nullptr) AskToRemove(planted, modulePath);
}
