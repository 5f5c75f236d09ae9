// Running every pass of the comment script over any text never crashes, never writes outside a
// buffer and keeps every gathered text within its limit: the script comes from the archive.
//
// The input, read as little-endian UTF-16 units (an odd last byte is dropped), is the comment.
// The host answers like a system on which nothing exists and every question is answered Yes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/ShellState.h"
#include "shell/portable/ScriptPasses.h"
#include "shell/portable/SetupCommand.h"

namespace {

class QuietHost : public ScriptHost {
public:
    void Expand(const wchar_t* text, wchar_t* out, size_t capacity) const override
    {
        size_t i = 0;
        for (; text[i] != 0 && i + 1 < capacity; ++i) out[i] = text[i];
        out[i] = 0;
    }
    void SetCaption(const wchar_t*) override {}
    void SetDestinationText(const wchar_t* text) override { Check(text); }
    void AddDestinationChoice(const wchar_t* text) override { Check(text); }
    std::wstring ProgramFilesFolder() override { return L"C:\\Program Files"; }
    bool LoadSavedPath(const wchar_t*, std::wstring*) override { return false; }
    std::wstring TempPath() override { return L"C:\\Temp\\"; }
    bool PathExists(const wchar_t*) override { return false; }
    bool AskYesNo(const wchar_t* question, const wchar_t* title) override
    {
        Check(question);
        Check(title);
        return true;
    }
    void EndDialog(int32_t) override {}
    void RunProgram(const wchar_t* command, bool) override
    {
        ProgramCommand split = SplitProgramCommand(command);
        if (split.program.size() > SCRIPT_LINE_CAPACITY) std::abort();
    }
    void DeleteMatches(const wchar_t* mask) override { FolderDeletionAllowed(L"C:\\", mask); }
    void CreateShortcut(const wchar_t* const fields[SCRIPT_FIELD_COUNT]) override
    {
        for (size_t i = 0; i < SCRIPT_FIELD_COUNT; ++i) Check(fields[i]);
        ShortcutTarget t = SplitShortcutTarget(fields[1], [](const std::wstring& p) {
            return p.size() % 3 == 0;  // some prefixes "exist"
        });
        if (t.target.size() > SCRIPT_LINE_CAPACITY) std::abort();
        ShortcutLinkName(fields[4], fields[1]);
    }

private:
    // Every text handed out is terminated within a script line's capacity.
    static void Check(const wchar_t* text)
    {
        size_t n = 0;
        while (text[n] != 0) {
            if (++n >= SCRIPT_LINE_CAPACITY) std::abort();
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<wchar_t> text;
    text.reserve(size / 2 + 1);
    for (size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
    text.push_back(0);

    ShellState state{};
    state.setup_code_offset = 1000;
    ScriptTexts texts;
    QuietHost host;
    for (ScriptPass pass : {PASS_INIT, PASS_TEXT, PASS_LICENSE, PASS_TEMP, PASS_PRESETUP,
                            PASS_DELETE, PASS_SHORTCUT, PASS_SETUP})
        RunScriptPass(state, texts, host, text.data(), pass);
    if (texts.license_text.size() > TEXT_BLOCK_MAX_CHARS) std::abort();
    if (state.preset_destination[PATH_CAPACITY - 1] != 0) std::abort();
    if (state.temp_folder[PATH_CAPACITY - 1] != 0) std::abort();
    return 0;
}
