// The script passes wired to the running module: the ScriptHost that lets commands change the
// start dialog, read the registry and the temporary folder, ask questions, start programs,
// delete files and make shortcuts. Failures of these effects are silent by design: a command
// that cannot act simply does less and the exit code does not change.
#include "platform/win32/WinInclude.h"

#include <shlobj.h>
#include <shellapi.h>

#include <iterator>
#include <vector>

#include "platform/Directory.h"
#include "shell/ElevatedCopy.h"
#include "shell/ModuleShell.h"
#include "shell/ShellState.h"
#include "shell/portable/SetupCommand.h"
#include "ui/ModuleUi.h"

namespace {

// The registry reads of Path are bounded by this many bytes.
constexpr DWORD REGISTRY_TEXT_BYTES = 4096;
// Longest expansion of a script value, in characters.
constexpr DWORD EXPANSION_CAPACITY = 4096;

std::wstring CurrentDirectory()
{
    wchar_t buffer[PATH_CAPACITY] = {};
    DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(std::size(buffer)), buffer);
    return n > 0 && n < std::size(buffer) ? std::wstring(buffer) : std::wstring();
}

std::wstring FullPath(const std::wstring& path)
{
    wchar_t buffer[PATH_CAPACITY] = {};
    DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(std::size(buffer)), buffer,
                               nullptr);
    return n > 0 && n < std::size(buffer) ? std::wstring(buffer) : path;
}

class ModuleScriptHost : public ScriptHost {
public:
    explicit ModuleScriptHost(StartView& view) : view(view) {}

    void Expand(const wchar_t* text, wchar_t* out, size_t capacity) const override
    {
        std::vector<wchar_t> expanded(EXPANSION_CAPACITY);
        DWORD n = ExpandEnvironmentStringsW(text, expanded.data(), EXPANSION_CAPACITY);
        // Too long to expand: the value is used as written rather than half expanded.
        const wchar_t* source = (n == 0 || n > EXPANSION_CAPACITY) ? text : expanded.data();
        lstrcpynW(out, source, static_cast<int>(capacity));
    }
    void SetCaption(const wchar_t* title) override { view.SetCaption(title); }
    void SetDestinationText(const wchar_t* text) override { view.SetDestination(text); }
    void AddDestinationChoice(const wchar_t* text) override { view.AddDestinationChoice(text); }
    std::wstring ProgramFilesFolder() override
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion", 0,
                          KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return std::wstring();
        std::vector<wchar_t> data(REGISTRY_TEXT_BYTES / sizeof(wchar_t) + 1, 0);
        DWORD bytes = REGISTRY_TEXT_BYTES;
        DWORD type = 0;
        LONG status = RegQueryValueExW(key, L"ProgramFilesDir", nullptr, &type,
                                       reinterpret_cast<BYTE*>(data.data()), &bytes);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
        data[bytes / sizeof(wchar_t) < data.size() ? bytes / sizeof(wchar_t) : data.size() - 1] = 0;
        std::wstring folder = data.data();
        return folder.substr(0, PATH_CAPACITY - 1);
    }
    bool LoadSavedPath(const wchar_t* proposed, std::wstring* saved) override
    {
        wchar_t path[PATH_CAPACITY] = {};
        lstrcpynW(path, proposed, static_cast<int>(std::size(path)));
        if (!::LoadSavedPath(proposed, path, std::size(path))) return false;
        *saved = path;
        return true;
    }
    std::wstring TempPath() override
    {
        wchar_t buffer[PATH_CAPACITY] = {};
        DWORD n = GetTempPathW(static_cast<DWORD>(std::size(buffer)), buffer);
        return n > 0 && n < std::size(buffer) ? std::wstring(buffer) : std::wstring();
    }
    bool PathExists(const wchar_t* path) override { return NameExists(path); }
    bool AskYesNo(const wchar_t* question, const wchar_t* title) override
    {
        return view.ShowMessageBox(question, title, MB_ICONQUESTION | MB_YESNO) == IDYES;
    }
    void EndDialog(int32_t result) override { view.End(result); }
    void RunProgram(const wchar_t* command, bool presetup) override
    {
        ::RunProgram(view.Window(), command, presetup);
    }
    void DeleteMatches(const wchar_t* mask) override { ::DeleteMatches(mask); }
    void CreateShortcut(const wchar_t* const fields[SCRIPT_FIELD_COUNT]) override
    {
        CreateShortcutFromCommand(fields);
    }

private:
    StartView& view;
};

bool DeleteTree(const std::wstring& folder)
{
    std::vector<wchar_t> from(folder.begin(), folder.end());
    from.push_back(0);
    from.push_back(0);  // the list of names ends with a second NUL
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.data();
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    return SHFileOperationW(&op) == 0;
}

// A file that cannot be deleted now (in use) is moved aside and removed at the next restart.
void DeleteLater(const std::wstring& name)
{
    for (unsigned n = 0; n < 100000; ++n) {
        std::wstring aside = name + L"." + std::to_wstring(n) + L".tmp";
        if (NameExists(aside.c_str())) continue;
        if (MoveFileW(name.c_str(), aside.c_str()))
            MoveFileExW(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        return;
    }
}

std::wstring ShellFolder(ShortcutLocation location)
{
    int csidl = location == LOCATION_PROGRAMS  ? CSIDL_PROGRAMS
                : location == LOCATION_STARTUP ? CSIDL_STARTUP
                                               : CSIDL_DESKTOPDIRECTORY;
    // In an elevated copy the shortcuts belong to the user who started the first process, not
    // to the administrator account.
    std::wstring handedOver = HandedOverFolder(csidl);
    return !handedOver.empty() ? handedOver : OwnShellFolder(csidl);
}

}  // namespace

ScriptTexts& TheScriptTexts()
{
    static ScriptTexts texts;
    return texts;
}

void RunPass(StartView& view, ScriptPass pass)
{
    ShellState& state = TheShellState();
    if (state.comment_text == nullptr || state.comment_length == 0) return;
    ModuleScriptHost host(view);
    RunScriptPass(state, TheScriptTexts(), host, state.comment_text, pass);
}

void DeleteMatches(const wchar_t* value)
{
    // The mask is the script author's, who can run any program through Setup= as well: a
    // mask that climbs out of the destination (..\OldVersion\*.*) is meant. Only wildcard
    // folder deletion at a drive or share root is refused.
    std::wstring current = CurrentDirectory();
    if (current.empty()) return;
    std::wstring mask = current;
    if (mask.back() != L'\\') mask.push_back(L'\\');
    mask += value;
    bool foldersAllowed = FolderDeletionAllowed(current, mask);

    DirectoryScan scan;
    scan.SetMask(mask.c_str());
    FoundEntry found;
    while (scan.Next(&found)) {
        std::wstring name = found.name;
        SetFileAttributesW(name.c_str(), 0);
        if (found.isDirectory) {
            // A wildcard at a drive or share root would empty the whole volume: stop there.
            if (!foldersAllowed) return;
            DeleteTree(name);
        }
        if (NameExists(name.c_str()) && !DeleteFileW(name.c_str())) DeleteLater(name);
    }
}

void CreateShortcutFromCommand(const wchar_t* const fields[SCRIPT_FIELD_COUNT])
{
    std::wstring folder = ShellFolder(ShortcutLocationOf(fields[0]));
    if (folder.empty()) return;
    ShortcutTarget target =
        SplitShortcutTarget(fields[1], [](const std::wstring& p) { return NameExists(p.c_str()); });
    if (target.target.empty()) return;
    std::wstring targetPath = FullPath(target.target);
    std::wstring workingDirectory;
    size_t cut = targetPath.find_last_of(L"\\/");
    if (cut != std::wstring::npos) workingDirectory = targetPath.substr(0, cut);
    std::wstring icon = fields[5][0] != 0 ? FullPath(fields[5]) : std::wstring();

    std::wstring linkFolder = folder;
    if (linkFolder.back() != L'\\') linkFolder.push_back(L'\\');
    if (fields[2][0] != 0) {
        linkFolder += fields[2];
        if (linkFolder.back() != L'\\') linkFolder.push_back(L'\\');
    }
    std::wstring linkPath = linkFolder + ShortcutLinkName(fields[4], fields[1]);
    if (linkPath.size() >= PATH_CAPACITY) return;
    MakeFolderPath(linkPath.c_str(), true);
    auto orNull = [](const std::wstring& s) { return s.empty() ? nullptr : s.c_str(); };
    std::wstring description = fields[3];
    CreateShellLink(targetPath.c_str(), linkPath.c_str(), orNull(workingDirectory),
                    orNull(description), orNull(icon), orNull(target.arguments));
    SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW, linkFolder.c_str(), nullptr);
}
