// The start dialog: the explanatory text and destination before the start, then the progress
// display (message log, current file, progress bar, Pause/Continue). What the dialog does on
// initialisation, OK and Cancel is the shell's run sequence (StartEvents); the dialog only
// renders what the sequence asks through StartView. Browse stays here: it only fills the
// destination box.
// Also the small services the other dialogs share: the pump, the message box, the folder picker.
#include "platform/win32/WinInclude.h"

#include <commctrl.h>
#include <richedit.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <iterator>

#include "platform/DiskFile.h"
#include "platform/Memory.h"
#include "resources/Resource.h"
#include "ui/ModuleUi.h"
#include "ui/StartView.h"
#include "ui/portable/MessageCatalog.h"
#include "ui/portable/StringTable.h"

namespace {

// The log accepts up to this many characters before the oldest text must go.
constexpr LPARAM LOG_TEXT_LIMIT = 4194304;
// Far beyond any log length: selects the end of the text.
constexpr WPARAM CARET_TO_END = 100000000;
// Dark red for error lines in the message log; set explicitly and then reset to the automatic
// colour after each error line.
const COLORREF ERROR_LINE_COLOUR = RGB(160, 0, 0);

// Implements StartView over the one dialog window; every method acts on the controls of the window
// given to Attach.
class StartDialog final : public StartView {
public:
    void Attach(HWND dialog)
    {
        window = dialog;
        // Reset on each attach so the first logged line again replaces the text view.
        log_started = false;
    }

    HWND Window() const override { return window; }
    void SetCaption(const wchar_t* text) override { SetWindowTextW(window, text); }
    void BringToFront() override { SetForegroundWindow(window); }

    void SetDestination(const wchar_t* text) override
    {
        SetDlgItemTextW(window, IDC_DESTEDIT, text);
    }
    void AddDestinationChoice(const wchar_t* text) override
    {
        SendDlgItemMessageW(window, IDC_DESTEDIT, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(text));
    }
    void ReadDestination(wchar_t* out, size_t capacity) const override
    {
        GetDlgItemTextW(window, IDC_DESTEDIT, out, static_cast<int>(capacity));
    }
    void EnableDestinationCompletion() override
    {
        EnableDestinationAutoComplete(Item(IDC_DESTEDIT));
    }
    void EnableDestination(bool enable) override { EnableWindow(Item(IDC_DESTEDIT), enable); }
    void EnableBrowse(bool enable) override { EnableWindow(Item(IDC_CHANGEDIR), enable); }

    void SetOkText(const wchar_t* text) override { SetDlgItemTextW(window, IDOK, text); }
    void SetProgressTitle(const wchar_t* text) override
    {
        SetDlgItemTextW(window, IDC_PROGRESSBARTITLE, text);
    }
    void ShowText(const std::wstring& html) override
    {
        TheTextView().Create(TheModuleHandles().instance, Item(IDC_TEXTVIEW), html);
    }

    void PrepareLog(bool empty) override
    {
        HWND log = Item(IDC_TEXTVIEW);
        if (empty) SetWindowTextW(log, L"");
        SetFocus(log);
    }
    bool LogStarted() const override { return log_started; }
    void AppendLogLine(bool error, const wchar_t* text) override;

    void EnterProgressLayout(const wchar_t* okText) override
    {
        ShowWindow(Item(IDC_CHANGEDIR), SW_HIDE);
        ShowWindow(Item(IDC_DESTEDIT), SW_HIDE);
        SetOkText(okText);
        ShowWindow(Item(IDC_EXTRACTLINE), SW_SHOW);
        HWND label = Item(IDC_DESTEDITTITLE);
        SetWindowTextW(label, L"");
        // File names may hold "&", which must show as itself rather than as a mnemonic.
        SetWindowLongPtrW(label, GWL_STYLE, GetWindowLongPtrW(label, GWL_STYLE) | SS_NOPREFIX);
    }
    void SetCurrentFile(const wchar_t* text) override
    {
        SetDlgItemTextW(window, IDC_DESTEDITTITLE, text);
    }
    void SetProgress(uint32_t percent) override
    {
        SendDlgItemMessageW(window, IDC_PROGRESSBAR, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    }
    void EnableOk() override { EnableWindow(Item(IDOK), TRUE); }
    void ShowAfterFailure() override
    {
        ShowWindow(window, SW_SHOWNORMAL);
        EnableWindow(Item(IDCANCEL), FALSE);
    }

    // With now the OK handler has run completely before this returns; posted, it runs when the
    // message loop reaches it.
    void PressOk(bool now) override
    {
        if (now)
            SendMessageW(window, WM_COMMAND, IDOK, 0);
        else
            PostMessageW(window, WM_COMMAND, IDOK, 0);
    }
    void End(int32_t result) override { EndDialog(window, result); }
    int32_t ShowMessageBox(const wchar_t* text, const wchar_t* caption, UINT style) override
    {
        return ::ShowMessageBox(window, text, caption, style);
    }
    void RunMessageLoopWhile(const std::function<bool()>& condition) override
    {
        MSG msg;
        // The condition is checked before each wait, so a condition already false returns at once
        // without touching the queue.
        while (condition()) {
            BOOL got = GetMessageW(&msg, nullptr, 0, 0);
            // GetMessageW gives 0 for the quit message: it is posted again so the outer loop also
            // ends, and this loop stops.
            if (got == 0) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            // -1 is a GetMessageW error; the loop stops rather than spin on it.
            if (got < 0) break;
            // IsDialogMessageW gives Tab, Enter and Escape their dialog meaning while the loop
            // runs.
            if (!IsDialogMessageW(window, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }

private:
    HWND Item(int id) const { return GetDlgItem(window, id); }

    HWND window = nullptr;
    bool log_started = false;  // the message log has replaced the text view
};

void StartDialog::AppendLogLine(bool error, const wchar_t* text)
{
    // One pending message is handled per logged line, keeping the window responsive while a long
    // run writes to the log.
    PumpOneMessage(window);
    // Before Attach there is no window, and after the dialog ends its items are gone, so the line
    // is dropped.
    if (window == nullptr) return;
    HWND log = Item(IDC_TEXTVIEW);
    if (log == nullptr) return;
    // The first line removes the HTML text view and shows the empty log in its place.
    if (!log_started) {
        TheTextView().DestroyViewWindow();
        ShowWindow(log, SW_SHOW);
        SetWindowTextW(log, L"");
        log_started = true;
    }
    // Moves the caret past the last character so the new text is appended.
    SendMessageW(log, EM_SETSEL, CARET_TO_END, CARET_TO_END);
    CHARFORMATW format = {};
    format.cbSize = sizeof(format);
    SendMessageW(log, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
    if (error) {
        format.dwMask = CFM_BOLD | CFM_COLOR;
        format.dwEffects = (format.dwEffects | CFE_BOLD) & ~CFE_AUTOCOLOR;
        format.crTextColor = ERROR_LINE_COLOUR;
    } else {
        // Only the bold flag of the default format is applied, so a normal line does not inherit
        // the bold of an error line before it.
        format.dwMask = CFM_BOLD;
    }
    SendMessageW(log, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
    SendMessageW(log, EM_SETSEL, CARET_TO_END, CARET_TO_END);
    // After an error the format is set back to automatic colour with bold cleared, so the line
    // break and the next text are plain.
    if (error) {
        format.dwMask = CFM_BOLD | CFM_COLOR;
        format.dwEffects = CFE_AUTOCOLOR;
        SendMessageW(log, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    }
    SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L"\r\n"));
}

// One start dialog per process; the shell keeps using the view after the dialog has ended (its
// calls then find no window and do nothing), so it lives as long as the process.
StartDialog theStartDialog;
// Set by RunStartDialog before the dialog is created; the procedure checks for null before each
// call.
StartEvents* theEvents = nullptr;

void OnBrowse(HWND dialog)
{
    wchar_t path[PATH_CAPACITY] = {};
    std::wstring title = GetString(IDS_BROWSETITLE);
    // A cancelled folder picker leaves the destination box as it was.
    if (ChooseFolder(dialog, title.c_str(), path, std::size(path)))
        SetDlgItemTextW(dialog, IDC_DESTEDIT, path);
}

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    CommonDialogHook(dialog, message, wParam, lParam, "STARTDLG");
    switch (message) {
    case WM_INITDIALOG: {
        // The logo rescale happens before the bitmap is attached below.
        RescaleStaticBitmaps(dialog);
        // Attached before OnInit so every view call made there already finds the window.
        theStartDialog.Attach(dialog);
        ModuleHandles& handles = TheModuleHandles();
        if (handles.app_icon != nullptr)
            SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(handles.app_icon));
        if (handles.logo_bitmap != nullptr)
            SendDlgItemMessageW(dialog, IDC_LOGO, STM_SETIMAGE, IMAGE_BITMAP,
                                reinterpret_cast<LPARAM>(handles.logo_bitmap));
        // Raises the log's text limit so a long run can keep writing without the control refusing
        // text.
        SendDlgItemMessageW(dialog, IDC_TEXTVIEW, EM_EXLIMITTEXT, 0, LOG_TEXT_LIMIT);
        if (theEvents != nullptr) theEvents->OnInit(theStartDialog);
        // TRUE leaves the focus to the dialog manager's default control.
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            if (theEvents != nullptr) theEvents->OnOk();
            return TRUE;
        case IDCANCEL:
            if (theEvents != nullptr) theEvents->OnCancel();
            return TRUE;
        case IDC_CHANGEDIR: OnBrowse(dialog); return TRUE;
        default: break;
        }
        break;
    default: break;
    }
    return FALSE;
}

}  // namespace

INT_PTR RunStartDialog(HINSTANCE instance, StartEvents& events)
{
    theEvents = &events;
    // lParam is unused: the events reach the procedure through theEvents instead.
    return DialogBoxParamW(instance, L"STARTDLG", nullptr, StartDialogProc, 0);
}

int ShowMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT style)
{
    // A right-to-left catalog gives every message box right-to-left reading and right alignment.
    if (TheMessageCatalog().right_to_left) style |= MB_RTLREADING | MB_RIGHT;
    return MessageBoxW(owner, text, caption, style);
}

void PumpOneMessage(HWND dialog)
{
    MSG msg;
    // The PM_NOREMOVE peek makes the following GetMessageW return at once instead of blocking when
    // the queue is empty.
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) return;
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
        // A quit request belongs to the outermost loop: put it back for that loop.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return;
    }
    if (got < 0) return;
    // With a dialog given, its keyboard messages are handled by IsDialogMessageW and not
    // dispatched again.
    if (dialog != nullptr && IsDialogMessageW(dialog, &msg)) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

bool ChooseFolder(HWND owner, const wchar_t* title, wchar_t* path, size_t capacity)
{
    BROWSEINFOW info = {};
    info.hwndOwner = owner;
    info.lpszTitle = title;
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info);
    if (list == nullptr) return false;
    // SHGetPathFromIDListW writes into a MAX_PATH buffer; the result is then copied cut to the
    // caller's capacity.
    wchar_t chosen[MAX_PATH] = {};
    bool ok = SHGetPathFromIDListW(list, chosen) != FALSE;
    // The item list from the folder picker is freed whether or not a path could be read from it.
    CoTaskMemFree(list);
    if (ok) lstrcpynW(path, chosen, static_cast<int>(capacity));
    return ok;
}

void EnableDestinationAutoComplete(HWND comboBox)
{
    wchar_t className[16] = {};
    GetClassNameW(comboBox, className, static_cast<int>(std::size(className)));
    HWND edit = comboBox;
    // A combo box keeps its text in a child edit control; the completion is attached to that
    // child, or to the handle itself when it is already an edit.
    if (lstrcmpiW(className, L"EDIT") != 0) edit = FindWindowExW(comboBox, nullptr, L"EDIT", nullptr);
    if (edit != nullptr) SHAutoComplete(edit, SHACF_FILESYS_ONLY);
}

void QuoteIfSpaced(wchar_t* path, size_t capacity)
{
    size_t length = lstrlenW(path);
    bool hasSpace = false;
    for (size_t i = 0; i < length; ++i) hasSpace = hasSpace || path[i] == L' ';
    bool quoted = length >= 2 && path[0] == L'"' && path[length - 1] == L'"';
    // Nothing changes without a space, when already quoted, or when the quotes and terminator
    // would not fit: "a b" (length 3) needs capacity 6 to become "\"a b\"".
    if (!hasSpace || quoted || length + 3 > capacity) return;
    // Shifting from the end moves each character one place right, overwriting the old terminator,
    // so the opening quote can go first.
    for (size_t i = length; i > 0; --i) path[i] = path[i - 1];
    path[0] = L'"';
    path[length + 1] = L'"';
    path[length + 2] = 0;
}

