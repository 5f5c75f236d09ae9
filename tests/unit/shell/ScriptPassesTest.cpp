// The eight passes over the comment script: which command acts in which pass, and what each
// command does to the shell state. The system side is a recording fake.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "shell/portable/ScriptPasses.h"

namespace {

// Records the system side: commands reaching the host are logged as text in calls, dialog setters
// keep their last value, and answers, saved paths and existing folders come from fields the tests
// set.
class FakeHost : public ScriptHost {
public:
    std::vector<std::wstring> calls;
    std::wstring programFiles = L"C:\\Program Files";
    std::wstring tempPath = L"C:\\Temp";
    std::set<std::wstring> existing;
    std::wstring saved;  // answer of LoadSavedPath, when not empty
    bool answerYes = true;
    std::wstring caption, destination;
    std::vector<std::wstring> choices;
    int32_t endResult = -1;

    // Replaces only the first %sfxname% with C:\m.exe and copies at most capacity - 1 units plus a
    // terminator.
    void Expand(const wchar_t* text, wchar_t* out, size_t capacity) const override
    {
        std::wstring s = text;
        size_t at = s.find(L"%sfxname%");
        if (at != std::wstring::npos) s.replace(at, 9, L"C:\\m.exe");
        size_t n = std::min(s.size(), capacity - 1);
        std::copy(s.begin(), s.begin() + n, out);
        out[n] = 0;
    }
    void SetCaption(const wchar_t* t) override { caption = t; }
    void SetDestinationText(const wchar_t* t) override { destination = t; }
    void AddDestinationChoice(const wchar_t* t) override { choices.push_back(t); }
    std::wstring ProgramFilesFolder() override
    {
        calls.push_back(L"programfiles");
        return programFiles;
    }
    // Logs each lookup with the proposed path and reports a saved folder only when saved is not
    // empty.
    bool LoadSavedPath(const wchar_t* proposed, std::wstring* out) override
    {
        calls.push_back(std::wstring(L"load:") + proposed);
        if (saved.empty()) return false;
        *out = saved;
        return true;
    }
    std::wstring TempPath() override { return tempPath; }
    bool PathExists(const wchar_t* p) override { return existing.count(p) != 0; }
    bool AskYesNo(const wchar_t* q, const wchar_t* t) override
    {
        calls.push_back(std::wstring(L"ask:") + q + L"|" + t);
        return answerYes;
    }
    void EndDialog(int32_t r) override { endResult = r; }
    void RunProgram(const wchar_t* c, bool pre) override
    {
        calls.push_back(std::wstring(pre ? L"presetup:" : L"setup:") + c);
    }
    void DeleteMatches(const wchar_t* m) override { calls.push_back(std::wstring(L"delete:") + m); }
    void CreateShortcut(const wchar_t* const f[SCRIPT_FIELD_COUNT]) override
    {
        std::wstring s = L"shortcut";
        // All SCRIPT_FIELD_COUNT fields are joined with |, empty ones included, so the expected
        // strings show six fields.
        for (size_t i = 0; i < SCRIPT_FIELD_COUNT; ++i) s += std::wstring(L"|") + f[i];
        calls.push_back(s);
    }
};

// One script run: a zeroed shell state, the collected texts and the fake host, kept across all
// passes a test runs.
struct ScriptRun {
    ShellState state{};
    ScriptTexts texts;
    FakeHost host;
    // The setup code offset starts at 1000, the value the SetupCode cases expect when no number is
    // given.
    ScriptRun() { state.setup_code_offset = 1000; }
    void Pass(const std::wstring& script, ScriptPass pass)
    {
        RunScriptPass(state, texts, host, script.c_str(), pass);
    }
    void AllPasses(const std::wstring& script)
    {
        for (ScriptPass p : {PASS_INIT, PASS_TEXT, PASS_LICENSE, PASS_TEMP, PASS_PRESETUP,
                             PASS_DELETE, PASS_SHORTCUT, PASS_SETUP})
            Pass(script, p);
    }
};

const ScriptPass ALL_PASSES[] = {PASS_INIT,     PASS_TEXT,   PASS_LICENSE,  PASS_TEMP,
                                 PASS_PRESETUP, PASS_DELETE, PASS_SHORTCUT, PASS_SETUP};

TEST(ScriptPasses, EachActionRunsInItsOwnPassOnly)
{
    // Each of the four action commands must reach the host in exactly one pass.
    const std::wstring script =
        L"Delete=*.tmp\nSetup=app.exe\nPresetup=pre.exe\nShortcut=D,app.exe\n";
    for (ScriptPass p : ALL_PASSES) {
        ScriptRun r;
        r.Pass(script, p);
        std::vector<std::wstring> expected;
        if (p == PASS_DELETE) expected = {L"delete:*.tmp"};
        if (p == PASS_SETUP) expected = {L"setup:app.exe"};
        if (p == PASS_PRESETUP) expected = {L"presetup:pre.exe"};
        // Shortcut=D,app.exe gives the fields D and app.exe and four empty ones.
        if (p == PASS_SHORTCUT) expected = {L"shortcut|D|app.exe||||"};
        EXPECT_EQ(r.host.calls, expected) << "pass " << p;
        EXPECT_TRUE(r.state.setup_present) << "pass " << p;  // every pass sees Setup/Presetup
    }
}

TEST(ScriptPasses, KeysMatchWholeIgnoringCaseAndUnknownKeysAreIgnored)
{
    ScriptRun r;
    // Keys match case-insensitively and only as the whole text before =: TITLE=Two overrides
    // title=One, while Title =Three, Titles, Bogus and an empty key change nothing.
    r.Pass(L"title=One\nTITLE=Two\nTitle =Three\nTitles=Four\nBogus=1\n=x\n", PASS_TEXT);
    EXPECT_EQ(r.host.caption, L"Two");
}

TEST(ScriptPasses, SetupWithAngleBracketsRunsNothing)
{
    ScriptRun r;
    // Setup=<> counts as present but starts no program.
    r.Pass(L"Setup=<>\n", PASS_SETUP);
    EXPECT_TRUE(r.host.calls.empty());
    EXPECT_TRUE(r.state.setup_present);
}

TEST(ScriptPasses, SilentModes)
{
    struct {
        const char* name;
        int32_t before;
        bool fromCommandLine;
        const wchar_t* script;
        int32_t after;
    } CASES[] = {
        {"no value gives 2", 0, false, L"Silent", 2},
        {"empty value gives 2", 0, false, L"Silent=", 2},
        {"digit 1", 0, false, L"Silent=1", 1},
        {"other digit kept", 0, false, L"Silent=7", 7},
        {"letter gives 2", 0, false, L"Silent=yes", 2},
        {"-s (mode 1) is never changed", 1, true, L"Silent=0", 1},
        {"-s2 can be turned off", 2, true, L"Silent=0", 0},
        {"last line wins", 0, false, L"Silent=2\nSilent=0", 0},
        {"a script 1 is final too", 0, false, L"Silent=1\nSilent=0", 1},
    };
    // Silent with no value, an empty value or a non-digit gives 2, and a digit is kept as is. Mode
    // 1, from the command line or an earlier script line, is not changed later, while a -s2 from
    // the command line can still be turned off by Silent=0.
    for (auto& c : CASES) {
        ScriptRun r;
        r.state.silent_mode = c.before;
        r.state.silent_from_command_line = c.fromCommandLine;
        r.Pass(c.script, PASS_TEXT);
        EXPECT_EQ(r.state.silent_mode, c.after) << c.name;
    }
}

TEST(ScriptPasses, OverwriteAndUpdateFlags)
{
    struct {
        const wchar_t* script;
        bool overwriteAll, skipAll, freshen, update;
    } CASES[] = {
        {L"Overwrite", true, false, false, false},
        {L"Overwrite=1", true, false, false, false},
        {L"Overwrite=2", false, true, false, false},
        {L"Overwrite=2\nOverwrite=0", false, false, false, false},
        {L"Overwrite=1\nOverwrite=3", true, false, false, false},
        {L"Update=f", false, false, true, false},
        {L"Update=U", false, false, false, true},
        {L"Update=f\nUpdate=u", false, false, true, true},
        {L"Update=f\nUpdate=x", false, false, false, false},
    };
    // Overwrite with no value or 1 sets overwrite_all and 2 sets skip_all; 0 clears both, while 3
    // is ignored and keeps the earlier 1. Update letters match in either case and add up, f for
    // freshen and u for update, and another letter clears both.
    for (auto& c : CASES) {
        ScriptRun r;
        r.Pass(c.script, PASS_SHORTCUT);
        EXPECT_EQ(r.state.overwrite_all, c.overwriteAll) << &c - CASES;
        EXPECT_EQ(r.state.skip_all, c.skipAll);
        EXPECT_EQ(r.state.script_freshen, c.freshen);
        EXPECT_EQ(r.state.script_update, c.update);
    }
}

TEST(ScriptPasses, SetupCodeOffsets)
{
    struct {
        const wchar_t* script;
        int32_t offset;
    } CASES[] = {
        {L"SetupCode", 1000}, {L"SetupCode=", 1000}, {L"SetupCode=0", 0},
        {L"SetupCode=-5", -5}, {L"SetupCode=12ab", 12}, {L"SetupCode=x", 0},
    };
    // SetupCode turns setup code mode on in every row; the value is read as leading digits with an
    // optional minus, 12ab giving 12 and x giving 0, and a missing or empty value leaves 1000.
    for (auto& c : CASES) {
        ScriptRun r;
        r.Pass(c.script, PASS_TEMP);
        EXPECT_TRUE(r.state.setup_code_mode);
        EXPECT_EQ(r.state.setup_code_offset, c.offset);
    }
}

TEST(ScriptPasses, TextCommandsAreJoinedAndBlocksAreConsumedOnlyInTheTextPass)
{
    // Text=Hello and the block are joined with <br>; block lines lose trailing blanks, each ends
    // with \r\n, and lines inside the block such as Title=inside are text, not commands.
    const std::wstring script =
        L"Text=Hello\nText\n{\nline one   \nTitle=inside\n}\nTitle=outside\n";
    ScriptRun r;
    r.Pass(script, PASS_TEXT);
    EXPECT_EQ(r.texts.dialog_text, L"Hello<br>line one\r\nTitle=inside\r\n");
    EXPECT_EQ(r.host.caption, L"outside");
    // In another pass the block's lines are ordinary lines.
    ScriptRun other;
    // In PASS_INIT the braces are not consumed, so Silent=1 inside them sets mode 1; in PASS_TEXT
    // the same line is text and the mode stays 0.
    other.Pass(L"Text\n{\nSilent=1\n}\n", PASS_INIT);
    EXPECT_EQ(other.state.silent_mode, 1);
    ScriptRun text;
    text.Pass(L"Text\n{\nSilent=1\n}\n", PASS_TEXT);
    EXPECT_EQ(text.state.silent_mode, 0);
}

TEST(ScriptPasses, LicenseTakesTitleAndBlock)
{
    ScriptRun r;
    // The value after License= is the title and its brace block the text; the Setup line after the
    // block is not part of it.
    r.Pass(L"License=Terms\n{\nUse freely.\n}\nSetup=x.exe\n", PASS_LICENSE);
    EXPECT_TRUE(r.texts.has_license);
    EXPECT_EQ(r.texts.license_title, L"Terms");
    EXPECT_EQ(r.texts.license_text, L"Use freely.\r\n");

    // Without a brace block every following line up to one beginning with "}" is the text.
    ScriptRun nb;
    // Without braces the lines A and B form the text, ending at the line that starts with }, and C
    // is left out.
    nb.Pass(L"License=T\nA\nB\n}\nC", PASS_LICENSE);
    EXPECT_EQ(nb.texts.license_text, L"A\r\nB\r\n");
    ScriptRun text;
    // The license is taken only in PASS_LICENSE.
    text.Pass(L"License=T\n{\nA\n}\n", PASS_TEXT);
    EXPECT_FALSE(text.texts.has_license);
}

TEST(ScriptPasses, PathCommand)
{
    struct {
        const char* name;
        const wchar_t* script;
        const wchar_t* preset;  // before the pass
        const wchar_t* result;  // preset_destination after
    } CASES[] = {
        {"absolute, first one wins", L"Path=C:\\Apps\nPath=D:\\Other", L"", L"C:\\Apps"},
        {"-d wins over Path", L"Path=C:\\Apps", L"E:\\cmd", L"E:\\cmd"},
        {"relative to program files", L"Path=Vendor\\App", L"", L"C:\\Program Files\\Vendor\\App"},
        {"dot-backslash", L"Path=.\\App", L"", L"App"},
        {"dot-backslash alone ignored", L"Path=.\\", L"", L""},
        {"quoted", L"Path=\"C:\\My Apps\"", L"", L"C:\\My Apps"},
        {"UNC", L"Path=\\\\srv\\share", L"", L"\\\\srv\\share"},
        {"only in the text pass", L"", L"", L""},
    };
    for (auto& c : CASES) {
        ScriptRun r;
        std::wstring preset = c.preset;
        // The preset is copied without a terminator; the zero-initialised state supplies it.
        std::copy(preset.begin(), preset.end(), r.state.preset_destination);
        r.Pass(c.script, PASS_TEXT);
        EXPECT_EQ(std::wstring(r.state.preset_destination), c.result) << c.name;
    }
    ScriptRun other;
    other.Pass(L"Path=C:\\Apps", PASS_INIT);
    EXPECT_EQ(other.state.preset_destination[0], 0);
}

TEST(ScriptPasses, PathFillsTheComboBoxAndUsesASavedFolder)
{
    // With save_path set, the saved folder D:\Chosen becomes the shown destination and is added
    // after the Path value, while preset_destination keeps C:\Apps.
    ScriptRun r;
    r.state.save_path = true;
    r.host.saved = L"D:\\Chosen";
    r.Pass(L"Path=C:\\Apps", PASS_TEXT);
    EXPECT_EQ(std::wstring(r.state.preset_destination), L"C:\\Apps");
    EXPECT_EQ(r.host.destination, L"D:\\Chosen");
    EXPECT_EQ(r.host.choices, (std::vector<std::wstring>{L"C:\\Apps", L"D:\\Chosen"}));

    ScriptRun plain;
    plain.Pass(L"Path=C:\\Apps", PASS_TEXT);
    EXPECT_EQ(plain.host.destination, L"C:\\Apps");
    EXPECT_EQ(plain.host.choices, (std::vector<std::wstring>{L"C:\\Apps"}));
    EXPECT_TRUE(plain.host.calls.empty());  // neither registry nor saved path consulted
}

TEST(ScriptPasses, PathThatCannotFitUnderProgramFilesIsIgnored)
{
    std::wstring dest;
    std::wstring longValue(2040, L'v');
    // 2040 units under the 16-unit C:\Program Files plus a separator come to 2057, too long to
    // fit; 2048 units fail even with no base folder.
    EXPECT_FALSE(ResolvePathCommand(longValue.c_str(), L"C:\\Program Files", &dest));
    EXPECT_FALSE(ResolvePathCommand(std::wstring(2048, L'a').c_str(), L"", &dest));
    EXPECT_TRUE(ResolvePathCommand(L"App", L"", &dest));
    EXPECT_EQ(dest, L"App");  // no program files folder: no separator in front
}

TEST(ScriptPasses, TempModeMakesSilentAndPicksAFreeFolder)
{
    ScriptRun r;
    // ZofSFX0 and ZofSFX1 already exist under the temp path, so the search settles on ZofSFX2,
    // which also becomes the destination text.
    r.host.existing = {L"C:\\Temp\\ZofSFX0", L"C:\\Temp\\ZofSFX1"};
    // In PASS_INIT TempMode sets temp mode and switches silent mode to SILENT_AUTO, unless mode 1
    // is already set.
    r.Pass(L"TempMode", PASS_INIT);
    EXPECT_TRUE(r.state.temp_mode);
    EXPECT_EQ(r.state.silent_mode, SILENT_AUTO);
    r.Pass(L"TempMode", PASS_TEMP);
    EXPECT_EQ(std::wstring(r.state.temp_folder), L"C:\\Temp\\ZofSFX2");
    EXPECT_EQ(r.host.destination, L"C:\\Temp\\ZofSFX2");
    EXPECT_TRUE(r.host.calls.empty());  // no value: no question

    ScriptRun keep;
    keep.state.silent_mode = 1;
    keep.Pass(L"TempMode", PASS_INIT);
    EXPECT_EQ(keep.state.silent_mode, 1);
}

TEST(ScriptPasses, TempModeQuestion)
{
    struct {
        const wchar_t* value;
        const wchar_t* expectedCall;
    } CASES[] = {
        {L"TempMode=Continue?@Setup", L"ask:Continue?|Setup"},
        {L"TempMode=Continue?,Setup", L"ask:Continue?|Setup"},
        {L"TempMode=Line one\\nLine two@T", L"ask:Line one\nLine two|T"},
        {L"TempMode=Q@a,b", L"ask:Q@a|b"},  // with a comma the fields decide
    };
    // The value splits at a comma into question and title when one is present, otherwise at @, and
    // a literal \n in the question becomes a newline. A yes answer leaves EndDialog uncalled, so
    // endResult stays -1.
    for (auto& c : CASES) {
        ScriptRun r;
        r.Pass(c.value, PASS_TEMP);
        ASSERT_EQ(r.host.calls.size(), 1u);
        EXPECT_EQ(r.host.calls[0], c.expectedCall);
        EXPECT_EQ(r.host.endResult, -1);
    }
}

TEST(ScriptPasses, DecliningTheTempQuestionCancelsAndForgetsTheFolder)
{
    ScriptRun r;
    r.host.answerYes = false;
    // Answering no marks the run cancelled, clears the chosen temp folder and ends the dialog with
    // 1.
    r.Pass(L"TempMode=Go?@T\nSilent=1", PASS_TEMP);
    EXPECT_TRUE(r.state.cancelled);
    EXPECT_EQ(r.state.temp_folder[0], 0);
    EXPECT_EQ(r.host.endResult, 1);

    // A silent switch on the command line suppresses the question.
    ScriptRun quiet;
    // With silent mode from the command line the question is not asked and the run goes on.
    quiet.state.silent_from_command_line = true;
    quiet.state.silent_mode = 2;
    quiet.Pass(L"TempMode=Go?@T", PASS_TEMP);
    EXPECT_TRUE(quiet.host.calls.empty());
    EXPECT_FALSE(quiet.state.cancelled);
}

TEST(ScriptPasses, ShortcutFieldsAndExpandedValues)
{
    ScriptRun r;
    // Shortcut fields lose surrounding blanks and their quotes, and an empty field stays empty.
    // The Setup line does nothing in the shortcut pass; in PASS_SETUP its %sfxname% is expanded
    // before the program runs.
    r.Pass(L"Shortcut=D, \"app\\tool.exe -x\", , Tool, My Tool\nSetup=%sfxname% /q", PASS_SHORTCUT);
    r.Pass(L"Setup=%sfxname% /q", PASS_SETUP);
    ASSERT_EQ(r.host.calls.size(), 2u);
    EXPECT_EQ(r.host.calls[0], L"shortcut|D|app\\tool.exe -x||Tool|My Tool|");
    EXPECT_EQ(r.host.calls[1], L"setup:C:\\m.exe /q");
}

TEST(ScriptPasses, BadInputNeverCrashes)
{
    // Unbalanced quotes and braces, an overlong line with a keyword split across the cut, and
    // a block that never closes.
    std::wstring script = L"Shortcut=\"unclosed,field\nText\n{\n" + std::wstring(9000, L'x') +
                          L"Title=cut\n\"\"\"\nLicense\n{{{\n";
    ScriptRun r;
    // Every pass runs over the same damaged script, and the text block stays within
    // TEXT_BLOCK_MAX_CHARS.
    r.AllPasses(script);
    EXPECT_LE(r.texts.dialog_text.size(), TEXT_BLOCK_MAX_CHARS);
    EXPECT_EQ(r.host.caption, L"");  // the Title sits inside the text block
}

TEST(ScriptPasses, SavedPathValueNames)
{
    EXPECT_EQ(SavedPathValueName(L"D:\\Apps\\Tool"), L"D%%Apps%Tool");
    EXPECT_EQ(SavedPathValueName(L"a/b"), L"a%b");
    // A 3000-unit path is cut to PATH_CAPACITY - 1 units.
    EXPECT_EQ(SavedPathValueName(std::wstring(3000, L'z').c_str()).size(), PATH_CAPACITY - 1);
}

}  // namespace
