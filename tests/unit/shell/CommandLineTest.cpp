/*
 * Tests the command-line layer: splitting a line into tokens, reading switches into the shell
 * state, publishing the line as the sfxcmd and sfxpar environment values, formatting a start time
 * and choosing the exit code. Switch parsing writes to the single state returned by TheShellState,
 * so each case resets it first and the test resets it again at the end. The environment cases go
 * through a recording callback, then one run uses the real process environment.
 */
#include "shell/CommandLine.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/Environment.h"

TEST(CommandLine, Tokens)
{
    wchar_t token[16];
    // Tokens split on unquoted blanks with quotes removed, and a doubled quote inside a token
    // yields one literal quote, so -p""x becomes -p"x; each call returns where the next search
    // starts.
    const wchar_t* p = NextCommandToken(L"  prog.exe  \"-dC:\\My Dir\" -p\"\"x", token, 16);
    EXPECT_STREQ(token, L"prog.exe");
    p = NextCommandToken(p, token, 16);
    EXPECT_STREQ(token, L"-dC:\\My Dir");
    p = NextCommandToken(p, token, 16);
    EXPECT_STREQ(token, L"-p\"x");
    // Only blanks are left, so no token is found and the call returns null.
    EXPECT_EQ(NextCommandToken(p, token, 16), nullptr);
}

TEST(CommandLine, Switches)
{
    struct Case {
        const char* name;
        const wchar_t* line;
        int32_t silent;
        bool silentFromCommandLine;
        bool elevated;
        const wchar_t* destination;
        const wchar_t* parameters;
        const wchar_t* password;
    };
    // The first token is taken as the program name and skipped. -s reads only a following digit 1
    // or 2 and ignores anything after it, -el must be the whole token in either case, later
    // switches overwrite earlier ones, and an empty -p clears the password.
    const Case CASES[] = {
        {"-s", L"x.exe -s", 1, true, false, L"", L"", L""},
        {"-S1", L"x.exe -S1", 1, true, false, L"", L"", L""},
        {"-s1x counts as -s1", L"x.exe -s1x", 1, true, false, L"", L"", L""},
        {"/s2", L"x.exe /s2", 2, true, false, L"", L"", L""},
        {"-s3 ignored", L"x.exe -s3", 0, false, false, L"", L"", L""},
        {"-sx ignored", L"x.exe -sx", 0, false, false, L"", L"", L""},
        {"-el", L"x.exe -el", 0, false, true, L"", L"", L""},
        {"-EL", L"x.exe -EL", 0, false, true, L"", L"", L""},
        {"-ELX is not -el", L"x.exe -ELX", 0, false, false, L"", L"", L""},
        {"-d with no value", L"x.exe -d", 0, false, false, L"", L"", L""},
        {"-d quoted whole token", L"x.exe \"-dC:\\Program Files\\App\"", 0, false, false, L"C:\\Program Files\\App", L"", L""},
        {"-d quoted value", L"x.exe -d\"C:\\a b\"", 0, false, false, L"C:\\a b", L"", L""},
        {"-sp parameters", L"x.exe \"-sp/quiet /norestart\"", 0, false, false, L"", L"/quiet /norestart", L""},
        {"-p password", L"x.exe -psecret", 0, false, false, L"", L"", L"secret"},
        {"empty -p clears", L"x.exe -psecret -p", 0, false, false, L"", L"", L""},
        {"later switches win", L"x.exe -s2 -s1 -da -db", 1, true, false, L"b", L"", L""},
        {"first token is the program", L"-s", 0, false, false, L"", L"", L""},
        {"non-switch tokens ignored", L"x.exe file -s", 1, true, false, L"", L"", L""},
        {"unknown letters ignored", L"x.exe -q -z", 0, false, false, L"", L"", L""},
    };
    for (const Case& c : CASES) {
        ResetShellState();
        ShellState& s = TheShellState();
        ParseCommandLine(c.line, s);
        EXPECT_EQ(s.silent_mode, c.silent) << c.name;
        EXPECT_EQ(s.silent_from_command_line, c.silentFromCommandLine) << c.name;
        EXPECT_EQ(s.is_elevated_copy, c.elevated) << c.name;
        EXPECT_EQ(std::wstring(s.preset_destination), c.destination) << c.name;
        EXPECT_EQ(std::wstring(s.setup_parameters), c.parameters) << c.name;
        // Get copies the password into a buffer of PASSWORD_CHARS units, and IsSet must agree with
        // whether that text is empty.
        wchar_t revealed[PASSWORD_CHARS];
        s.global_password.Get(revealed);
        EXPECT_EQ(std::wstring(revealed), c.password) << c.name;
        EXPECT_EQ(s.global_password.IsSet(), c.password[0] != 0) << c.name;
    }
    // Clearing the preset password acts on the shared state that TheShellState returns.
    ClearPresetPassword();
    EXPECT_FALSE(TheShellState().global_password.IsSet());
    // Reset so later tests do not inherit the last case's state.
    ResetShellState();
}

namespace {

std::map<std::wstring, std::wstring> recorded;

// Records each name with its value, a null value as "(removed)", in place of the process
// environment, and reports success.
bool Record(const wchar_t* name, const wchar_t* value)
{
    recorded[name] = value != nullptr ? value : L"(removed)";
    return true;
}

}  // namespace

TEST(CommandLine, EnvironmentVariables)
{
    struct Case {
        const wchar_t* line;
        const wchar_t* sfxcmd;
        const wchar_t* sfxpar;  // null: not set
    };
    // sfxcmd is the line as given less any -p token. sfxpar is the text after the program token
    // with the blanks between them skipped: empty when nothing follows, and never set for an empty
    // or blank line. -p tokens, quoted or not, are dropped with the blank before them.
    const Case CASES[] = {
        {L"", L"", nullptr},
        {L"   ", L"   ", nullptr},
        {L"\"C:\\x y\\a.exe\"   -s2 -d\"C:\\t\"", L"\"C:\\x y\\a.exe\"   -s2 -d\"C:\\t\"", L"-s2 -d\"C:\\t\""},
        {L"a.exe", L"a.exe", L""},
        {L"a.exe \t ", L"a.exe \t ", L""},
        // The password switch never reaches started programs, quoted or not.
        {L"a.exe -s2 -psecret \"-Pmy pass\" -dX", L"a.exe -s2 -dX", L"-s2 -dX"},
        // The setup program's own switches that begin with p do.
        {L"a.exe /passive -psecret /PROMPT", L"a.exe /passive /PROMPT", L"/passive /PROMPT"},
        {L"a.exe -psecret", L"a.exe", L""},
    };
    for (const Case& c : CASES) {
        recorded.clear();
        SetCommandEnvironment(c.line, Record);
        EXPECT_EQ(recorded[L"sfxcmd"], c.sfxcmd) << "line [" << c.line << "]";
        // A null expectation means the callback was never called for sfxpar; count is used because
        // operator[] would insert the key.
        if (c.sfxpar == nullptr) {
            EXPECT_EQ(recorded.count(L"sfxpar"), 0u) << "line [" << c.line << "]";
        } else {
            EXPECT_EQ(recorded[L"sfxpar"], c.sfxpar) << "line [" << c.line << "]";
        }
    }
    // Through the process environment: an empty command line leaves sfxpar unset.
    SetEnvironmentText(L"sfxpar", nullptr);
    SetCommandEnvironment(L"");
    wchar_t value[64];
    ASSERT_TRUE(GetEnvironmentText(L"sfxcmd", value, 64));
    EXPECT_STREQ(value, L"");
    EXPECT_FALSE(GetEnvironmentText(L"sfxpar", value, 64));
    SetCommandEnvironment(L"m.exe -s");
    ASSERT_TRUE(GetEnvironmentText(L"sfxpar", value, 64));
    EXPECT_STREQ(value, L"-s");

    wchar_t time[50];
    // Month to second are padded to two digits and the milliseconds to three, 45 becoming 045.
    FormatStartTime(2026, 12, 6, 7, 8, 9, 45, time, 50);
    EXPECT_STREQ(time, L"2026-12-06-07-08-09-045");
}

TEST(CommandLine, ExitCodeWithSetupCode)
{
    struct Case {
        const char* name;
        bool mode;
        int32_t offset;
        bool known;
        int32_t setupMax;
        int32_t errorCode;
        int32_t expected;
    };
    // Traced from the rows: without SetupCode the error code passes through. With a known setup
    // exit code the setup maximum 3 plus offset 1000 gives 1003, and offset 0 gives 3. With the
    // setup code unknown, offset -5 turns error 2 into 7, while offset 1000 leaves it at 2.
    const Case CASES[] = {
        {"no SetupCode", false, 1000, true, 3, 1, 1},
        {"SetupCode without value", true, 1000, true, 3, 0, 1003},
        {"SetupCode 0", true, 0, true, 3, 2, 3},
        {"SetupCode -5, code known", true, -5, true, 3, 2, 3},
        {"SetupCode -5, code unknown", true, -5, false, 0, 2, 7},
        {"SetupCode 1000, code unknown", true, 1000, false, 0, 2, 2},
        {"cancelled run", false, 1000, false, 0, 255, 255},
    };
    for (const Case& c : CASES) {
        // Each case builds its own ShellState, so the shared one is not touched.
        ShellState s{};
        s.setup_code_mode = c.mode;
        s.setup_code_offset = c.offset;
        s.setup_exit_known = c.known;
        s.setup_exit_max = c.setupMax;
        EXPECT_EQ(ComputeExitCode(c.errorCode, s), c.expected) << c.name;
    }
}
