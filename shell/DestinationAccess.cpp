// The check before extraction: the destination folder is created, becomes the current
// directory (every later step works relative to it) and is probed by creating and deleting a
// small file. A folder that cannot be used is reported once and ends the start dialog.
// When the system refuses access, the module restarts itself with administrator rights (the
// elevated copy, ElevatedCopy.cpp) and ends its own dialog; the copy does the extraction.
#include <iterator>

#include "platform/Directory.h"
#include "platform/ErrorState.h"
#include "platform/Format.h"
#include "ui/portable/StringTable.h"
#include "shell/ElevatedCopy.h"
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
    // Access refused by the system (not a bad name) is what administrator rights may cure.
    bool denied = false;
    if (folder[0] != 0 && !NameExists(folder) && !MakeFolderPath(folder, false)) {
        DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED || error == ERROR_PATH_NOT_FOUND) denied = true;
    }
    bool writable = folder[0] != 0 && SetCurrentDirectoryW(folder) != FALSE;
    if (!writable && GetLastError() == ERROR_ACCESS_DENIED) denied = true;
    // The elevated copy was started because the first process could not write here; its own
    // failures show up as the files are written.
    if (writable && !state.is_elevated_copy) {
        DWORD error = 0;
        writable = ProbeWritable(&error);
        if (!writable && error == ERROR_ACCESS_DENIED) denied = true;
    }
    if (writable) return ACCESS_EXTRACT;
    if (denied && !state.is_elevated_copy) {
        if (StartElevatedCopy(window, folder)) {
            EndDialog(window, 0);
            return ACCESS_REFUSED;
        }
    }
    RefuseFolder(window, folder);
    return ACCESS_REFUSED;
}
