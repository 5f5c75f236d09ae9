// The command table and the eight passes over the comment script. A pass keeps no state of its
// own: it re-reads the whole comment and applies the commands that belong to it, so commands
// that act in every pass are applied again each time and the last such line wins.
#include "shell/portable/ScriptPasses.h"

#include <vector>

namespace {

// CMD_NONE stands for keys absent from COMMANDS; RunScriptPass skips such lines before splitting
// any fields.
enum ScriptCommand {
    CMD_NONE,
    CMD_DELETE,
    CMD_TEXT,
    CMD_TITLE,
    CMD_PATH,
    CMD_SILENT,
    CMD_OVERWRITE,
    CMD_SETUP,
    CMD_TEMPMODE,
    CMD_LICENSE,
    CMD_PRESETUP,
    CMD_SHORTCUT,
    CMD_SAVEPATH,
    CMD_UPDATE,
    CMD_SETUPCODE,
};

struct CommandName {
    const wchar_t* keyword;
    ScriptCommand command;
};

// Matched in this order, whole key, ignoring case; the key is not trimmed, so "Path " with a
// trailing blank is no command.
const CommandName COMMANDS[] = {
    {L"Delete", CMD_DELETE},     {L"Text", CMD_TEXT},         {L"Title", CMD_TITLE},
    {L"Path", CMD_PATH},         {L"Silent", CMD_SILENT},     {L"Overwrite", CMD_OVERWRITE},
    {L"Setup", CMD_SETUP},       {L"TempMode", CMD_TEMPMODE}, {L"License", CMD_LICENSE},
    {L"Presetup", CMD_PRESETUP}, {L"Shortcut", CMD_SHORTCUT}, {L"SavePath", CMD_SAVEPATH},
    {L"Update", CMD_UPDATE},     {L"SetupCode", CMD_SETUPCODE},
};

// Only a to z are folded, so letters outside ASCII must match exactly.
wchar_t AsciiUpper(wchar_t c)
{
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// Both strings must end at the same index, so "Setup" never matches the key "SetupCode" and the
// table order decides nothing between them.
bool KeywordEquals(const wchar_t* key, const wchar_t* keyword)
{
    size_t i = 0;
    for (; key[i] != 0 && keyword[i] != 0; ++i)
        if (AsciiUpper(key[i]) != AsciiUpper(keyword[i])) return false;
    return key[i] == 0 && keyword[i] == 0;
}

ScriptCommand FindCommand(const wchar_t* key)
{
    for (const CommandName& c : COMMANDS)
        if (KeywordEquals(key, c.keyword)) return c.command;
    return CMD_NONE;
}

size_t Length(const wchar_t* text)
{
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// Keeps at most capacity - 1 characters and terminates them: capacity 5 and "abcdefg" store
// "abcd". Capacity must be at least 1.
void CopyInto(wchar_t* out, size_t capacity, const std::wstring& text)
{
    size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    for (size_t i = 0; i < n; ++i) out[i] = text[i];
    out[n] = 0;
}

// The relative test repeats the branch choice of ResolvePathCommand, so the folder is read only
// when the third branch will join it. On success the resolved path becomes preset_destination;
// with SavePath and a saved folder, the edit shows the saved folder and both it and the preset are
// offered as choices.
void ApplyPath(ShellState& state, ScriptHost& host, const wchar_t* value)
{
    std::wstring programFiles;
    // Only a value that needs it asks the system for the program files folder.
    const wchar_t* v = value[0] == L'"' ? value + 1 : value;
    bool relative = !(v[0] == L'\\' || (v[0] != 0 && v[1] == L':') ||
                      (v[0] == L'.' && v[1] == L'\\'));
    if (relative) programFiles = host.ProgramFilesFolder();
    std::wstring destination;
    // A rejected value leaves preset_destination as it was, so a later Path line in the same pass
    // may still apply.
    if (!ResolvePathCommand(value, programFiles, &destination)) return;
    CopyInto(state.preset_destination, PATH_CAPACITY, destination);
    std::wstring shown = state.preset_destination;
    std::wstring saved;
    // save_path is set only by a SavePath line during PASS_INIT.
    if (state.save_path && host.LoadSavedPath(state.preset_destination, &saved))
        shown = saved.substr(0, PATH_CAPACITY - 1);
    host.SetDestinationText(shown.c_str());
    host.AddDestinationChoice(state.preset_destination);
    // Without this test an unchanged folder would appear twice in the list.
    if (shown != state.preset_destination) host.AddDestinationChoice(shown.c_str());
}

// Chooses the temporary folder and, when the script asks, the question before using it.
// Returns false when the user declined and the dialog has been ended.
bool ApplyTempMode(ShellState& state, ScriptHost& host, const wchar_t* value)
{
    std::wstring base = host.TempPath();
    if (base.empty() || base.back() != L'\\') base.push_back(L'\\');
    // The first free name; the bound only stops a system that claims every name exists.
    for (uint32_t n = 0; n < 1000000; ++n) {
        // With base "C:\Temp\" the candidates are "C:\Temp\ZofSFX0", "C:\Temp\ZofSFX1" and so on;
        // the prefix is what IsOwnTempFolder looks for.
        std::wstring candidate = base + TEMP_FOLDER_PREFIX + std::to_wstring(n);
        // Candidates only grow with n, so once one is too long none later fits; temp_folder then
        // keeps what it held before.
        if (candidate.size() >= PATH_CAPACITY) break;
        if (!host.PathExists(candidate.c_str())) {
            CopyInto(state.temp_folder, PATH_CAPACITY, candidate);
            break;
        }
    }
    host.SetDestinationText(state.temp_folder);
    // With no question text, or silent from the command line, the folder is used without asking.
    if (value[0] == 0 || state.silent_from_command_line) return true;

    std::wstring question;
    std::wstring title;
    ParseTempQuestion(value, &question, &title);
    if (host.AskYesNo(question.c_str(), title.c_str())) return true;
    state.cancelled = true;
    state.temp_folder[0] = 0;  // nothing was made, so nothing is to be deleted later
    host.EndDialog(1);
    return false;
}

}  // namespace

// Example: "-12x" reads 12, negates it to 4294967284 as unsigned and casts back to -12. A value
// without leading digits, or a lone "-", gives 0.
int32_t ParseSetupCodeOffset(const wchar_t* value)
{
    bool negative = false;
    const wchar_t* p = value;
    if (*p == L'-') {
        negative = true;
        ++p;
    }
    // Wraps like the exit-code arithmetic it feeds; the digits are the author's, not a user's.
    uint32_t number = 0;
    for (; *p >= L'0' && *p <= L'9'; ++p) number = number * 10u + static_cast<uint32_t>(*p - L'0');
    if (negative) number = 0u - number;
    return static_cast<int32_t>(number);
}

// Three forms: ".\App" drops the ".\" and gives "App"; "\App" or "C:\App" is taken as it stands;
// "App" with programFiles "C:\Program Files" gives "C:\Program Files\App". An opening quote is
// skipped and a closing one removed.
bool ResolvePathCommand(const wchar_t* value, const std::wstring& programFiles,
                        std::wstring* destination)
{
    const wchar_t* v = value[0] == L'"' ? value + 1 : value;
    size_t length = Length(v);
    // The length is checked before any branch, so an overlong value is ignored in every form.
    if (length >= PATH_CAPACITY) return false;
    std::wstring result;
    if (v[0] == L'.' && v[1] == L'\\') {
        // ".\" alone names no folder and is ignored.
        if (v[2] == 0) return false;
        result = v + 2;
    } else if (v[0] == L'\\' || (v[0] != 0 && v[1] == L':')) {
        result = v;
    } else {
        result = programFiles.substr(0, PATH_CAPACITY - 1);
        if (!result.empty() && result.back() != L'\\') result.push_back(L'\\');
        // A folder that does not fit is no reason to extract into the program files folder
        // itself: the command is ignored instead.
        if (result.size() + length >= PATH_CAPACITY - 1) return false;
        result += v;
    }
    if (!result.empty() && result.back() == L'"') result.pop_back();
    if (result.empty()) return false;
    *destination = result;
    return true;
}

// Example: "Go on?@Setup" gives question "Go on?" and title "Setup"; "Go on?,Setup" takes the two
// fields instead. The '@' form is used only when there is no comma.
void ParseTempQuestion(const wchar_t* value, std::wstring* question, std::wstring* title)
{
    std::wstring text = value;
    title->clear();
    question->clear();
    size_t comma = text.find(L',');
    size_t at = text.find(L'@');
    if (comma == std::wstring::npos && at != std::wstring::npos) {
        *title = text.substr(at + 1, QUESTION_TITLE_MAX_CHARS);
        *question = text.substr(0, at);
    }
    // Also reached when '@' has nothing after it: "Q@" then yields question "Q@" and an empty
    // title from the field split.
    if (title->empty()) {
        std::vector<wchar_t> field(SCRIPT_LINE_CAPACITY);
        const wchar_t* next = SplitValueField(value, field.data(), field.size());
        *question = field.data();
        SplitValueField(next, field.data(), field.size());
        *title = std::wstring(field.data()).substr(0, QUESTION_TITLE_MAX_CHARS);
    }
    // UnescapeQuestion works in place on a terminated buffer, so the question is copied into one
    // first.
    std::vector<wchar_t> buffer(question->begin(), question->end());
    buffer.push_back(0);
    UnescapeQuestion(buffer.data());
    *question = std::wstring(buffer.data()).substr(0, PATH_CAPACITY - 1);
}

// Example: "C:\Apps/X" becomes "C%%Apps%X".
std::wstring SavedPathValueName(const wchar_t* destination)
{
    std::wstring name;
    for (const wchar_t* p = destination; *p != 0 && name.size() < PATH_CAPACITY - 1; ++p)
        name.push_back((*p == L'/' || *p == L':' || *p == L'\\') ? L'%' : *p);
    return name;
}

// Each line is read with the host expanding its value, matched against COMMANDS and split into
// SCRIPT_FIELD_COUNT fields. It is then acted on only if the command belongs to this pass; Silent,
// Overwrite, Update and SetupCode act in every pass, and Setup and Presetup mark setup_present in
// every pass.
void RunScriptPass(ShellState& state, ScriptTexts& texts, ScriptHost& host, const wchar_t* text,
                   ScriptPass pass)
{
    if (text == nullptr || text[0] == 0) return;
    std::vector<wchar_t> key(SCRIPT_LINE_CAPACITY);
    std::vector<wchar_t> value(SCRIPT_LINE_CAPACITY);
    std::vector<std::vector<wchar_t>> fields(SCRIPT_FIELD_COUNT,
                                             std::vector<wchar_t>(SCRIPT_LINE_CAPACITY));
    const wchar_t* fieldText[SCRIPT_FIELD_COUNT];

    const wchar_t* pos = text;
    for (;;) {
        bool hasEquals = false;
        bool cut = false;
        const wchar_t* next = ReadScriptLine(pos, key.data(), value.data(), &hasEquals, &cut,
                                             SCRIPT_LINE_CAPACITY, &host);
        // Null means ReadScriptLine reached the terminating NUL of the comment.
        if (next == nullptr) break;
        pos = next;
        const wchar_t* v = value.data();

        ScriptCommand command = FindCommand(key.data());
        if (command == CMD_NONE) continue;

        // Fields are split for every known command; once SplitValueField returns null, the
        // remaining calls get null and leave their fields empty.
        const wchar_t* f = v;
        for (size_t i = 0; i < SCRIPT_FIELD_COUNT; ++i) {
            f = SplitValueField(f, fields[i].data(), SCRIPT_LINE_CAPACITY);
            fieldText[i] = fields[i].data();
        }

        switch (command) {
        case CMD_DELETE:
            if (pass == PASS_DELETE && v[0] != 0) host.DeleteMatches(v);
            break;
        case CMD_TEXT:
            if (pass == PASS_TEXT) {
                // "Text=value" adds the value. A bare "Text" line reads the following block and
                // moves pos past it, so in this pass the block's lines are not read as commands.
                std::wstring add = hasEquals ? std::wstring(v) : ReadTextBlock(&pos);
                // Two Text commands "A" and "B" give "A<br>B".
                if (!texts.dialog_text.empty()) texts.dialog_text += L"<br>";
                texts.dialog_text += add;
                texts.has_dialog_text = true;
            }
            break;
        case CMD_TITLE:
            if (pass == PASS_TEXT) host.SetCaption(v);
            break;
        case CMD_PATH:
            // Once a Path has been applied, preset_destination is non-empty, so later Path lines
            // are skipped.
            if (pass == PASS_TEXT && state.preset_destination[0] == 0) ApplyPath(state, host, v);
            break;
        case CMD_SILENT:
            // SILENT_HIDDEN is kept whatever later lines say. A leading digit gives its value, so
            // "2" gives 2, and anything else, including an empty value, gives SILENT_AUTO.
            if (state.silent_mode != SILENT_HIDDEN)
                state.silent_mode = (v[0] >= L'0' && v[0] <= L'9') ? v[0] - L'0' : SILENT_AUTO;
            break;
        case CMD_OVERWRITE:
            // An empty value or "1" overwrites all, "0" clears both flags, and "2" skips all; any
            // other first character leaves both as they were.
            if (v[0] == 0 || v[0] == L'1') {
                state.overwrite_all = true;
                state.skip_all = false;
            } else if (v[0] == L'0') {
                state.overwrite_all = false;
                state.skip_all = false;
            } else if (v[0] == L'2') {
                state.skip_all = true;
                state.overwrite_all = false;
            }
            break;
        case CMD_SETUP:
            // Set in every pass and for every value, "<>" included.
            state.setup_present = true;
            // "<>" keeps the install wording without running anything.
            if (pass == PASS_SETUP && !(v[0] == L'<' && v[1] == L'>' && v[2] == 0))
                host.RunProgram(v, false);
            break;
        case CMD_TEMPMODE:
            if (pass == PASS_INIT) {
                state.temp_mode = true;
                // Turns an unset silent mode into SILENT_AUTO, but keeps one already set by
                // Silent.
                if (state.silent_mode == SILENT_OFF) state.silent_mode = SILENT_AUTO;
            } else if (pass == PASS_TEMP) {
                // The user declined and the dialog has ended, so the rest of the comment is not
                // read in this pass.
                if (!ApplyTempMode(state, host, v)) return;
            }
            break;
        case CMD_LICENSE:
            if (pass == PASS_LICENSE) {
                // An empty value keeps the title from any earlier License line.
                if (v[0] != 0) texts.license_title = v;
                // The block is read whether or not the line had "=".
                texts.license_text = ReadTextBlock(&pos);
                texts.has_license = true;
            }
            break;
        case CMD_PRESETUP:
            state.setup_present = true;
            if (pass == PASS_PRESETUP) host.RunProgram(v, true);
            break;
        case CMD_SHORTCUT:
            if (pass == PASS_SHORTCUT) host.CreateShortcut(fieldText);
            break;
        case CMD_SAVEPATH:
            if (pass == PASS_INIT) state.save_path = true;
            break;
        case CMD_UPDATE: {
            // Only the first character counts: "Fresh" sets freshen, "u" sets update, and anything
            // else clears both. F and U each set their own flag without clearing the other.
            wchar_t c = AsciiUpper(v[0]);
            if (c == L'F')
                state.script_freshen = true;
            else if (c == L'U')
                state.script_update = true;
            else
                state.script_freshen = state.script_update = false;
            break;
        }
        case CMD_SETUPCODE:
            state.setup_code_mode = true;
            // An empty value keeps the offset from an earlier SetupCode line.
            if (v[0] != 0) state.setup_code_offset = ParseSetupCodeOffset(v);
            break;
        case CMD_NONE:
            break;
        }
    }
}
