// The script passes: at eight fixed moments of a run the whole comment is read again and only
// the commands that belong to that moment are executed. The decisions (which command, which
// pass, what the value means) are made here, portably; everything that touches the system or a
// window goes through ScriptHost, which the module implements with Win32 calls and the tests
// with a recording fake. Results land in ShellState and ScriptTexts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "shell/ShellState.h"
#include "shell/portable/ScriptReader.h"

// The moments of the run, in the order in which the start dialog runs them (the numbers are
// the ones the design fixes, not that order).
enum ScriptPass : int32_t {
    PASS_TEXT = 0,
    PASS_TEMP = 1,
    PASS_DELETE = 2,
    PASS_LICENSE = 3,
    PASS_SETUP = 4,
    PASS_PRESETUP = 5,
    PASS_SHORTCUT = 6,
    PASS_INIT = 7,
};

// Value fields of a command: Shortcut uses six, TempMode two.
constexpr size_t SCRIPT_FIELD_COUNT = 6;
// The name prefix of temporary folders; DeleteTempFolder removes no folder without it.
constexpr const wchar_t* TEMP_FOLDER_PREFIX = L"ZofSFX";
// Longest TempMode question title, terminator excluded.
constexpr size_t QUESTION_TITLE_MAX_CHARS = 511;

// The script's texts, owned by the shell between the pass that reads them and the dialog that
// shows them.
struct ScriptTexts {
    std::wstring dialog_text;    // every Text command, joined with "<br>"
    bool has_dialog_text = false;  // stays set after the start dialog took the text
    std::wstring license_title;  // empty: the license dialog keeps its caption
    std::wstring license_text;
    bool has_license = false;
};

class ScriptHost : public ValueExpander {
public:
    // The start dialog's caption (Title).
    virtual void SetCaption(const wchar_t* title) = 0;
    // The destination combo box: its edit text, and an entry of its list.
    virtual void SetDestinationText(const wchar_t* text) = 0;
    virtual void AddDestinationChoice(const wchar_t* text) = 0;
    // "ProgramFilesDir" of the system's current-version key; empty when missing.
    virtual std::wstring ProgramFilesFolder() = 0;
    // A folder saved by an earlier run for this proposed destination (SavePath); false if none.
    virtual bool LoadSavedPath(const wchar_t* proposed, std::wstring* saved) = 0;
    // The user's temporary folder (may lack a trailing backslash).
    virtual std::wstring TempPath() = 0;
    virtual bool PathExists(const wchar_t* path) = 0;
    // A Yes/No question owned by the start dialog; true for Yes.
    virtual bool AskYesNo(const wchar_t* question, const wchar_t* title) = 0;
    // Ends the start dialog with a result.
    virtual void EndDialog(int32_t result) = 0;
    // The effects of Setup / Presetup, Delete and Shortcut.
    virtual void RunProgram(const wchar_t* command, bool presetup) = 0;
    virtual void DeleteMatches(const wchar_t* mask) = 0;
    virtual void CreateShortcut(const wchar_t* const fields[SCRIPT_FIELD_COUNT]) = 0;
};

// Runs one pass over the comment text (nothing happens for a null or empty text).
void RunScriptPass(ShellState& state, ScriptTexts& texts, ScriptHost& host, const wchar_t* text,
                   ScriptPass pass);

// The number of a SetupCode value: optional "-", digits up to the first other character.
int32_t ParseSetupCodeOffset(const wchar_t* value);

// The destination a Path value proposes, or false when the command is to be ignored.
bool ResolvePathCommand(const wchar_t* value, const std::wstring& programFiles,
                        std::wstring* destination);

// The question and title of a TempMode value: "question@title" (when there is no comma) or the
// first two comma-separated fields; the question unescaped and cut to 2047 characters.
void ParseTempQuestion(const wchar_t* value, std::wstring* question, std::wstring* title);

// The registry value name under which a proposed destination's chosen folder is remembered:
// every "/", ":" and "\" replaced by "%", at most 2047 characters.
std::wstring SavedPathValueName(const wchar_t* destination);
