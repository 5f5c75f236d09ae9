// The start dialog as the run sequence sees it. The sequence itself (what happens on
// initialisation, OK and Cancel) belongs to the shell; the dialog only shows, enables and reads
// its controls when asked (StartView) and reports the user's actions (StartEvents). Neither side
// keeps the other's state: the dialog knows nothing of the script, the shell names no control.
// Everything runs on the one GUI thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/win32/WinInclude.h"

// What the shell asks of the start dialog.
class StartView {
public:
    virtual ~StartView() = default;

    // The dialog window: owner of every prompt and message box of the run.
    virtual HWND Window() const = 0;
    virtual void SetCaption(const wchar_t* text) = 0;
    virtual void BringToFront() = 0;

    // The destination combo box: its edit text, an entry of its list, reading it back (at most
    // capacity - 1 characters), the file-system completion, and whether it can be changed.
    virtual void SetDestination(const wchar_t* text) = 0;
    virtual void AddDestinationChoice(const wchar_t* text) = 0;
    virtual void ReadDestination(wchar_t* out, size_t capacity) const = 0;
    virtual void EnableDestinationCompletion() = 0;
    virtual void EnableDestination(bool enable) = 0;
    virtual void EnableBrowse(bool enable) = 0;

    virtual void SetOkText(const wchar_t* text) = 0;
    virtual void SetProgressTitle(const wchar_t* text) = 0;
    // The explanatory text (HTML) in the text view over the log's place.
    virtual void ShowText(const std::wstring& html) = 0;

    // The message log. The first line replaces the text view; LogStarted tells whether that
    // has happened. PrepareLog empties the log when asked and gives it the focus.
    virtual void PrepareLog(bool empty) = 0;
    virtual bool LogStarted() const = 0;
    virtual void AppendLogLine(bool error, const wchar_t* text) = 0;

    // The progress layout: Browse and the destination hidden, the separator line shown, the
    // folder label emptied (it shows file names from now on, "&" as itself), OK reading okText.
    virtual void EnterProgressLayout(const wchar_t* okText) = 0;
    virtual void SetCurrentFile(const wchar_t* text) = 0;
    virtual void SetProgress(uint32_t percent) = 0;
    virtual void EnableOk() = 0;
    // After a failure: the window becomes visible (even in the hidden silent mode) and Cancel
    // is disabled.
    virtual void ShowAfterFailure() = 0;

    // Presses OK: at once (the whole handler runs before this returns) or posted.
    virtual void PressOk(bool now) = 0;
    virtual void End(int32_t result) = 0;
    virtual int32_t ShowMessageBox(const wchar_t* text, const wchar_t* caption, UINT style) = 0;
    // A nested message loop that runs while the condition holds (Pause), or until the thread's
    // quit message.
    virtual void RunMessageLoopWhile(const std::function<bool()>& condition) = 0;
};

// What the start dialog tells the shell. OnInit comes once, after the dialog has shown its
// icon and logo; the view stays valid for the rest of the process.
class StartEvents {
public:
    virtual ~StartEvents() = default;
    virtual void OnInit(StartView& view) = 0;
    virtual void OnOk() = 0;
    virtual void OnCancel() = 0;
};

// Runs the modal start dialog without owner; gives the dialog's result.
INT_PTR RunStartDialog(HINSTANCE instance, StartEvents& events);
