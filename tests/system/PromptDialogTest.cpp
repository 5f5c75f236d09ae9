// The prompt dialogs run in this process from the module's own resources, driven from a second
// thread the way a user would: read what they show, type, press buttons, and keep screenshots.
#include <gtest/gtest.h>

#include <thread>

#include "resources/Resource.h"
#include "shell/ModuleShell.h"
#include "shell/ShellState.h"
#include "tests/system/ModuleDriver.h"
#include "ui/ModuleUi.h"

namespace {

// Gives each test a fresh shell state, the test executable's own handle as the module instance and
// `ui` as the current interface; the destructor clears both again, so a password or an advance
// answer set in one test does not carry into the next.
struct DialogScope {
    DialogScope()
    {
        ResetShellState();
        TheModuleHandles().instance = GetModuleHandleW(nullptr);
        SetCurrentInterface(&ui);
    }
    ~DialogScope()
    {
        SetCurrentInterface(nullptr);
        ResetShellState();
    }
    ModuleInterface ui;
};

// Runs `driver` on another thread against the dialog with this caption while `run` shows it.
template <typename Run, typename Driver>
auto WithDriver(const std::wstring& caption, Run run, Driver driver)
{
    // Written by the driver thread and read only after the join below, which orders the two
    // accesses.
    bool found = false;
    // The driver starts before run() so it is already polling when the modal dialog appears; if
    // WaitForDialog gives up after its default timeout, found stays false and the driver is never
    // called.
    std::thread thread([&] {
        HWND dialog = WaitForDialog(GetCurrentProcessId(), caption);
        found = dialog != nullptr;
        if (found) driver(dialog);
    });
    auto result = run();
    // Joined before `found` is read and before returning, because both lambdas capture this
    // frame's locals by reference.
    thread.join();
    EXPECT_TRUE(found) << "no dialog " << Utf8(caption);
    return result;
}

TEST(PromptDialogs, PasswordIsTypedConfirmedAndKeptForTheRun)
{
    DialogScope scope;
    wchar_t out[128] = {};
    bool ok = WithDriver(
        L"输入密码",
        [&] { return scope.ui.RequestPassword(PASSWORD_FOR_ENTRY, L"docs\\secret.txt", out, 128); },
        [](HWND d) {
            EXPECT_EQ(ItemText(d, IDC_PASSWORDENTER), L"输入加密文件的密码(&E):");
            EXPECT_EQ(ItemText(d, IDC_PASSWORDFILENAME), L"docs\\secret.txt");
            SetItemText(d, IDC_PASSWORDEDIT, L"s3cret");
            SaveScreenshot(d, L"password-dialog");
            PressButton(d, IDOK);
        });
    // Once OK is pressed the password is kept, so the second request below, for a different entry,
    // gets it back without a dialog and so needs no driver thread.
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::wstring(out), L"s3cret");
    // The next entry gets the same password without a dialog.
    wchar_t again[128] = {};
    EXPECT_TRUE(scope.ui.RequestPassword(PASSWORD_FOR_ENTRY, L"other", again, 128));
    EXPECT_EQ(std::wstring(again), L"s3cret");
    EXPECT_FALSE(TheShellState().cancelled);
}

TEST(PromptDialogs, EmptyPasswordIsUsedOnceAndCancelStopsTheRun)
{
    DialogScope scope;
    // Starts as "x" so that out[0] being 0 afterwards shows the dialog really wrote the empty
    // text.
    wchar_t out[128] = {L'x'};
    EXPECT_TRUE(WithDriver(
        L"输入密码", [&] { return scope.ui.RequestPassword(PASSWORD_FOR_ENTRY, L"a", out, 128); },
        [](HWND d) { PressButton(d, IDOK); }));
    EXPECT_EQ(out[0], 0);
    // An empty password is handed back for this entry but not kept as the run's password, which is
    // why the next request shows the dialog again.
    EXPECT_FALSE(TheShellState().global_password.IsSet());
    // So the next entry asks again; this time the user cancels.
    EXPECT_FALSE(WithDriver(
        L"输入密码", [&] { return scope.ui.RequestPassword(PASSWORD_FOR_ENTRY, L"b", out, 128); },
        [](HWND d) { PressButton(d, IDCANCEL); }));
    // Cancel makes RequestPassword return false and also marks the whole run as cancelled.
    EXPECT_TRUE(TheShellState().cancelled);
}

TEST(PromptDialogs, PresetPasswordAsksNothing)
{
    DialogScope scope;
    // A password set beforehand, as -p does, is returned at once, even for the archive request
    // with no file name.
    TheShellState().global_password.Set(L"given");
    wchar_t out[128] = {};
    EXPECT_TRUE(scope.ui.RequestPassword(PASSWORD_FOR_ARCHIVE, nullptr, out, 128));
    EXPECT_EQ(std::wstring(out), L"given");
}

TEST(PromptDialogs, ReplaceDialogShowsBothFilesAndGivesEachAnswer)
{
    DialogScope scope;
    ScratchFolder folder;
    std::wstring name = folder / L"existing.txt";
    // 10 bytes on disk, matching existingSize below.
    WriteBytes(name, std::vector<uint8_t>(10, 'x'));
    ReplaceQuestion question;
    question.name = name.c_str();
    question.existingFound = true;
    question.existingSize = 10;
    question.existingTime.nanoseconds = 13200000000000000000ull;  // 2019
    question.newSize = 1234567;
    question.newTime.nanoseconds = 13300000000000000000ull;
    struct {
        int button;
        ReplaceAnswer answer;
    } CASES[] = {
        {IDC_OWRYES, REPLACE_YES},       {IDC_OWRNO, REPLACE_NO},
        {IDC_OWRALL, REPLACE_ALL},       {IDC_OWRNOALL, REPLACE_NONE},
        {IDC_OWRRENAME, REPLACE_RENAME}, {IDC_OWRCANCEL, REPLACE_CANCEL},
        {IDCANCEL, REPLACE_CANCEL},
    };
    // Texts and the screenshot are checked only in the first of the seven rounds; every later
    // round just presses its button. Closing with IDCANCEL gives the same answer as the dialog's
    // own cancel button.
    bool first = true;
    for (auto& c : CASES) {
        ReplaceAnswer answer = WithDriver(
            L"确认文件替换", [&] { return scope.ui.AskReplace(question); },
            [&](HWND d) {
                if (first) {
                    EXPECT_EQ(ItemText(d, IDC_OWREXISTINGNAME), name);
                    // 1234567 written with any thousands separator, for example "1,234,567", still
                    // contains "234".
                    EXPECT_NE(ItemText(d, IDC_OWRNEWSIZE).find(L"234"), std::wstring::npos);
                    EXPECT_NE(ItemText(d, IDC_OWRNEWSIZE).find(L"字节"), std::wstring::npos);
                    EXPECT_NE(ItemText(d, IDC_OWREXISTINGSIZE).find(L"10 字节"), std::wstring::npos);
                    EXPECT_EQ(ItemText(d, IDC_OWREXISTINGTIME).find(L"修改时间 "), 0u);
                    EXPECT_EQ(ItemText(d, IDC_OWRALL), L"全部选是(&A)");
                    SaveScreenshot(d, L"replace-dialog");
                    first = false;
                }
                PressButton(d, c.button);
            });
        EXPECT_EQ(answer, c.answer) << c.button;
    }
}

TEST(PromptDialogs, AdvanceAnswersSkipTheReplaceDialog)
{
    DialogScope scope;
    ReplaceQuestion question;
    question.name = L"x";
    // With an advance answer set, AskReplace answers without a dialog: overwrite_all gives
    // REPLACE_YES, skip_all alone gives REPLACE_NO.
    TheShellState().overwrite_all = true;
    EXPECT_EQ(scope.ui.AskReplace(question), REPLACE_YES);
    TheShellState().overwrite_all = false;
    TheShellState().skip_all = true;
    EXPECT_EQ(scope.ui.AskReplace(question), REPLACE_NO);
}

TEST(PromptDialogs, RenameDialogEditsTheName)
{
    DialogScope scope;
    wchar_t name[PATH_CAPACITY] = L"report.txt";
    EXPECT_TRUE(WithDriver(
        L"重命名", [&] { return scope.ui.AskRename(name, PATH_CAPACITY); },
        [](HWND d) {
            EXPECT_EQ(ItemText(d, IDC_RENAMEOLDNAME), L"report.txt");
            EXPECT_EQ(ItemText(d, IDC_RENAMENEWNAME), L"report.txt");
            SetItemText(d, IDC_RENAMENEWNAME, L"report (2).txt");
            SaveScreenshot(d, L"rename-dialog");
            PressButton(d, IDOK);
        }));
    EXPECT_EQ(std::wstring(name), L"report (2).txt");
    // Cancel returns false and leaves the buffer as it was, even though the edit box was changed
    // first.
    EXPECT_FALSE(WithDriver(
        L"重命名", [&] { return scope.ui.AskRename(name, PATH_CAPACITY); },
        [](HWND d) {
            SetItemText(d, IDC_RENAMENEWNAME, L"ignored");
            PressButton(d, IDCANCEL);
        }));
    EXPECT_EQ(std::wstring(name), L"report (2).txt");
}

TEST(PromptDialogs, NextVolumeDialog)
{
    DialogScope scope;
    wchar_t name[PATH_CAPACITY] = L"C:\\data\\set.part2.zof";
    EXPECT_TRUE(WithDriver(
        L"需要下一压缩分卷", [&] { return scope.ui.AskNextVolume(name, PATH_CAPACITY); },
        [](HWND d) {
            EXPECT_EQ(ItemText(d, IDC_NEXTVOLNAME), L"C:\\data\\set.part2.zof");
            EXPECT_EQ(ItemText(d, IDC_NEXTVOLFIND), L"浏览(&B)...");
            SetItemText(d, IDC_NEXTVOLNAME, L"D:\\set.part2.zof");
            SaveScreenshot(d, L"next-volume-dialog");
            PressButton(d, IDOK);
        }));
    EXPECT_EQ(std::wstring(name), L"D:\\set.part2.zof");
    // Cancel makes AskNextVolume return false.
    EXPECT_FALSE(WithDriver(
        L"需要下一压缩分卷", [&] { return scope.ui.AskNextVolume(name, PATH_CAPACITY); },
        [](HWND d) { PressButton(d, IDCANCEL); }));
}

TEST(PromptDialogs, LicenseDialogShowsTheScriptText)
{
    DialogScope scope;
    // Runs the dialog twice: OK must give true, Cancel false; the screenshot is kept only from the
    // accepted round.
    for (bool accept : {true, false}) {
        std::wstring text = L"<p>第一段</p><p>Second &amp; last</p>";
        bool result = WithDriver(
            L"使用条款", [&] { return RunLicenseDialog(L"使用条款", text); },
            [&](HWND d) {
                // Each paragraph becomes its text followed by a blank line; "Second &amp; last"
                // comes out as "Second last", so the entity and one of its spaces are dropped.
                EXPECT_EQ(ItemText(d, IDC_LICENSETEXT), L"第一段\r\n\r\nSecond last\r\n\r\n");
                EXPECT_EQ(ItemText(d, IDOK), L"接受");
                if (accept) SaveScreenshot(d, L"license-dialog");
                PressButton(d, accept ? IDOK : IDCANCEL);
            });
        EXPECT_EQ(result, accept);
    }
}

TEST(PromptDialogs, FileSizeUsesTheLocaleSeparator)
{
    wchar_t separator[8] = {};
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, 8);
    wchar_t out[64];
    FormatFileSize(1234567, out, 64);
    // Built from the first character of the user's thousands separator, for example "1.234.567"
    // with ".".
    std::wstring expected = std::wstring(L"1") + separator[0] + L"234" + separator[0] + L"567";
    // A locale with no separator gives the digits alone.
    if (separator[0] == 0) expected = L"1234567";
    EXPECT_EQ(std::wstring(out), expected);
    FormatFileSize(0, out, 64);
    EXPECT_EQ(std::wstring(out), L"0");
    // With room for only 4 characters the result is cut to 3 plus the terminator.
    FormatFileSize(1234567, out, 4);
    EXPECT_EQ(std::wstring(out).size(), 3u);
}

}  // namespace
