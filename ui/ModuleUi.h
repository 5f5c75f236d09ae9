// The module's windows and the services they share: the start dialog with its message log and
// progress (ui/StartView.h is what the shell's run sequence sees of it), the prompt dialogs,
// the message box wrapper, the one-message pump, the dialog hook that applies the message
// catalog, the text view and the logo. The windows render and ask; the run's state and its
// decisions stay with the shell. Win32 only; everything runs on the one GUI thread, which also
// runs extraction.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/UserInterface.h"
#include "platform/win32/WinInclude.h"

// --- Message catalog (ui/DialogHook.cpp) ---------------------------------------------------
// Loads the message block from the module file (a name without a backslash is taken from the
// module's folder), installs the string override and applies right-to-left layout.
void LoadCatalog(const wchar_t* fileName);
// Replaces control texts, caption and size of a dialog from the catalog.
void ApplyDialogTexts(HWND dialog, const char* dialogName);
// Called first by every dialog procedure; never consumes a message.
bool CommonDialogHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam,
                      const char* dialogName);

// --- Shared services (ui/StartDialog.cpp) --------------------------------------------------
int ShowMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT style);
// Handles at most one pending message of the thread; dialog (may be null) gets its keyboard
// navigation first.
void PumpOneMessage(HWND dialog);
bool ChooseFolder(HWND owner, const wchar_t* title, wchar_t* path, size_t capacity);
void EnableDestinationAutoComplete(HWND comboBox);
// Wraps a path containing a space in double quotes (within capacity) unless it is quoted.
void QuoteIfSpaced(wchar_t* path, size_t capacity);

// --- Prompt dialogs (ui/PromptDialogs.cpp) -------------------------------------------------
// The overwrite question as a dialog (no advance answers applied here).
ReplaceAnswer RunReplaceDialog(HWND owner, const ReplaceQuestion& question);
bool RunRenameDialog(HWND owner, wchar_t* name, size_t capacity);
// The password dialog; on OK the typed text is in out (capacity characters).
bool RunPasswordDialog(HWND owner, const wchar_t* fileName, wchar_t* out, size_t capacity);
bool RunNextVolumeDialog(HWND owner, wchar_t* name, size_t capacity);
// The license dialog over a license text (HTML) with its caption (null or empty: the
// resource's); true when accepted.
bool RunLicenseDialog(const wchar_t* title, const std::wstring& text);
bool ChooseFile(HWND owner, const wchar_t* title, wchar_t* file, const wchar_t* filterName,
                bool save);
void FormatFileSize(uint64_t value, wchar_t* out, size_t capacity);

// --- Text view (ui/HtmlTextView.cpp) -------------------------------------------------------
// Shows the script's text over a placeholder control. This version shows the plain-text form
// in the placeholder itself; a browser view can take the placeholder's place behind the same
// interface.
class HtmlTextView {
public:
    void Create(HINSTANCE instance, HWND placeholder, const std::wstring& text);
    void DestroyViewWindow();
    void Clear();

private:
    HWND placeholder = nullptr;
    HWND window = nullptr;  // a view window covering the placeholder, when there is one
    std::wstring text;
};
HtmlTextView& TheTextView();
HtmlTextView& TheLicenseView();

// --- Images (ui/Images.cpp) ----------------------------------------------------------------
HBITMAP LoadLogo();
void RescaleStaticBitmaps(HWND dialog);

// Module-wide handles kept for the run.
struct ModuleHandles {
    HINSTANCE instance = nullptr;
    HICON app_icon = nullptr;
    HBITMAP logo_bitmap = nullptr;
};
ModuleHandles& TheModuleHandles();
