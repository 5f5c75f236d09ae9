// The user-interface boundary: the engine tells and asks the user only through this class.
// The module implements it with its dialogs and message log, the zof tool with a console, the
// tests with a scripted fake (tests/support/ScriptedInterface.h). Every operation has a default
// that does nothing or refuses, so a sink that shows nothing is always available.
// One process-wide current interface is set by the program; it starts as that silent sink.
// All calls come from the thread that drives extraction; worker threads never call it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/TimeValue.h"

// Message box styles and answers, with the values of the system's own message boxes so the
// module can hand them through unchanged. The names differ from the <windows.h> macros.
enum UiBoxStyle : uint32_t {
    UI_MB_OK = 0x0,
    UI_MB_OKCANCEL = 0x1,
    UI_MB_YESNOCANCEL = 0x3,
    UI_MB_YESNO = 0x4,
    UI_MB_RETRYCANCEL = 0x5,
    UI_MB_BUTTONS_MASK = 0xF,
    UI_MB_ICONERROR = 0x10,
    UI_MB_ICONQUESTION = 0x20,
    UI_MB_ICONEXCLAMATION = 0x30,
    UI_MB_ICONWARNING = 0x30,
    UI_MB_ICONINFORMATION = 0x40,
};
enum UiBoxAnswer : int32_t {
    UI_IDOK = 1,
    UI_IDCANCEL = 2,
    UI_IDRETRY = 4,
    UI_IDYES = 6,
    UI_IDNO = 7,
};

// Answers of the overwrite question; the numbers are the ones the extraction code works with.
enum ReplaceAnswer : int32_t {
    REPLACE_YES = 0,
    REPLACE_NO = 1,
    REPLACE_ALL = 2,
    REPLACE_NONE = 3,
    REPLACE_RENAME = 4,
    REPLACE_CANCEL = 6,
};

// Kinds of password request.
enum PasswordKind : int32_t {
    PASSWORD_FOR_ENTRY = 1,
    PASSWORD_FOR_ARCHIVE = 2,
};

// What the overwrite question shows about the two files.
struct ReplaceQuestion {
    const wchar_t* name = nullptr;  // output path of the existing item
    bool existingFound = false;     // the existing item could be looked up
    bool existingIsFolder = false;
    uint64_t existingSize = 0;
    TimeValue existingTime;
    uint64_t newSize = 0;
    TimeValue newTime;
};

class UserInterface {
public:
    virtual ~UserInterface() = default;

    // One finished message line (already fetched and formatted); in the module each line also
    // counts one error.
    virtual void LogErrorLine(const wchar_t* text) {}
    // Counts one error without a line (message kind MK_COUNT_ERROR).
    virtual void CountError() {}
    // A message kind (a MessageKind value) that has no text in the string table, with its
    // first two parameters (archive and file name, either may be null). The module shows
    // nothing for these; a front end that can still say what went wrong does so here.
    virtual void ShowUntextedMessage(uint32_t kind, const wchar_t* archive, const wchar_t* file) {}
    // The archive or volume being read starts.
    virtual void ShowArchiveLine(const wchar_t* archiveName) {}
    // The entry about to be extracted or skipped; false when the user has cancelled.
    virtual bool ShowEntryName(const wchar_t* name, bool skipping) { return !IsCancelled(); }
    // Progress of the current work, both counts 64-bit; total may be 0.
    virtual void SetProgress(uint64_t done, uint64_t total) {}
    // Handles at most one pending window or console event so the interface stays alive.
    virtual void PumpOneMessage() {}
    // The user asked to stop.
    virtual bool IsCancelled() const { return false; }
    // Marks the run as cancelled (a password prompt was cancelled, for example).
    virtual void SetCancelled() {}
    // A message box; style is a UiBoxStyle combination, the result a UiBoxAnswer. The default
    // takes the refusing button: Cancel or No where there is one, else OK.
    virtual int32_t ShowMessageBox(const wchar_t* text, const wchar_t* caption, uint32_t style);
    // Asks for a password into the caller's buffer (capacity in characters, terminator
    // included); the caller wipes the buffer. False on cancel or when nobody can answer.
    virtual bool RequestPassword(PasswordKind kind, const wchar_t* fileName, wchar_t* out,
                                 size_t capacity)
    {
        return false;
    }
    // A stored password turned out wrong: forget it so the next request asks again.
    virtual void ForgetPassword() {}
    // The overwrite question. The default skips, which never loses data.
    virtual ReplaceAnswer AskReplace(const ReplaceQuestion& question) { return REPLACE_NO; }
    // Asks for a new name for an existing output item; the buffer holds the old name on entry.
    virtual bool AskRename(wchar_t* name, size_t capacity) { return false; }
    // Asks where the next volume is; the buffer holds the expected name on entry.
    virtual bool AskNextVolume(wchar_t* name, size_t capacity) { return false; }
};

// The current interface; never null (a silent sink until a program installs its own).
UserInterface& CurrentInterface();
// Installs an interface (null restores the silent sink) and returns the previous one, so tests
// can put the old one back. The caller keeps ownership.
UserInterface* SetCurrentInterface(UserInterface* ui);
