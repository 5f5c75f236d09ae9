// The start dialog: the explanatory text and destination before the start, then the progress
// display (message log, current file, progress bar, Pause/Continue) while extraction runs inside
// the OK handler on this same thread. The window stays alive because every progress report pumps
// exactly one message; a second OK arriving through that pump means Pause.
// Also the small services the other dialogs share: the pump, the message box, the folder picker.
#include "platform/win32/WinInclude.h"

#include <commctrl.h>
#include <richedit.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <iterator>

#include "platform/ErrorState.h"
#include "platform/Format.h"
#include "platform/Memory.h"
#include "ui/portable/StringTable.h"
#include "resources/Resource.h"
#include "shell/ModuleShell.h"
#include "shell/ShellState.h"
#include "ui/ModuleUi.h"
#include "ui/portable/MessageCatalog.h"

namespace {

// The log accepts up to this many characters before the oldest text must go.
constexpr LPARAM LOG_TEXT_LIMIT = 4194304;
// Far beyond any log length: selects the end of the text.
constexpr WPARAM CARET_TO_END = 100000000;
// Longest formatted log line and the limits of texts built from file names.
constexpr size_t LOG_LINE_CAPACITY = 5120;
constexpr size_t NAME_LINE_CAPACITY = 2560;
constexpr size_t FOLDER_LINE_CAPACITY = 2176;
constexpr size_t DEFAULT_TEXT_CAPACITY = 8192;
const COLORREF ERROR_LINE_COLOUR = RGB(160, 0, 0);

std::wstring report_lines;  // see ModuleReportLines

const wchar_t* LastComponent(const wchar_t* path)
{
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p != 0; ++p)
        if (*p == L'\\' || *p == L'/') name = p + 1;
    return name;
}

HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

void SetItemString(HWND dialog, int id, uint32_t stringId)
{
    SetDlgItemTextW(dialog, id, GetString(stringId));
}

// The default explanation when the script gives none: the install or extract wording, then the
// lines about the destination.
std::wstring DefaultText(bool setupPresent)
{
    std::wstring text;
    auto add = [&](uint32_t id) {
        text += L" ";
        text += GetString(id);
    };
    add(setupPresent ? IDS_TITLE1 : IDS_TITLE1A);
    for (uint32_t id = IDS_TITLE2; id <= IDS_TITLE6; ++id) add(id);
    if (text.size() >= DEFAULT_TEXT_CAPACITY) text.resize(DEFAULT_TEXT_CAPACITY - 1);
    return text;
}

void OnInitDialog(HWND dialog)
{
    ShellState& state = TheShellState();
    ModuleHandles& handles = TheModuleHandles();
    RescaleStaticBitmaps(dialog);
    state.main_window = dialog;
    if (handles.app_icon != nullptr)
        SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(handles.app_icon));
    if (handles.logo_bitmap != nullptr)
        SendDlgItemMessageW(dialog, IDC_LOGO, STM_SETIMAGE, IMAGE_BITMAP,
                            reinterpret_cast<LPARAM>(handles.logo_bitmap));
    SendDlgItemMessageW(dialog, IDC_TEXTVIEW, EM_EXLIMITTEXT, 0, LOG_TEXT_LIMIT);

    HWND combo = Item(dialog, IDC_DESTEDIT);
    if (state.preset_destination[0] != 0) {
        SetWindowTextW(combo, state.preset_destination);
    } else {
        wchar_t current[PATH_CAPACITY] = {};
        GetCurrentDirectoryW(static_cast<DWORD>(std::size(current)), current);
        SetWindowTextW(combo, current);
    }
    EnableDestinationAutoComplete(combo);

    state.log_started = false;
    if (!ReadArchiveComment(dialog, state.module_path)) state.archive_unusable = true;
    bool hasComment = state.comment_text != nullptr && state.comment_length != 0;
    if (hasComment) RunPass(dialog, PASS_INIT);
    if (!state.setup_present) {
        SetItemString(dialog, IDC_PROGRESSBARTITLE, IDS_EXTRACTPROGRESS);
        SetItemString(dialog, IDOK, IDS_EXTRACTBUTTON);
    }

    ScriptTexts& texts = TheScriptTexts();
    if (hasComment) {
        RunPass(dialog, PASS_TEXT);
        if (texts.has_dialog_text && state.silent_mode == SILENT_OFF) {
            TheTextView().Create(TheModuleHandles().instance, Item(dialog, IDC_TEXTVIEW),
                                 texts.dialog_text);
            texts.dialog_text.clear();  // has_dialog_text stays set: no default text below
        }
        if (state.silent_mode != SILENT_HIDDEN) {
            SetForegroundWindow(dialog);
            if (!state.is_elevated_copy) {
                RunPass(dialog, PASS_LICENSE);
                if (texts.has_license && !RunLicenseDialog()) {
                    state.cancelled = true;
                    EndDialog(dialog, 1);
                    return;
                }
            }
        }
        RunPass(dialog, PASS_TEMP);
        if (state.cancelled) return;  // the TempMode question was declined
    }

    if (!state.log_started && !texts.has_dialog_text && state.silent_mode == SILENT_OFF)
        TheTextView().Create(TheModuleHandles().instance, Item(dialog, IDC_TEXTVIEW),
                             DefaultText(state.setup_present));
    if (state.silent_mode == SILENT_AUTO) EnableWindow(combo, FALSE);
    if (state.temp_mode) {
        EnableWindow(Item(dialog, IDC_CHANGEDIR), FALSE);
        EnableWindow(combo, FALSE);
    }
    if (state.silent_mode != SILENT_OFF && !state.cancelled) {
        // Mode 1 runs the whole extraction inside initialisation, so the dialog is never shown;
        // the other modes show it and start as if OK had been pressed.
        if (state.silent_mode == SILENT_HIDDEN)
            SendMessageW(dialog, WM_COMMAND, IDOK, 0);
        else
            PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    }
    if (state.archive_unusable) SetItemString(dialog, IDOK, IDS_DONE);
}

// Pause: a nested loop inside the click that the extraction's pump delivered, so extraction
// stands still until Continue (or Cancel) is pressed.
void TogglePause(HWND dialog)
{
    ShellState& state = TheShellState();
    state.paused = !state.paused;
    SetItemString(dialog, IDOK, state.paused ? IDS_CONTINUE : IDS_PAUSE);
    MSG msg;
    while (state.paused && !state.cancelled) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (got < 0) break;
        if (!IsDialogMessageW(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

void OnOk(HWND dialog)
{
    ShellState& state = TheShellState();
    if (state.extraction_running && !state.finished) {
        TogglePause(dialog);
        return;
    }
    wchar_t folder[PATH_CAPACITY] = {};
    GetDlgItemTextW(dialog, IDC_DESTEDIT, folder, static_cast<int>(std::size(folder)));
    if (state.finished || state.archive_unusable) {
        if (state.archive_unusable) state.cancelled = true;
        EndDialog(dialog, 1);
        return;
    }

    HWND log = Item(dialog, IDC_TEXTVIEW);
    if (state.error_count == 0) SetWindowTextW(log, L"");
    SetFocus(log);
    if (state.temp_mode) {
        AppendLogLine(false, GetString(IDS_EXTRFILESTOTEMP));
    } else {
        wchar_t quoted[PATH_CAPACITY];
        lstrcpynW(quoted, folder, static_cast<int>(std::size(quoted)));
        QuoteIfSpaced(quoted, std::size(quoted));
        wchar_t line[FOLDER_LINE_CAPACITY];
        FormatText(line, std::size(line), GetString(IDS_EXTRFILESTO), quoted);
        AppendLogLine(false, line);
    }
    if (!state.is_elevated_copy) StoreSavedPath(folder);
    if (CheckDestinationAccess(dialog, folder) != ACCESS_EXTRACT) return;

    state.extracting = true;
    ShowWindow(Item(dialog, IDC_CHANGEDIR), SW_HIDE);
    ShowWindow(Item(dialog, IDC_DESTEDIT), SW_HIDE);
    SetItemString(dialog, IDOK, IDS_PAUSE);
    ShowWindow(Item(dialog, IDC_EXTRACTLINE), SW_SHOW);
    HWND label = Item(dialog, IDC_DESTEDITTITLE);
    SetWindowTextW(label, L"");
    // File names may hold "&", which must show as itself rather than as a mnemonic.
    SetWindowLongPtrW(label, GWL_STYLE, GetWindowLongPtrW(label, GWL_STYLE) | SS_NOPREFIX);

    RunPass(dialog, PASS_PRESETUP);
    RunPass(dialog, PASS_DELETE);
    state.extraction_running = true;
    RunExtraction(dialog, state.module_path);
    state.extraction_running = false;
    RunPass(dialog, PASS_SHORTCUT);
    if (!state.cancelled && state.error_count == 0 && state.elevated_process == nullptr)
        RunPass(dialog, PASS_SETUP);

    EnableWindow(Item(dialog, IDOK), TRUE);
    state.extracting = false;
    if (state.error_count > 0 && !state.cancelled) {
        state.finished = true;
        SetItemString(dialog, IDOK, IDS_DONE);
        int32_t code = CurrentExitCode();
        uint32_t textId = code == ZOF_EXIT_CREATE     ? IDS_CREATEERRORS
                          : code == ZOF_EXIT_CHECKSUM ? IDS_CRCERRORS
                                                      : IDS_ERRORS;
        // Both texts are fetched before the box: GetString's buffers rotate.
        std::wstring text = GetString(textId);
        std::wstring caption = GetString(IDS_ERROR);
        ShowMessageBox(dialog, text.c_str(), caption.c_str(), MB_ICONWARNING);
        return;
    }
    EndDialog(dialog, 1);
}

void OnCancel(HWND dialog)
{
    ShellState& state = TheShellState();
    state.cancelled = true;
    // During extraction with errors shown, the dialog waits for the extraction to notice the
    // cancel; the OK handler then ends it.
    if (!(state.extracting && state.error_count > 0)) EndDialog(dialog, 0);
}

void OnBrowse(HWND dialog)
{
    wchar_t path[PATH_CAPACITY] = {};
    std::wstring title = GetString(IDS_BROWSETITLE);
    if (ChooseFolder(dialog, title.c_str(), path, std::size(path)))
        SetDlgItemTextW(dialog, IDC_DESTEDIT, path);
}

}  // namespace

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    CommonDialogHook(dialog, message, wParam, lParam, "STARTDLG");
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: OnOk(dialog); return TRUE;
        case IDCANCEL: OnCancel(dialog); return TRUE;
        case IDC_CHANGEDIR: OnBrowse(dialog); return TRUE;
        default: break;
        }
        break;
    default: break;
    }
    return FALSE;
}

int ShowMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT style)
{
    if (TheMessageCatalog().right_to_left) style |= MB_RTLREADING | MB_RIGHT;
    return MessageBoxW(owner, text, caption, style);
}

void PumpOneMessage()
{
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) return;
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
        // A quit request belongs to the outermost loop: put it back for that loop.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return;
    }
    if (got < 0) return;
    HWND main = static_cast<HWND>(TheShellState().main_window);
    if (main != nullptr && IsDialogMessageW(main, &msg)) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

const std::wstring& ModuleReportLines() { return report_lines; }

void AppendLogLine(bool error, const wchar_t* text)
{
    report_lines += error ? L"error: " : L"log: ";
    report_lines += text;
    report_lines += L"\n";
    PumpOneMessage();
    ShellState& state = TheShellState();
    HWND dialog = static_cast<HWND>(state.main_window);
    if (dialog == nullptr) return;
    HWND log = GetDlgItem(dialog, IDC_TEXTVIEW);
    if (log == nullptr) return;
    if (!state.log_started) {
        TheTextView().DestroyViewWindow();
        ShowWindow(log, SW_SHOW);
        SetWindowTextW(log, L"");
        state.log_started = true;
    }
    SendMessageW(log, EM_SETSEL, CARET_TO_END, CARET_TO_END);
    CHARFORMATW format = {};
    format.cbSize = sizeof(format);
    SendMessageW(log, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
    if (error) {
        format.dwMask = CFM_BOLD | CFM_COLOR;
        format.dwEffects = (format.dwEffects | CFE_BOLD) & ~CFE_AUTOCOLOR;
        format.crTextColor = ERROR_LINE_COLOUR;
    } else {
        format.dwMask = CFM_BOLD;
    }
    SendMessageW(log, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
    SendMessageW(log, EM_SETSEL, CARET_TO_END, CARET_TO_END);
    if (error) {
        format.dwMask = CFM_BOLD | CFM_COLOR;
        format.dwEffects = CFE_AUTOCOLOR;
        SendMessageW(log, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    }
    SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L"\r\n"));
}

void LogErrorLine(const wchar_t* text)
{
    ShellState& state = TheShellState();
    if (text != nullptr && text[0] != 0) {
        wchar_t line[LOG_LINE_CAPACITY];
        lstrcpynW(line, text, static_cast<int>(std::size(line)));
        AppendLogLine(true, line);
    }
    ++state.error_count;
}

void FinishAfterFailure(HWND dialog)
{
    ShellState& state = TheShellState();
    state.extracting = false;
    state.finished = true;
    state.archive_unusable = true;
    ShowWindow(dialog, SW_SHOWNORMAL);
    EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
    bool commentEmpty = state.comment_text == nullptr || state.comment_length == 0;
    if ((commentEmpty && !state.log_started) || state.error_count == 0)
        SendMessageW(dialog, WM_COMMAND, IDOK, 0);
}

bool ChooseFolder(HWND owner, const wchar_t* title, wchar_t* path, size_t capacity)
{
    BROWSEINFOW info = {};
    info.hwndOwner = owner;
    info.lpszTitle = title;
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info);
    if (list == nullptr) return false;
    wchar_t chosen[MAX_PATH] = {};
    bool ok = SHGetPathFromIDListW(list, chosen) != FALSE;
    CoTaskMemFree(list);
    if (ok) lstrcpynW(path, chosen, static_cast<int>(capacity));
    return ok;
}

void EnableDestinationAutoComplete(HWND comboBox)
{
    wchar_t className[16] = {};
    GetClassNameW(comboBox, className, static_cast<int>(std::size(className)));
    HWND edit = comboBox;
    if (lstrcmpiW(className, L"EDIT") != 0) edit = FindWindowExW(comboBox, nullptr, L"EDIT", nullptr);
    if (edit != nullptr) SHAutoComplete(edit, SHACF_FILESYS_ONLY);
}

void QuoteIfSpaced(wchar_t* path, size_t capacity)
{
    size_t length = lstrlenW(path);
    bool hasSpace = false;
    for (size_t i = 0; i < length; ++i) hasSpace = hasSpace || path[i] == L' ';
    bool quoted = length >= 2 && path[0] == L'"' && path[length - 1] == L'"';
    if (!hasSpace || quoted || length + 3 > capacity) return;
    for (size_t i = length; i > 0; --i) path[i] = path[i - 1];
    path[0] = L'"';
    path[length + 1] = L'"';
    path[length + 2] = 0;
}

// --- The user-interface boundary -------------------------------------------------------------

void ModuleInterface::LogErrorLine(const wchar_t* text)
{
    if (TheShellState().cancelled || text == nullptr || text[0] == 0) return;
    DWORD saved = GetLastError();
    ::LogErrorLine(text);
    if (saved != 0) SetLastError(saved);
}

void ModuleInterface::CountError() { ++TheShellState().error_count; }

void ModuleInterface::ShowArchiveLine(const wchar_t* archiveName)
{
    wchar_t line[NAME_LINE_CAPACITY];
    FormatText(line, std::size(line), GetString(IDS_EXTRACTING), LastComponent(archiveName));
    AppendLogLine(false, line);
}

bool ModuleInterface::ShowEntryName(const wchar_t* name, bool skipping)
{
    ShellState& state = TheShellState();
    HWND dialog = static_cast<HWND>(state.main_window);
    if (dialog != nullptr) {
        wchar_t line[NAME_LINE_CAPACITY];
        FormatText(line, std::size(line), GetString(skipping ? IDS_SKIPPING : IDS_CMDEXTRACTING),
                   name);
        SetDlgItemTextW(dialog, IDC_DESTEDITTITLE, line);
    }
    ::PumpOneMessage();
    return !state.cancelled;
}

void ModuleInterface::SetProgress(uint64_t done, uint64_t total)
{
    uint64_t percent = total == 0 ? 0 : (done > total ? 100 : done * 100 / total);
    HWND dialog = static_cast<HWND>(TheShellState().main_window);
    if (dialog != nullptr)
        SendDlgItemMessageW(dialog, IDC_PROGRESSBAR, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    ::PumpOneMessage();
}

void ModuleInterface::PumpOneMessage() { ::PumpOneMessage(); }
bool ModuleInterface::IsCancelled() const { return TheShellState().cancelled; }
void ModuleInterface::SetCancelled() { TheShellState().cancelled = true; }

int32_t ModuleInterface::ShowMessageBox(const wchar_t* text, const wchar_t* caption,
                                        uint32_t style)
{
    return ::ShowMessageBox(static_cast<HWND>(TheShellState().main_window), text, caption, style);
}
