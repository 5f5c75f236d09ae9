// Text rules of setup commands, shortcuts and Delete.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "shell/portable/SetupCommand.h"

namespace {

TEST(SetupCommand, SplitProgramCommandCases)
{
    // A quoted program keeps everything after its closing quote, leading space included, as
    // parameters, and counts as having parameters even with none. An unquoted one splits at the
    // first blank or '/'. A trailing blank alone sets has_parameters, and an unclosed quote takes
    // the rest as the program.
    struct {
        const wchar_t* text;
        const wchar_t* program;
        const wchar_t* parameters;
        bool hasParameters;
    } CASES[] = {
        {L"\"C:\\My App\\setup.exe\" /S", L"C:\\My App\\setup.exe", L" /S", true},
        {L"setup.exe /S /D=x", L"setup.exe", L"/S /D=x", true},
        {L"setup.exe/S", L"setup.exe", L"/S", true},
        {L"setup.exe", L"setup.exe", L"", false},
        {L"\"C:\\a b\\x.exe\"", L"C:\\a b\\x.exe", L"", true},
        {L"\"unclosed path", L"unclosed path", L"", false},
        {L"readme.txt ", L"readme.txt", L"", true},
    };
    for (auto& c : CASES) {
        ProgramCommand p = SplitProgramCommand(c.text);
        EXPECT_EQ(p.program, c.program) << &c - CASES;
        EXPECT_EQ(p.parameters, c.parameters) << &c - CASES;
        EXPECT_EQ(p.has_parameters, c.hasParameters) << &c - CASES;
    }
}

TEST(SetupCommand, Extensions)
{
    // The extension is looked for only after the last '\\' or '/', so the dot in "dir.v2" does not
    // count. The case is kept as written.
    EXPECT_EQ(ProgramExtension(L"dir.v2\\setup"), L"");
    EXPECT_EQ(ProgramExtension(L"C:\\x\\drv.INF"), L".INF");
    EXPECT_TRUE(EqualsIgnoreCaseAscii(ProgramExtension(L"a/b.Inf"), L".inf"));
    EXPECT_EQ(ProgramExtension(L"readme"), L"");
}

TEST(SetupCommand, ShortcutTargetAndArguments)
{
    std::set<std::wstring> files = {L"app\\tool.exe", L"app", L"my tool.exe"};
    // exists answers from the set, so only these three paths count as present.
    auto exists = [&](const std::wstring& p) { return files.count(p) != 0; };
    // The target is a prefix that exists confirms, so spaces in names are allowed. Blanks before
    // the arguments are dropped and inner ones kept. If nothing is confirmed, the whole field
    // becomes the target with no arguments.
    struct {
        const wchar_t* field;
        const wchar_t* target;
        const wchar_t* arguments;
    } CASES[] = {
        {L"app\\tool.exe -x", L"app\\tool.exe", L"-x"},
        {L"app\\tool.exe   -x  y", L"app\\tool.exe", L"-x  y"},
        {L"app\\tool.exe/q", L"app\\tool.exe", L"/q"},
        {L"my tool.exe", L"my tool.exe", L""},
        {L"my tool.exe -a", L"my tool.exe", L"-a"},
        {L"\"C:\\x y\\z.exe\" -k", L"C:\\x y\\z.exe", L" -k"},
        {L"missing.exe -x", L"missing.exe -x", L""},
    };
    for (auto& c : CASES) {
        ShortcutTarget t = SplitShortcutTarget(c.field, exists);
        EXPECT_EQ(t.target, c.target) << &c - CASES;
        EXPECT_EQ(t.arguments, c.arguments) << &c - CASES;
    }
}

TEST(SetupCommand, ShortcutNamesAndLocations)
{
    // ".lnk" is added unless the name already ends in it in any case. An empty name falls back to
    // the target's file name, and folder parts, ".." included, are stripped.
    EXPECT_EQ(ShortcutLinkName(L"My Tool", L"app\\tool.exe -x"), L"My Tool.lnk");
    EXPECT_EQ(ShortcutLinkName(L"", L"app\\tool.exe"), L"tool.exe.lnk");
    EXPECT_EQ(ShortcutLinkName(L"x\\Name.LNK", L""), L"Name.LNK");
    EXPECT_EQ(ShortcutLinkName(L"..\\..\\evil", L""), L"evil.lnk");
    // The letter is matched in either case, and an empty one gives the desktop.
    EXPECT_EQ(ShortcutLocationOf(L"p"), LOCATION_PROGRAMS);
    EXPECT_EQ(ShortcutLocationOf(L"T"), LOCATION_STARTUP);
    EXPECT_EQ(ShortcutLocationOf(L"D"), LOCATION_DESKTOP);
    EXPECT_EQ(ShortcutLocationOf(L""), LOCATION_DESKTOP);
}

TEST(SetupCommand, RootsAndFolderDeletion)
{
    // "C:\\" gives 3. A UNC root needs the separator after the share: "\\\\srv\\share\\" gives 12,
    // and without it the result is 0.
    EXPECT_EQ(PathRootLength(L"C:\\dir"), 3u);
    EXPECT_EQ(PathRootLength(L"\\\\srv\\share\\dir"), 12u);
    EXPECT_EQ(PathRootLength(L"\\\\srv\\share"), 0u);
    EXPECT_EQ(PathRootLength(L"dir"), 0u);

    // A wildcard directly under a drive or share root is refused, while a named folder there, or
    // "*.*" in a deeper folder, is allowed.
    EXPECT_FALSE(FolderDeletionAllowed(L"C:\\", L"C:\\\\*.*"));
    EXPECT_TRUE(FolderDeletionAllowed(L"C:\\", L"C:\\\\old"));
    EXPECT_FALSE(FolderDeletionAllowed(L"\\\\srv\\share\\", L"\\\\srv\\share\\\\a?"));
    EXPECT_TRUE(FolderDeletionAllowed(L"C:\\Apps", L"C:\\Apps\\*.*"));
    // The long-path prefix's own "?" is not a wildcard.
    EXPECT_TRUE(FolderDeletionAllowed(L"C:\\", L"\\\\?\\C:\\old"));
}

TEST(SetupCommand, OnlyOwnTempFoldersAreDeleted)
{
    // Only the last path component is checked, in either case, and a trailing backslash is
    // ignored. The same name in a parent folder does not count.
    EXPECT_TRUE(IsOwnTempFolder(L"C:\\Temp\\ZofSFX12"));
    EXPECT_TRUE(IsOwnTempFolder(L"C:\\Temp\\zofsfx0\\"));
    EXPECT_FALSE(IsOwnTempFolder(L"C:\\Temp"));
    EXPECT_FALSE(IsOwnTempFolder(L"C:\\ZofSFX1\\Other"));
    EXPECT_FALSE(IsOwnTempFolder(L""));
}

}  // namespace
