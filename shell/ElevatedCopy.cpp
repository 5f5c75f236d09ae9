// The two ends of the hand-over between the first process and its elevated copy. The mapping
// exists only from just before the copy is started until the copy has taken the record (or
// the wait for it ends). It carries a command line, the user's folders and the password, and
// any process of the user can open a named mapping, so:
// - its name comes from the secure random source and reaches the copy on its command line;
// - a mapping that already exists under that name is never used: it belongs to someone else;
// - the copy accepts only a name of the form made here, only when the process that started it
//   runs the same module file, and only a record not taken before;
// - the copy wipes the password from the mapping before it signals the first process.
#include "shell/ElevatedCopy.h"

#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <iterator>

#include "platform/Memory.h"
#include "platform/SecureRandom.h"
#include "platform/Text.h"
#include "shell/CommandLine.h"
#include "shell/ShellState.h"
#include "shell/portable/ElevationBlock.h"

namespace {

constexpr DWORD INPUT_IDLE_WAIT_MS = 10000;
constexpr DWORD HANDSHAKE_POLL_MS = 100;
constexpr int HANDSHAKE_POLLS = 100;

// The folders the first process handed over; empty in every other process.
ElevationHandOver& HandOver()
{
    static ElevationHandOver values;
    return values;
}

std::wstring OwnModulePath()
{
    wchar_t path[PATH_CAPACITY] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    return n > 0 && n < std::size(path) ? std::wstring(path) : std::wstring();
}

// The process that started this one, when it still runs the same module file. An elevated
// process started through the "runas" verb has its requester as parent.
bool StartedBySameModule()
{
    DWORD self = GetCurrentProcessId(), parent = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    CloseHandle(snapshot);
    if (parent == 0) return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent);
    if (process == nullptr) return false;
    wchar_t image[PATH_CAPACITY] = {};
    DWORD size = static_cast<DWORD>(std::size(image));
    bool same = false;
    FILETIME parentStart, selfStart, unused1, unused2, unused3;
    // A parent id can be reused by a later process: the parent must have started first.
    if (QueryFullProcessImageNameW(process, 0, image, &size) &&
        GetProcessTimes(process, &parentStart, &unused1, &unused2, &unused3) &&
        GetProcessTimes(GetCurrentProcess(), &selfStart, &unused1, &unused2, &unused3) &&
        CompareFileTime(&parentStart, &selfStart) <= 0) {
        std::wstring own = OwnModulePath();
        same = !own.empty() && CompareIgnoreCase(image, own.c_str()) == 0;
    }
    CloseHandle(process);
    return same;
}

}  // namespace

std::wstring OwnShellFolder(int csidl)
{
    PIDLIST_ABSOLUTE list = nullptr;
    if (FAILED(SHGetFolderLocation(nullptr, csidl, nullptr, 0, &list)) || list == nullptr)
        return std::wstring();
    wchar_t path[MAX_PATH] = {};
    bool ok = SHGetPathFromIDListW(list, path) != FALSE;
    CoTaskMemFree(list);
    return ok ? std::wstring(path) : std::wstring();
}

std::wstring HandedOverFolder(int csidl)
{
    const ElevationHandOver& values = HandOver();
    switch (csidl) {
    case CSIDL_STARTUP: return values.startup_folder;
    case CSIDL_PROGRAMS: return values.programs_folder;
    case CSIDL_DESKTOPDIRECTORY: return values.desktop_folder;
    default: return std::wstring();
    }
}

HANDLE CreateHandOverMapping(const wchar_t* name, bool* existed)
{
    *existed = false;
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_COMMIT,
                                        0, static_cast<DWORD>(ELEVATION_BLOCK_SIZE), name);
    if (mapping != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        // Someone made it first and may read whatever is written into it.
        CloseHandle(mapping);
        *existed = true;
        return nullptr;
    }
    return mapping;
}

bool StartElevatedCopy(HWND window, const wchar_t* folder)
{
    ShellState& state = TheShellState();
    uint8_t random[ELEVATION_RANDOM_BYTES];
    std::wstring mappingName;
    if (SecureRandomBytes(random, sizeof random)) mappingName = ElevationMappingName(random);

    HANDLE mapping = nullptr;
    uint8_t* view = nullptr;
    if (!mappingName.empty()) {
        bool existed = false;
        mapping = CreateHandOverMapping(mappingName.c_str(), &existed);
        if (existed) return false;
    }
    if (mapping != nullptr) {
        ElevationHandOver values;
        // The copy publishes this line without its -p switches anyway; leaving them out here
        // keeps the password's plain text out of the shared mapping.
        values.first_command_line = WithoutPasswordSwitches(GetCommandLineW());
        values.startup_folder = OwnShellFolder(CSIDL_STARTUP);
        values.programs_folder = OwnShellFolder(CSIDL_PROGRAMS);
        values.desktop_folder = OwnShellFolder(CSIDL_DESKTOPDIRECTORY);
        values.password = state.global_password;
        values.password.SetCrossProcess(true);
        view = static_cast<uint8_t*>(
            MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, ELEVATION_BLOCK_SIZE));
        if (view != nullptr) WriteElevationBlock(values, view);
    }

    std::wstring module = OwnModulePath();
    // Without a mapping the copy still runs, only without the first process's state.
    std::wstring parameters = ElevatedCopyParameters(
        folder, state.setup_parameters, view != nullptr ? mappingName : std::wstring());
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.hwnd = window;
    info.lpVerb = L"runas";
    info.lpFile = module.c_str();
    info.lpParameters = parameters.c_str();
    info.lpDirectory = state.start_directory;
    info.nShow = SW_SHOWNORMAL;
    bool started = ShellExecuteExW(&info) != FALSE;
    WipeMemory(&parameters[0], parameters.size() * sizeof(wchar_t));

    if (started) {
        if (info.hProcess != nullptr) WaitForInputIdle(info.hProcess, INPUT_IDLE_WAIT_MS);
        if (view != nullptr)
            for (int i = 0; i < HANDSHAKE_POLLS && view[ELEVATION_HANDSHAKE_AT] == 0; ++i)
                Sleep(HANDSHAKE_POLL_MS);
        state.elevated_process = info.hProcess;
    }
    if (view != nullptr) {
        // Not taken in time: the secret must not stay behind in the mapping, and a copy that
        // comes late finds the record marked as taken.
        WipeMemory(view, ELEVATION_BLOCK_SIZE);
        view[ELEVATION_HANDSHAKE_AT] = 1;
        UnmapViewOfFile(view);
    }
    if (mapping != nullptr) CloseHandle(mapping);
    return started;
}

void TakeOverElevationBlock()
{
    ShellState& state = TheShellState();
    if (!IsElevationMappingName(state.elevation_mapping) || !StartedBySameModule()) return;
    HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, state.elevation_mapping);
    if (mapping == nullptr) return;
    uint8_t* view =
        static_cast<uint8_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, ELEVATION_BLOCK_SIZE));
    if (view != nullptr) {
        ElevationHandOver& values = HandOver();
        if (TakeElevationBlock(view, &values)) {
            SetCommandEnvironment(values.first_command_line.c_str());
            state.global_password = values.password;
        }
        values.password.Clear();
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
}
