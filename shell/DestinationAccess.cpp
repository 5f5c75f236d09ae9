// The check before extraction: the destination folder is created, becomes the current
// directory (every later step works relative to it) and is probed by creating and deleting a
// small file. A folder that cannot be used is reported once and ends the start dialog.
// Access refused by the system is where a restart with administrator rights would take over;
// this module reports such a folder like any other unusable one.
#include <iterator>

#include "platform/Directory.h"
#include "platform/ErrorState.h"
#include "platform/Format.h"
#include "ui/portable/StringTable.h"
#include "shell/ModuleShell.h"
#include "shell/ShellState.h"
#include "ui/ModuleUi.h"

namespace {

bool ProbeWritable(DWORD* error)
{
    wchar_t probe[64];
    FormatText(probe, std::size(probe), L"__tmp_zof_sfx_access_check_%u",
               static_cast<unsigned>(GetTickCount()));
    HANDLE file = CreateFileW(probe, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return false;
    }
    CloseHandle(file);
    DeleteFileW(probe);  // normally gone already with the handle
    return true;
}

void RefuseFolder(HWND window, const wchar_t* folder)
{
    ShellState& state = TheShellState();
    SetExitCode(ZOF_EXIT_WARNING);
    std::wstring reason = GetString(IDS_BADFOLDER);
    std::wstring caption = GetString(IDS_ERROR);
    wchar_t text[PATH_CAPACITY + 256];
    FormatText(text, std::size(text), L"\"%s\"\n%s", folder, reason.c_str());
    ShowMessageBox(window, text, caption.c_str(), MB_ICONWARNING);
    ++state.error_count;
    EndDialog(window, 0);
}

}  // namespace

DestinationAccess CheckDestinationAccess(HWND window, const wchar_t* folder)
{
    ShellState& state = TheShellState();
    if (folder[0] != 0 && !NameExists(folder)) MakeFolderPath(folder, false);
    bool writable = folder[0] != 0 && SetCurrentDirectoryW(folder) != FALSE;
    if (writable && !state.is_elevated_copy) {
        DWORD error = 0;
        writable = ProbeWritable(&error);
    }
    if (writable) return ACCESS_EXTRACT;
    RefuseFolder(window, folder);
    return ACCESS_REFUSED;
}
