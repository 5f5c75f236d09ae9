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
struct IWebBrowser2;
class HtmlSite;
class BrowserEventSink;

// Shows a text (HTML or plain) over a placeholder control of a dialog: in the system's browser
// control hosted by a child window of class "ZofHtmlClassName", or, where that control cannot
// be made or cannot load the text, as plain text in the placeholder itself.
class HtmlTextView {
public:
    HtmlTextView();
    ~HtmlTextView();
    HtmlTextView(const HtmlTextView&) = delete;
    HtmlTextView& operator=(const HtmlTextView&) = delete;

    void Create(HINSTANCE instance, HWND placeholder, const std::wstring& text);
    // Destroys the view window (the start dialog's log takes its place).
    void DestroyViewWindow();
    // Lets go of the browser, the sink, the site and the text (the end of the run).
    void Clear();
    // The browser has finished a document: the text is written into the first one.
    void OnDocumentComplete();
    // Loads the text as the browser's document; falls back to the plain text on failure.
    void WriteDocument(const std::wstring& text);

    bool HasBrowser() const { return browser != nullptr; }
    bool Written() const { return written; }

private:
    static LRESULT CALLBACK ViewWindowProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam);
    void SetUpBrowser(HWND viewWindow);
    void ShowPlainText();
    void ReleaseBrowser();

    HINSTANCE instance = nullptr;
    HWND window = nullptr;       // the view window, or null
    HWND placeholder = nullptr;  // the dialog control whose place the view takes
    HtmlSite* site = nullptr;
    IWebBrowser2* browser = nullptr;
    DWORD sink_cookie = 0;
    BrowserEventSink* sink = nullptr;
    std::wstring text;
    std::wstring url;                  // always empty here: the text is written, not fetched
    bool written = false;              // the document has been written once
    bool activate_after_load = false;  // always false here
};
HtmlTextView& TheTextView();
HtmlTextView& TheLicenseView();

// --- Images (ui/Images.cpp) ----------------------------------------------------------------
// Sizes in pixels at normal resolution (96 per inch) to the screen's (truncating).
int ScaleX(int value);
int ScaleY(int value);
// The screen has at least 125 % of normal resolution in either direction.
bool IsHighDpi();
// A GDI bitmap from PNG bytes (transparent parts white); null for anything that is not a
// decodable PNG.
HBITMAP DecodePng(const void* bytes, size_t size);
// A "PNG" resource of the module decoded; null when missing or not decodable.
HBITMAP LoadPngResource(int id);
// A new bitmap of width x height (the height cut to keep the aspect ratio), resampled through
// the imaging component on a full-colour screen; the given bitmap itself when that fails.
HBITMAP ScaleBitmap(HBITMAP bitmap, int width, int height);
// The same with a plain GDI stretch (screens below 32 bits per pixel); null on failure.
HBITMAP StretchBitmap(HBITMAP bitmap, int width, int height);
// The logo for the dialogs, picked and scaled for the screen; null without logo resources.
HBITMAP LoadLogo();
// Scales every static control's bitmap of the dialog for a high-resolution screen.
void RescaleStaticBitmaps(HWND dialog);

// Module-wide handles kept for the run.
struct ModuleHandles {
    HINSTANCE instance = nullptr;
    HICON app_icon = nullptr;
    HBITMAP logo_bitmap = nullptr;
};
ModuleHandles& TheModuleHandles();
