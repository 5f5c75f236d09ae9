// The module's shell on Windows: the run sequence, the comment read and the extraction driver,
// the script passes wired to the start dialog, the destination check, setup programs, shortcuts,
// clean-up and the saved destination. Everything runs on the one GUI thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include <string>

#include "platform/UserInterface.h"
#include "platform/win32/WinInclude.h"
#include "shell/portable/ScriptPasses.h"
#include "ui/StartView.h"

// The process entry: from the first instruction to the exit code.
int RunShell();

// Reads the archive comment of the module file into the shell state. False when the archive
// cannot be used at all.
bool ReadArchiveComment(const wchar_t* modulePath);
// Extracts the module's archive into the current directory.
void RunExtraction(const wchar_t* modulePath);
// Waits for a process, removing (not dispatching) this thread's window messages meanwhile.
void WaitWithoutDispatch(HANDLE process);

// Runs one script pass over the comment; the commands act on the start dialog through view.
void RunPass(StartView& view, ScriptPass pass);
ScriptTexts& TheScriptTexts();

enum DestinationAccess { ACCESS_EXTRACT, ACCESS_REFUSED };
// Creates the destination, makes it the current directory and probes it for writing. A refused
// folder has been reported and the start dialog has been ended.
DestinationAccess CheckDestinationAccess(HWND window, const wchar_t* folder);

// Setup launch and clean-up.
void RunProgram(HWND window, const wchar_t* command, bool presetup);
bool CreateShellLink(const wchar_t* target, const wchar_t* linkPath, const wchar_t* directory,
                     const wchar_t* description, const wchar_t* icon, const wchar_t* arguments);
void DeleteTempFolder();
bool LoadSavedPath(const wchar_t* proposed, wchar_t* path, size_t capacity);
void StoreSavedPath(const wchar_t* folder);

// The Delete and Shortcut commands.
void DeleteMatches(const wchar_t* mask);
void CreateShortcutFromCommand(const wchar_t* const fields[SCRIPT_FIELD_COUNT]);

// --- The run sequence inside the start dialog (shell/StartSequence.cpp) -----------------------
// Initialisation, OK and Cancel of the start dialog.
StartEvents& TheStartSequence();
// The start dialog once its initialisation has begun; null before.
StartView* CurrentStartView();
// Appends one line to the message log (and to the run report).
void AppendLogLine(bool error, const wchar_t* text);
// Counts an error and, with a non-empty text, logs it as an error line.
void LogErrorLine(const wchar_t* text);
// Ends the run's work after an exception from the comment read or extraction: only Close is
// left, and the dialog closes by itself when nothing was logged.
void FinishAfterFailure();
// Every log line of the run (normal lines as "log: ", error lines as "error: "), kept for the
// run report.
const std::wstring& ModuleReportLines();

// The module's side of the user-interface boundary (shell/ModuleInterface.cpp): log lines and
// progress go to the start dialog, questions to the prompt dialogs.
class ModuleInterface : public UserInterface {
public:
    void LogErrorLine(const wchar_t* text) override;
    void CountError() override;
    void ShowArchiveLine(const wchar_t* archiveName) override;
    bool ShowEntryName(const wchar_t* name, bool skipping) override;
    void SetProgress(uint64_t done, uint64_t total) override;
    void PumpOneMessage() override;
    bool IsCancelled() const override;
    void SetCancelled() override;
    int32_t ShowMessageBox(const wchar_t* text, const wchar_t* caption, uint32_t style) override;
    bool RequestPassword(PasswordKind kind, const wchar_t* fileName, wchar_t* out,
                         size_t capacity) override;
    void ForgetPassword() override;
    ReplaceAnswer AskReplace(const ReplaceQuestion& question) override;
    bool AskRename(wchar_t* name, size_t capacity) override;
    bool AskNextVolume(wchar_t* name, size_t capacity) override;
};
