// The module's shell on Windows: the run sequence, the comment read and the extraction driver,
// the script passes wired to the start dialog, the destination check, setup programs, shortcuts,
// clean-up and the saved destination. Everything runs on the one GUI thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/win32/WinInclude.h"
#include "shell/portable/ScriptPasses.h"

// The process entry: from the first instruction to the exit code.
int RunShell();

// Reads the archive comment of the module file into the shell state. False when the archive
// cannot be used at all.
bool ReadArchiveComment(HWND window, const wchar_t* modulePath);
// Extracts the module's archive into the current directory.
void RunExtraction(HWND window, const wchar_t* modulePath);
// Waits for a process, removing (not dispatching) this thread's window messages meanwhile.
void WaitWithoutDispatch(HANDLE process);

// Runs one script pass over the comment with the start dialog as the commands' window.
void RunPass(HWND window, ScriptPass pass);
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
