// The module's start dialog in a real run, driven from outside the process: its texts before
// the start, the message catalog's overrides, Cancel, the TempMode question, the license, the
// overwrite and next-volume questions during extraction, and Pause/Continue.
#include <gtest/gtest.h>

#include <string>

#include "resources/Resource.h"
#include "tests/support/EngineFixtures.h"
#include "tests/system/ModuleDriver.h"

namespace {

const std::wstring START_CAPTION = L"Quillo 自解压文件";

// Copies each char of s as one byte with no terminator added, so UTF-8 text in a std::string
// reaches the installer's message block byte for byte.
std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Builds an archive holding a.txt ("alpha") and b.txt ("bravo"); the tests check extraction by
// reading these contents back.
std::vector<uint8_t> ArchiveWith(const std::wstring& script)
{
    ArchiveBuilder builder;
    // An empty script adds no comment at all, so the module falls back to its default wording,
    // which the first test relies on.
    if (!script.empty()) builder.Comment(script);
    builder.File(L"a.txt", Text("alpha"));
    builder.File(L"b.txt", Text("bravo"));
    return builder.Finish();
}

// One installer per test case, each in its own scratch folder. The member order matters: path and
// dest are built from scratch, and members initialise in declaration order, so scratch must stay
// declared first.
struct GuiInstaller {
    ScratchFolder scratch;
    std::wstring path = scratch / L"gui-setup.exe";
    std::wstring dest = scratch / L"out";
    GuiInstaller(const std::vector<uint8_t>& archive, const std::vector<uint8_t>& messages = {})
    {
        // The message block, when given, is joined to the module along with the archive; an empty
        // vector leaves the built-in texts in force.
        WriteInstaller(path, archive, messages);
    }
    // The quotes enclose both the -d switch and the path, so a scratch path with spaces still
    // reaches the module as one argument.
    std::wstring DestArgument() const { return L"\"-d" + dest + L"\""; }
};

TEST(StartDialog, DefaultWordingWithoutSetupAndCancelGives255)
{
    GuiInstaller installer(ArchiveWith(L""));
    ModuleRun run(installer.path, installer.DestArgument(), installer.scratch.Path());
    HWND dialog = WaitForDialog(run.ProcessId(), START_CAPTION);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ItemText(dialog, IDOK), L"解压");
    EXPECT_EQ(ItemText(dialog, IDC_PROGRESSBARTITLE), L"解压进度");
    EXPECT_EQ(ItemText(dialog, IDC_DESTEDITTITLE), L"目标文件夹(&D)");
    // The destination passed with -d is what the edit box shows before the start.
    EXPECT_EQ(ItemText(dialog, IDC_DESTEDIT), installer.dest);
    // The default explanation begins with the extract wording (the plain-text form).
    std::wstring text = ItemText(dialog, IDC_TEXTVIEW);
    // find returning 0 means the view's text starts with this wording; anything after it is not
    // checked.
    EXPECT_EQ(text.find(L" 按下 解压 按钮开始解压。"), 0u) << Utf8(text);
    EXPECT_TRUE(SaveScreenshot(dialog, L"start-dialog-extract"));
    PressButton(dialog, IDCANCEL);
    // Cancel ends the run with 255, and no file may have been extracted.
    EXPECT_EQ(run.Wait(), 255) << run.Report();
    EXPECT_FALSE(Exists(installer.dest + L"\\a.txt"));
}

TEST(StartDialog, ScriptTextTitleAndInstallWording)
{
    GuiInstaller installer(
        ArchiveWith(L"Title=测试安装\r\nSetup=<>\r\nText\r\n{\r\nWelcome to the test.\r\n}\r\n"));
    ModuleRun run(installer.path, installer.DestArgument(), installer.scratch.Path());
    HWND dialog = WaitForDialog(run.ProcessId(), L"测试安装");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ItemText(dialog, IDOK), L"安装");
    EXPECT_EQ(ItemText(dialog, IDC_PROGRESSBARTITLE), L"安装进度");
    // The script's Text block, without its braces, is shown verbatim, keeping the trailing CRLF.
    EXPECT_EQ(ItemText(dialog, IDC_TEXTVIEW), L"Welcome to the test.\r\n");
    EXPECT_TRUE(SaveScreenshot(dialog, L"start-dialog-install"));
    PressButton(dialog, IDOK);
    EXPECT_EQ(run.Wait(), 0) << run.Report();
    EXPECT_EQ(ReadText(installer.dest + L"\\b.txt"), "bravo");
    // The log replaced the text: its first line names the destination.
    EXPECT_NE(run.Report().find("log: 正解压文件到 "), std::string::npos) << run.Report();
}

TEST(StartDialog, MessageBlockReplacesCaptionStringsAndSize)
{
    std::string block =
        "***messages***\r\n"
        ":DIALOG STARTDLG\r\n"
        "CAPTION Zof Test Setup\r\n"
        "IDC_CHANGEDIR \"Browse...\"\r\n"
        "SIZE 120*100\r\n"
        ":STRINGS\r\n"
        "IDS_EXTRACTBUTTON Unpack\r\n";
    std::string rtlBlock = ":DIRECTION RTL\r\n:DIALOG STARTDLG\r\nCAPTION RTL Setup\r\n";
    GuiInstaller plain(ArchiveWith(L""));
    GuiInstaller translated(ArchiveWith(L""), Text(block));
    // Window widths of the plain and translated dialogs, compared after the loop.
    int widths[2] = {0, 0};
    // Pass 0 runs the plain installer and pass 1 the translated one. Each run is cancelled before
    // the next starts, so only one dialog with the awaited caption exists at a time. An ASSERT
    // failure ends the whole test, not just the pass.
    for (int i = 0; i < 2; ++i) {
        GuiInstaller& installer = i == 0 ? plain : translated;
        ModuleRun run(installer.path, installer.DestArgument(), installer.scratch.Path());
        HWND dialog = WaitForDialog(run.ProcessId(), i == 0 ? START_CAPTION : L"Zof Test Setup");
        ASSERT_NE(dialog, nullptr) << i;
        RECT r;
        GetWindowRect(dialog, &r);
        widths[i] = r.right - r.left;
        if (i == 1) {
            EXPECT_EQ(ItemText(dialog, IDC_CHANGEDIR), L"Browse...");
            EXPECT_EQ(ItemText(dialog, IDOK), L"Unpack");
            EXPECT_TRUE(SaveScreenshot(dialog, L"start-dialog-message-block"));
        }
        PressButton(dialog, IDCANCEL);
        EXPECT_EQ(run.Wait(), 255);
    }
    // A block that asks for right-to-left layout mirrors the dialogs.
    GuiInstaller rtl(ArchiveWith(L""), Text(rtlBlock));
    ModuleRun rtlRun(rtl.path, rtl.DestArgument(), rtl.scratch.Path());
    HWND mirrored = WaitForDialog(rtlRun.ProcessId(), L"RTL Setup");
    ASSERT_NE(mirrored, nullptr);
    // WS_EX_LAYOUTRTL in the extended style is how a mirrored layout shows up on the window.
    EXPECT_NE(GetWindowLongW(mirrored, GWL_EXSTYLE) & WS_EX_LAYOUTRTL, 0);
    EXPECT_TRUE(SaveScreenshot(mirrored, L"start-dialog-rtl"));
    PressButton(mirrored, IDCANCEL);
    EXPECT_EQ(rtlRun.Wait(), 255);
    // The client area is a fifth wider; the frame keeps its size.
    EXPECT_GT(widths[1], widths[0] + widths[0] / 8) << widths[0] << " " << widths[1];
    EXPECT_LT(widths[1], widths[0] + widths[0] / 4) << widths[0] << " " << widths[1];
}

TEST(StartDialog, DecliningTheTempModeQuestionCancels)
{
    // The text after "@" becomes the question box's caption, which is how the test finds the box.
    GuiInstaller installer(ArchiveWith(L"TempMode=Unpack to a temporary folder?@Zof Question\r\n"));
    // No -d argument here, so nothing but the TempMode question stands before the choice.
    ModuleRun run(installer.path, L"", installer.scratch.Path());
    HWND box = WaitForDialog(run.ProcessId(), L"Zof Question");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(SaveScreenshot(box, L"tempmode-question"));
    PressButton(box, IDNO);
    EXPECT_EQ(run.Wait(), 255) << run.Report();
    // After the refusal, the report shows an empty temp folder.
    EXPECT_NE(run.Report().find("temp folder: \"\""), std::string::npos) << run.Report();
}

TEST(StartDialog, LicenseMustBeAccepted)
{
    // Two full runs, each with a fresh installer and scratch folder: accepting leads to the start
    // dialog and exit 0, while declining ends the run with 255 before any start dialog.
    for (bool accept : {true, false}) {
        GuiInstaller installer(ArchiveWith(L"License=许可协议\r\n{\r\nTerms of use.\r\n}\r\n"));
        ModuleRun run(installer.path, installer.DestArgument(), installer.scratch.Path());
        HWND license = WaitForDialog(run.ProcessId(), L"许可协议");
        ASSERT_NE(license, nullptr);
        EXPECT_EQ(ItemText(license, IDC_LICENSETEXT), L"Terms of use.\r\n");
        PressButton(license, accept ? IDOK : IDCANCEL);
        if (accept) {
            HWND dialog = WaitForDialog(run.ProcessId(), START_CAPTION);
            ASSERT_NE(dialog, nullptr);
            PressButton(dialog, IDOK);
            EXPECT_EQ(run.Wait(), 0) << run.Report();
        } else {
            EXPECT_EQ(run.Wait(), 255) << run.Report();
        }
    }
}

TEST(StartDialog, OverwriteQuestionDuringExtraction)
{
    GuiInstaller installer(ArchiveWith(L""));
    CreateDirectoryW(installer.dest.c_str(), nullptr);
    WriteBytes(installer.dest + L"\\a.txt", Text("old a"));
    WriteBytes(installer.dest + L"\\b.txt", Text("old b"));
    // With -s2, no press of the start button comes before the question, so the existing a.txt
    // stops extraction with the replace question.
    ModuleRun run(installer.path, L"-s2 " + installer.DestArgument(), installer.scratch.Path());
    HWND question = WaitForDialog(run.ProcessId(), L"确认文件替换");
    ASSERT_NE(question, nullptr) << run.Report();
    EXPECT_NE(ItemText(question, IDC_OWREXISTINGNAME).find(L"a.txt"), std::wstring::npos);
    EXPECT_TRUE(SaveScreenshot(question, L"replace-during-extraction"));
    PressButton(question, IDC_OWRALL);  // "all": b.txt is replaced without a second question
    EXPECT_EQ(run.Wait(), 0) << run.Report();
    EXPECT_EQ(ReadText(installer.dest + L"\\a.txt"), "alpha");
    EXPECT_EQ(ReadText(installer.dest + L"\\b.txt"), "bravo");
}

// The installer is the first of two volumes, and the second was renamed: the run asks for it
// with the name it expected, the answer names the renamed file, and extraction completes.
TEST(StartDialog, MissingVolumeIsAskedForAndAnswered)
{
    ScratchFolder scratch;
    ArchiveWriterOptions options;
    options.volumeSize = 5000;
    MemoryVolumeSink sink;
    ArchiveWriter writer(sink);
    ASSERT_TRUE(writer.Begin(options));
    const std::vector<uint8_t> big = RandomBytes(7000, 5);
    WriterEntry entry;
    entry.name = L"big.bin";
    ASSERT_TRUE(writer.AddFile(entry, big.data(), big.size()));
    entry.name = L"after.txt";
    ASSERT_TRUE(writer.AddFile(entry, reinterpret_cast<const uint8_t*>("after"), 5));
    ASSERT_TRUE(writer.Finish());
    ASSERT_EQ(sink.volumes.size(), 2u);
    std::wstring first = scratch / L"setup.part1.exe";
    WriteInstaller(first, sink.volumes[0]);
    std::wstring renamed = scratch / L"second-disk.bin";
    ASSERT_TRUE(WriteBytes(renamed, sink.volumes[1]));
    std::wstring dest = scratch / L"out";
    ModuleRun run(first, L"-s2 \"-d" + dest + L"\"", scratch.Path());
    HWND ask = WaitForDialog(run.ProcessId(), L"需要下一压缩分卷");
    ASSERT_NE(ask, nullptr) << run.Report();
    // The module proposes the part2 name, with its own extension, in the first volume's folder.
    // The file written under the renamed name is not found there, so the question appears.
    EXPECT_EQ(ItemText(ask, IDC_NEXTVOLNAME), scratch / L"setup.part2.zof");
    EXPECT_TRUE(SaveScreenshot(ask, L"next-volume-during-extraction"));
    // Overwriting the proposed name with the renamed path is the answer the module then opens.
    SetItemText(ask, IDC_NEXTVOLNAME, renamed);
    PressButton(ask, IDOK);
    EXPECT_EQ(run.Wait(), 0) << run.Report();
    EXPECT_EQ(FileBytes(dest + L"\\big.bin"), big);
    EXPECT_EQ(ReadText(dest + L"\\after.txt"), "after");
}

TEST(StartDialog, PauseAndContinueDuringExtraction)
{
    // Enough data that extraction is still running when the click arrives.
    ArchiveBuilder builder;
    // Two 48 MiB random files (96 MiB in all) make extraction last long enough for the clicks
    // below.
    builder.File(L"big1.bin", RandomBytes(48u << 20, 1));
    builder.File(L"big2.bin", RandomBytes(48u << 20, 2));
    GuiInstaller installer(builder.Finish());
    ModuleRun run(installer.path, L"-s2 " + installer.DestArgument(), installer.scratch.Path());
    HWND dialog = WaitForDialog(run.ProcessId(), START_CAPTION);
    ASSERT_NE(dialog, nullptr) << run.Report();
    // Pause once the first file is being written, so the label names it.
    ASSERT_TRUE(WaitUntil([&] {
        return ItemText(dialog, IDOK) == L"暂停" &&
               ItemText(dialog, IDC_DESTEDITTITLE).find(L"正在解压 ") == 0;
    }));
    PressButton(dialog, IDOK);
    // 10000 is the wait limit for the button to switch to the continue wording.
    bool paused = WaitUntil([&] { return ItemText(dialog, IDOK) == L"继续"; }, 10000);
    // Extraction finishing before the click is a race, not a fault, so that case skips the test
    // instead of failing it.
    if (!paused && !run.Running())
        GTEST_SKIP() << "extraction ended before the pause arrived";
    ASSERT_TRUE(paused);
    std::wstring label = ItemText(dialog, IDC_DESTEDITTITLE);
    EXPECT_EQ(label.find(L"正在解压 "), 0u) << Utf8(label);
    EXPECT_TRUE(SaveScreenshot(dialog, L"start-dialog-paused"));
    // Half a second with the process still alive shows the pause holds.
    Sleep(500);
    EXPECT_TRUE(run.Running());  // still paused
    PressButton(dialog, IDOK);
    // A longer wait limit covers the remaining extraction of the 96 MiB.
    EXPECT_EQ(run.Wait(120000), 0) << run.Report();
    EXPECT_EQ(FileBytes(installer.dest + L"\\big2.bin").size(), 48u << 20);
}

TEST(StartDialog, MalformedHtmlIsShownAsReadablePlainText)
{
    // Without a browser control the text view shows the plain-text form. The script's text has
    // a tag that never closes and an entity without its ";"; the message block's first default
    // line ends in a style sheet that is never closed, which hides the rest of the default text.
    GuiInstaller scripted(
        ArchiveWith(L"Text=<p>Welcome to <b>Zof</p><p>Fish &amp chips & more</p><i\r\n"));
    GuiInstaller blocked(ArchiveWith(L""),
                         Text(":STRINGS\r\nIDS_TITLE1A Read this</b> first<style>\r\n"));
    // Each case pairs an installer with the exact text its view must show and a screenshot name.
    struct {
        GuiInstaller* installer;
        const wchar_t* shown;
        const wchar_t* screenshot;
    } CASES[] = {
        {&scripted, L"Welcome to Zof\r\n\r\nFish &amp chips & more\r\n\r\n",
         L"start-dialog-malformed-script-text"},
        {&blocked, L" Read this first", L"start-dialog-malformed-message-block"},
    };
    for (auto& c : CASES) {
        ModuleRun run(c.installer->path, c.installer->DestArgument(), c.installer->scratch.Path());
        HWND dialog = WaitForDialog(run.ProcessId(), START_CAPTION);
        // &c - CASES gives the failing case's index, 0 or 1.
        ASSERT_NE(dialog, nullptr) << &c - CASES;
        EXPECT_EQ(ItemText(dialog, IDC_TEXTVIEW), c.shown) << Utf8(ItemText(dialog, IDC_TEXTVIEW));
        EXPECT_TRUE(SaveScreenshot(dialog, c.screenshot));
        PressButton(dialog, IDCANCEL);
        EXPECT_EQ(run.Wait(), 255) << run.Report();
    }
}

}  // namespace
