// The small modal dialogs that answer extraction's questions (replace, rename, password, next
// volume) and the license dialog, plus the file picker and the file-size text. Each dialog
// procedure first hands its messages to the catalog hook, so translated texts, sizes and
// right-to-left layout apply to all of them.
#include "platform/win32/WinInclude.h"

#include <cderr.h>
#include <commdlg.h>
#include <richedit.h>
#include <shellapi.h>

#include <iterator>

#include "platform/DiskFile.h"
#include "platform/Format.h"
#include "platform/Memory.h"
#include "ui/portable/StringTable.h"
#include "resources/Resource.h"
#include "ui/ModuleUi.h"

namespace {

// Longest password read from the dialog, terminator included.
constexpr size_t PASSWORD_CAPACITY = 128;
// Room for a formatted date or clock text, terminator included; both buffers are handed to the
// locale formatters with this size.
constexpr size_t DATE_TEXT_CAPACITY = 50;
// Character limit given to the license rich edit control through EM_EXLIMITTEXT.
constexpr LPARAM LICENSE_TEXT_LIMIT = 65536;

// The text typed into the last confirmed password dialog. Wiped as soon as it has been handed
// on, and at the end of the run.
wchar_t entered_password[PASSWORD_CAPACITY];

// Each context struct lives on the stack of its Run function for the whole modal call and reaches
// the dialog procedure as the lParam of WM_INITDIALOG.
struct ReplaceContext {
    const ReplaceQuestion* question;
};
// Shared by the rename and next-volume dialogs: the caller's buffer is shown and then overwritten
// in place, with capacity counted in characters including the terminator.
struct NameContext {
    wchar_t* name;
    size_t capacity;
};
struct PasswordContext {
    const wchar_t* fileName;
};
struct LicenseContext {
    const wchar_t* title;
    const std::wstring* text;
};

// "修改时间 date time" for a point in time, in the user's local time and formats.
void FormatModifiedTime(const TimeValue& time, wchar_t* out, size_t capacity)
{
    // A FILETIME counts 100-nanosecond units, split into two 32-bit halves: 250 ns gives ticks 2,
    // low half 2, high half 0.
    uint64_t ticks = time.nanoseconds / 100;
    FILETIME utc;
    utc.dwLowDateTime = static_cast<DWORD>(ticks);
    utc.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    FILETIME local;
    SYSTEMTIME fields;
    // If either conversion fails, the output is an empty string and the field shows nothing.
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &fields)) {
        out[0] = 0;
        return;
    }
    wchar_t date[DATE_TEXT_CAPACITY] = {};
    wchar_t clock[DATE_TEXT_CAPACITY] = {};
    GetDateFormatW(LOCALE_USER_DEFAULT, 0, &fields, nullptr, date, DATE_TEXT_CAPACITY);
    GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &fields, nullptr, clock,
                   DATE_TEXT_CAPACITY);
    std::wstring label = GetString(IDS_MODIFIEDON);
    FormatText(out, capacity, L"%s %s %s", label.c_str(), date, clock);
}

void FormatSizeLine(uint64_t size, wchar_t* out, size_t capacity)
{
    // A uint64 is at most 20 digits, so 64 characters leave room for separators between each group
    // of three digits.
    wchar_t number[64];
    FormatFileSize(size, number, std::size(number));
    FormatText(out, capacity, L"%s %s", number, GetString(IDS_BYTES));
}

void ReplaceInit(HWND dialog, const ReplaceQuestion& question)
{
    // Focus is set by hand here, which is why the procedure returns FALSE from WM_INITDIALOG.
    SetFocus(GetDlgItem(dialog, IDC_OWRYES));
    wchar_t name[PATH_CAPACITY] = {};
    // A null name is shown as empty; longer names are cut to PATH_CAPACITY - 1 characters.
    lstrcpynW(name, question.name != nullptr ? question.name : L"",
              static_cast<int>(std::size(name)));
    // Forward slashes become backslashes both for the shown text and for the shell's icon lookup,
    // so "a/b.txt" is shown as "a\b.txt".
    for (wchar_t* p = name; *p != 0; ++p)
        if (*p == L'/') *p = L'\\';
    SetDlgItemTextW(dialog, IDC_OWREXISTINGNAME, name);
    SHFILEINFOW info = {};
    // SHGFI_ICON hands back an icon the caller must free; DestroyItemIcon releases it when the
    // dialog ends.
    SHGetFileInfoW(name, 0, &info, sizeof(info), SHGFI_ICON);
    if (info.hIcon != nullptr)
        SendDlgItemMessageW(dialog, IDC_OWREXISTINGICON, STM_SETICON,
                            reinterpret_cast<WPARAM>(info.hIcon), 0);
    // Without an existing file, the time and size fields and the second icon keep what the dialog
    // resource gives them.
    if (!question.existingFound) return;

    wchar_t line[PATH_CAPACITY];
    FormatModifiedTime(question.existingTime, line, std::size(line));
    SetDlgItemTextW(dialog, IDC_OWREXISTINGTIME, line);
    // A folder has no meaningful byte count, so its size line stays unset.
    if (!question.existingIsFolder) {
        FormatSizeLine(question.existingSize, line, std::size(line));
        SetDlgItemTextW(dialog, IDC_OWREXISTINGSIZE, line);
    }
    if (info.hIcon != nullptr) {
        // The second control gets its own copy: each control's icon is destroyed with it.
        HICON copy = CopyIcon(info.hIcon);
        if (copy != nullptr)
            SendDlgItemMessageW(dialog, IDC_OWRNEWICON, STM_SETICON,
                                reinterpret_cast<WPARAM>(copy), 0);
    }
    FormatModifiedTime(question.newTime, line, std::size(line));
    SetDlgItemTextW(dialog, IDC_OWRNEWTIME, line);
    // The new size is skipped only when the existing item is a folder and the new one reports zero
    // bytes; any other pair shows it.
    if (!(question.existingIsFolder && question.newSize == 0)) {
        FormatSizeLine(question.newSize, line, std::size(line));
        SetDlgItemTextW(dialog, IDC_OWRNEWSIZE, line);
    }
}

// Reads back the icon a static control was given and frees it; both icon controls go through this
// once a button ends the dialog.
void DestroyItemIcon(HWND dialog, int id)
{
    HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageW(dialog, id, STM_GETICON, 0, 0));
    if (icon != nullptr) DestroyIcon(icon);
}

INT_PTR CALLBACK ReplaceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Runs before any handling here, for every message, so the catalog's texts and layout are in
    // place when WM_INITDIALOG fills the fields.
    CommonDialogHook(dialog, message, wParam, lParam, "REPLACEFILEDLG");
    if (message == WM_INITDIALOG) {
        ReplaceInit(dialog, *reinterpret_cast<ReplaceContext*>(lParam)->question);
        return FALSE;  // the focus was set to the Yes button
    }
    if (message != WM_COMMAND) return FALSE;
    ReplaceAnswer answer;
    // The answer becomes the dialog's result, which RunReplaceDialog casts straight back to
    // ReplaceAnswer; Cancel and the close box give the same answer.
    switch (LOWORD(wParam)) {
    case IDC_OWRYES: answer = REPLACE_YES; break;
    case IDC_OWRNO: answer = REPLACE_NO; break;
    case IDC_OWRALL: answer = REPLACE_ALL; break;
    case IDC_OWRNOALL: answer = REPLACE_NONE; break;
    case IDC_OWRRENAME: answer = REPLACE_RENAME; break;
    case IDC_OWRCANCEL:
    case IDCANCEL: answer = REPLACE_CANCEL; break;
    default: return FALSE;
    }
    // Both icons are freed before the dialog closes, on every path that ends it.
    DestroyItemIcon(dialog, IDC_OWREXISTINGICON);
    DestroyItemIcon(dialog, IDC_OWRNEWICON);
    EndDialog(dialog, answer);
    return TRUE;
}

INT_PTR CALLBACK RenameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    CommonDialogHook(dialog, message, wParam, lParam, "RENAMEDLG");
    if (message == WM_INITDIALOG) {
        // The context pointer is kept in the dialog's user slot because lParam is only available
        // in WM_INITDIALOG.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        auto* context = reinterpret_cast<NameContext*>(lParam);
        SetDlgItemTextW(dialog, IDC_RENAMEOLDNAME, context->name);
        SetDlgItemTextW(dialog, IDC_RENAMENEWNAME, context->name);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    auto* context = reinterpret_cast<NameContext*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (LOWORD(wParam) == IDOK) {
        // The new name is read at most into PATH_CAPACITY characters even if the caller's buffer
        // is larger; GetDlgItemTextW keeps one of them for the terminator.
        size_t capacity = context->capacity < PATH_CAPACITY ? context->capacity : PATH_CAPACITY;
        GetDlgItemTextW(dialog, IDC_RENAMENEWNAME, context->name, static_cast<int>(capacity));
        // Result 1 is what RunRenameDialog tests for; Cancel gives 0 and leaves the caller's name
        // untouched.
        EndDialog(dialog, 1);
        return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    CommonDialogHook(dialog, message, wParam, lParam, "GETPASSWORD1");
    if (message == WM_INITDIALOG) {
        auto* context = reinterpret_cast<PasswordContext*>(lParam);
        SetDlgItemTextW(dialog, IDC_PASSWORDFILENAME,
                        context->fileName != nullptr ? context->fileName : L"");
        // One character is kept back for the terminator, so a full 127-character entry still fits
        // the buffers below.
        SendDlgItemMessageW(dialog, IDC_PASSWORDEDIT, EM_LIMITTEXT, PASSWORD_CAPACITY - 1, 0);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    if (LOWORD(wParam) == IDOK) {
        // The text is read into a local buffer, copied to the shared buffer and the local copy
        // wiped, so only entered_password holds it after the procedure returns.
        wchar_t typed[PASSWORD_CAPACITY] = {};
        GetDlgItemTextW(dialog, IDC_PASSWORDEDIT, typed, static_cast<int>(std::size(typed)));
        lstrcpynW(entered_password, typed, static_cast<int>(std::size(entered_password)));
        WipeMemory(typed, sizeof(typed));
        EndDialog(dialog, TRUE);
        return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, FALSE);
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK NextVolumeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    CommonDialogHook(dialog, message, wParam, lParam, "ASKNEXTVOL");
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        SetDlgItemTextW(dialog, IDC_NEXTVOLNAME, reinterpret_cast<NameContext*>(lParam)->name);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    auto* context = reinterpret_cast<NameContext*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (LOWORD(wParam)) {
    case IDOK:
        // OK accepts whatever is in the edit box, typed or picked, up to capacity - 1 characters.
        GetDlgItemTextW(dialog, IDC_NEXTVOLNAME, context->name,
                        static_cast<int>(context->capacity));
        EndDialog(dialog, IDOK);
        return TRUE;
    case IDCANCEL: EndDialog(dialog, 0); return TRUE;
    case IDC_NEXTVOLFIND: {
        // The picker writes into a buffer of its own size; the caller's name takes what fits.
        wchar_t file[PATH_CAPACITY] = {};
        lstrcpynW(file, context->name, static_cast<int>(std::size(file)));
        // The filter pattern is the last path component, so the picker lists only files of that
        // exact name: "C:\d\arc.part2.rar" gives the filter "arc.part2.rar".
        const wchar_t* filterName = file;
        for (const wchar_t* p = file; *p != 0; ++p)
            if (*p == L'\\' || *p == L'/') filterName = p + 1;
        std::wstring filter = filterName;
        std::wstring title = GetString(IDS_ASKNEXTVOLTITLE);
        if (ChooseFile(dialog, title.c_str(), file, filter.c_str(), false)) {
            // The picked path replaces the caller's name at once and is shown; a cancelled picker
            // changes nothing.
            lstrcpynW(context->name, file, static_cast<int>(context->capacity));
            SetDlgItemTextW(dialog, IDC_NEXTVOLNAME, context->name);
        }
        return TRUE;
    }
    default: return FALSE;
    }
}

INT_PTR CALLBACK LicenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    CommonDialogHook(dialog, message, wParam, lParam, "LICENSEDLG");
    if (message == WM_INITDIALOG) {
        ModuleHandles& handles = TheModuleHandles();
        const auto* license = reinterpret_cast<const LicenseContext*>(lParam);
        // The bitmap rescale runs before the logo is attached, as in the start dialog.
        RescaleStaticBitmaps(dialog);
        if (handles.app_icon != nullptr)
            SendMessageW(dialog, WM_SETICON, ICON_BIG,
                         reinterpret_cast<LPARAM>(handles.app_icon));
        if (handles.logo_bitmap != nullptr)
            SendDlgItemMessageW(dialog, IDC_LICENSELOGO, STM_SETIMAGE, IMAGE_BITMAP,
                                reinterpret_cast<LPARAM>(handles.logo_bitmap));
        // An empty or null title keeps the caption from the dialog resource.
        if (license->title != nullptr && license->title[0] != 0)
            SetWindowTextW(dialog, license->title);
        SendDlgItemMessageW(dialog, IDC_LICENSETEXT, EM_EXLIMITTEXT, 0, LICENSE_TEXT_LIMIT);
        // The text's background is given the button-face colour so the read-only text blends into
        // the dialog.
        SendDlgItemMessageW(dialog, IDC_LICENSETEXT, EM_SETBKGNDCOLOR, 0,
                            GetSysColor(COLOR_BTNFACE));
        SetForegroundWindow(dialog);
        TheLicenseView().Create(handles.instance, GetDlgItem(dialog, IDC_LICENSETEXT),
                                *license->text);
        // The focus goes to Accept, so the text is not shown all selected.
        SetFocus(GetDlgItem(dialog, IDOK));
        // FALSE keeps the focus just set on Accept instead of the default first control.
        return FALSE;
    }
    if (message != WM_COMMAND) return FALSE;
    if (LOWORD(wParam) == IDOK) {
        EndDialog(dialog, 1);
        return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

ReplaceAnswer RunReplaceDialog(HWND owner, const ReplaceQuestion& question)
{
    ReplaceContext context{&question};
    INT_PTR result = DialogBoxParamW(TheModuleHandles().instance, L"REPLACEFILEDLG", owner,
                                     ReplaceDialogProc, reinterpret_cast<LPARAM>(&context));
    // DialogBoxParamW returns -1 when the dialog cannot be created; every other value is one of
    // the answers the procedure passed to EndDialog.
    if (result < 0) return REPLACE_CANCEL;  // the dialog could not be made: nothing is replaced
    return static_cast<ReplaceAnswer>(result);
}

bool RunRenameDialog(HWND owner, wchar_t* name, size_t capacity)
{
    NameContext context{name, capacity};
    // Both Cancel (0) and a failed creation (-1) come out as false.
    return DialogBoxParamW(TheModuleHandles().instance, L"RENAMEDLG", owner, RenameDialogProc,
                           reinterpret_cast<LPARAM>(&context)) == 1;
}

bool RunPasswordDialog(HWND owner, const wchar_t* fileName, wchar_t* out, size_t capacity)
{
    PasswordContext context{fileName};
    // Cleared first so a cancelled or failed dialog cannot pass on text from an earlier run.
    entered_password[0] = 0;
    bool ok = DialogBoxParamW(TheModuleHandles().instance, L"GETPASSWORD1", owner,
                              PasswordDialogProc, reinterpret_cast<LPARAM>(&context)) == TRUE;
    // On OK the password is cut to capacity - 1 characters; on cancel out is left untouched.
    // Either way the shared buffer is wiped before returning.
    if (ok) lstrcpynW(out, entered_password, static_cast<int>(capacity));
    WipeMemory(entered_password, sizeof(entered_password));
    return ok;
}

bool RunNextVolumeDialog(HWND owner, wchar_t* name, size_t capacity)
{
    NameContext context{name, capacity};
    // Only OK counts; the picker alone never ends the dialog.
    return DialogBoxParamW(TheModuleHandles().instance, L"ASKNEXTVOL", owner,
                           NextVolumeDialogProc, reinterpret_cast<LPARAM>(&context)) == IDOK;
}

bool RunLicenseDialog(const wchar_t* title, const std::wstring& text)
{
    LicenseContext context{title, &text};
    // No owner: the license dialog may come up before the start dialog exists.
    return DialogBoxParamW(TheModuleHandles().instance, L"LICENSEDLG", nullptr,
                           LicenseDialogProc, reinterpret_cast<LPARAM>(&context)) == 1;
}

// file must hold PATH_CAPACITY characters, since that is what the picker is told it may write; on
// entry it is the starting name, on success the chosen path.
bool ChooseFile(HWND owner, const wchar_t* title, wchar_t* file, const wchar_t* filterName,
                bool save)
{
    // Pairs of NUL-terminated texts, the list ended by an extra NUL.
    wchar_t filter[512] = {};
    size_t used = 0;
    auto add = [&](const wchar_t* text) {
        size_t length = lstrlenW(text);
        // Two extra slots are reserved, one for this text's terminator and one for the list's
        // final NUL; a text that would not fit is skipped whole rather than cut.
        if (used + length + 2 > std::size(filter)) return;
        for (size_t i = 0; i < length; ++i) filter[used++] = text[i];
        filter[used++] = 0;
    };
    // With a filter name "a.rar" the list becomes "a.rar", "a.rar", the all-files text, "*", then
    // the closing NUL; without one, only the all-files pair is listed.
    if (filterName != nullptr && filterName[0] != 0) {
        add(filterName);
        add(filterName);
    }
    std::wstring all = GetString(IDS_ALLFILES);
    add(all.c_str());
    add(L"*");
    filter[used] = 0;

    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = owner;
    ofn.hInstance = TheModuleHandles().instance;
    ofn.lpstrFilter = filter;
    ofn.lpstrTitle = title;
    ofn.lpstrFile = file;
    ofn.nMaxFile = PATH_CAPACITY;
    ofn.Flags = OFN_NOTESTFILECREATE | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    auto run = [&]() { return save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn); };
    if (run()) return true;
    // A starting name the picker rejects is dropped and the picker opened once more with an empty
    // name; other failures and cancelling return false.
    if (CommDlgExtendedError() == FNERR_INVALIDFILENAME) {
        file[0] = 0;
        return run() != FALSE;
    }
    return false;
}

void FormatFileSize(uint64_t value, wchar_t* out, size_t capacity)
{
    // The separator is read from the locale once per process and cached; only its first character
    // is kept, and it stays NUL if the lookup fails.
    static wchar_t thousands[2] = {0, 0};
    static bool separatorRead = false;
    if (!separatorRead) {
        wchar_t buffer[8] = {};
        if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, buffer,
                           static_cast<int>(std::size(buffer))) > 0)
            thousands[0] = buffer[0];
        separatorRead = true;
    }
    wchar_t digits[32];
    FormatText(digits, std::size(digits), L"%u", static_cast<unsigned long long>(value));
    NUMBERFMTW format = {};
    format.NumDigits = 0;
    format.LeadingZero = 0;
    // Groups of three digits with no decimals: 1234567 becomes "1,234,567" where the user's
    // separator is a comma.
    format.Grouping = 3;
    format.lpDecimalSep = const_cast<wchar_t*>(L".");
    format.lpThousandSep = thousands;
    format.NegativeOrder = 1;
    wchar_t result[64] = {};
    // Without a formatted result (some systems give nothing for a lone "0") the plain digits
    // are shown.
    if (GetNumberFormatW(LOCALE_USER_DEFAULT, 0, digits, &format, result,
                         static_cast<int>(std::size(result))) == 0 ||
        result[0] == 0)
        lstrcpynW(result, digits, static_cast<int>(std::size(result)));
    // The caller gets the result cut to capacity - 1 characters.
    lstrcpynW(out, result, static_cast<int>(capacity));
}
