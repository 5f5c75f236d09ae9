// Starting the archive's setup programs and collecting their exit codes, making shell links,
// deleting the temporary folder at the end, and remembering the chosen destination in the
// registry. None of these failures is reported: a program that cannot start or a link that
// cannot be made leaves the exit code as it was.
#include "platform/win32/WinInclude.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <iterator>
#include <vector>

#include "platform/Directory.h"
#include "shell/ModuleShell.h"
#include "shell/ShellState.h"
#include "shell/portable/SetupCommand.h"

namespace {

const wchar_t SAVED_PATH_KEY[] = L"Software\\Quillo SFX";
// A saved folder is read into this many bytes.
constexpr DWORD SAVED_PATH_BYTES = 4096;
// Time a started program gets to show its window before the module waits for it blindly.
constexpr DWORD INPUT_IDLE_WAIT_MS = 2000;
// Slice of WaitWithoutDispatch: one pending message is removed per slice.
constexpr DWORD WAIT_SLICE_MS = 10;
// Tries of the temporary folder's deletion and the pause between them.
constexpr int TEMP_DELETE_ATTEMPTS = 20;
constexpr DWORD TEMP_DELETE_RETRY_MS = 100;

}  // namespace

void WaitWithoutDispatch(HANDLE process)
{
    MSG msg;
    while (WaitForSingleObject(process, WAIT_SLICE_MS) == WAIT_TIMEOUT)
        PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
}

void RunProgram(HWND window, const wchar_t* command, bool presetup)
{
    ShellState& state = TheShellState();
    size_t length = lstrlenW(command);
    if (length == 0 || length > SETUP_COMMAND_MAX_CHARS) return;

    ProgramCommand split = SplitProgramCommand(command);
    std::wstring parameters = split.parameters;
    if (parameters.empty() && !presetup && state.setup_parameters[0] != 0)
        parameters = state.setup_parameters;
    std::wstring extension = ProgramExtension(split.program);
    const wchar_t* verb = EqualsIgnoreCaseAscii(extension, L".inf") ? L"Install" : nullptr;
    std::wstring program = split.program;
    if (!program.empty() && NameExists(program.c_str())) {
        wchar_t full[PATH_CAPACITY] = {};
        DWORD n = GetFullPathNameW(program.c_str(), static_cast<DWORD>(std::size(full)), full,
                                   nullptr);
        if (n > 0 && n < std::size(full)) program = full;
    }

    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_NOASYNC;
    if (presetup) info.fMask |= SEE_MASK_FLAG_NO_UI;
    info.lpVerb = verb;
    info.lpFile = program.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) return;

    bool hidden = false;
    bool wait = state.temp_mode || presetup || state.setup_code_mode;
    if (wait && info.hProcess != nullptr) {
        if (window != nullptr && IsWindowVisible(window)) {
            ShowWindow(window, SW_HIDE);
            hidden = true;
        }
        WaitForInputIdle(info.hProcess, INPUT_IDLE_WAIT_MS);
        WaitWithoutDispatch(info.hProcess);
        DWORD code = 0;
        if (!presetup && state.setup_code_mode && GetExitCodeProcess(info.hProcess, &code)) {
            // Exit codes compare unsigned: 0xC0000005 counts as larger than 2.
            if (!state.setup_exit_known || code > static_cast<uint32_t>(state.setup_exit_max))
                state.setup_exit_max = static_cast<int32_t>(code);
            state.setup_exit_known = true;
        }
    }
    if (info.hProcess != nullptr) CloseHandle(info.hProcess);
    if (!EqualsIgnoreCaseAscii(extension, L".exe") && state.temp_mode && !presetup &&
        !state.setup_code_mode)
        state.cleanup_delay_ms = DOCUMENT_CLEANUP_DELAY_MS;
    if (hidden && presetup) ShowWindow(window, SW_SHOWNORMAL);
}

bool CreateShellLink(const wchar_t* target, const wchar_t* linkPath, const wchar_t* directory,
                     const wchar_t* description, const wchar_t* icon, const wchar_t* arguments)
{
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return false;
    IPersistFile* file = nullptr;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        link->Release();
        return false;
    }
    link->SetPath(target);
    if (description != nullptr) link->SetDescription(description);
    link->SetIconLocation(icon != nullptr ? icon : L"", 0);
    if (arguments != nullptr) link->SetArguments(arguments);
    if (directory != nullptr) link->SetWorkingDirectory(directory);
    bool saved = SUCCEEDED(file->Save(linkPath, TRUE));
    file->Release();
    link->Release();
    return saved;
}

void DeleteTempFolder()
{
    ShellState& state = TheShellState();
    if (state.temp_folder[0] == 0 || !IsOwnTempFolder(state.temp_folder)) return;
    // The process must not stand in the folder it deletes.
    SetCurrentDirectoryW(state.start_directory);
    std::vector<wchar_t> from(state.temp_folder, state.temp_folder + lstrlenW(state.temp_folder));
    from.push_back(0);
    from.push_back(0);
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.data();
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    // A setup program that has just ended may still hold its files or its current directory
    // for a moment; the folder is tried again briefly rather than left behind.
    for (int attempt = 0; attempt < TEMP_DELETE_ATTEMPTS; ++attempt) {
        SHFileOperationW(&op);
        if (GetFileAttributesW(state.temp_folder) == INVALID_FILE_ATTRIBUTES) break;
        Sleep(TEMP_DELETE_RETRY_MS);
    }
}

bool LoadSavedPath(const wchar_t* proposed, wchar_t* path, size_t capacity)
{
    ShellState& state = TheShellState();
    if (!state.save_path) return false;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, SAVED_PATH_KEY, 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return false;
    std::wstring valueName = SavedPathValueName(proposed);
    std::vector<wchar_t> data(SAVED_PATH_BYTES / sizeof(wchar_t) + 1, 0);
    DWORD bytes = SAVED_PATH_BYTES;
    DWORD type = 0;
    LONG status = RegQueryValueExW(key, valueName.c_str(), nullptr, &type,
                                   reinterpret_cast<BYTE*>(data.data()), &bytes);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) return false;
    size_t units = bytes / sizeof(wchar_t);
    if (units > PATH_CAPACITY - 1) units = PATH_CAPACITY - 1;
    data[units] = 0;
    if (data[0] == 0) return false;
    lstrcpynW(path, data.data(), static_cast<int>(capacity));
    return true;
}

void StoreSavedPath(const wchar_t* folder)
{
    ShellState& state = TheShellState();
    if (!state.save_path || state.preset_destination[0] == 0) return;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, SAVED_PATH_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    std::wstring valueName = SavedPathValueName(state.preset_destination);
    DWORD bytes = static_cast<DWORD>((lstrlenW(folder) + 1) * sizeof(wchar_t));
    RegSetValueExW(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(folder),
                   bytes);
    RegCloseKey(key);
}
