// The module run as a real process: silent extraction into a folder, exit codes, the setup
// program with its variables and exit code, and the script commands that act on the system.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <cstdio>
#include <string>

#include "encode/ArchiveWriter15.h"
#include "resources/Resource.h"
#include "tests/support/EngineFixtures.h"
#include "tests/system/ModuleDriver.h"

namespace {

std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// An archive with two files, a folder and the script as its comment.
std::vector<uint8_t> SampleArchive(const std::wstring& script, bool withProbe = false)
{
    ArchiveBuilder builder;
    if (!script.empty()) builder.Comment(script);
    builder.File(L"a.txt", Text("alpha"));
    builder.Folder(L"sub");
    builder.File(L"sub\\b.txt", Text("bravo"));
    if (withProbe) builder.File(L"setup.exe", FileBytes(ProbePath()));
    return builder.Finish();
}

struct Installer {
    ScratchFolder scratch;
    std::wstring path = scratch / L"setup-test.exe";
    std::wstring dest = scratch / L"out";
    Installer(const std::vector<uint8_t>& archive, const std::vector<uint8_t>& messages = {})
    {
        WriteInstaller(path, archive, messages);
    }
};

// The probe's report lines for one key, in order.
std::vector<std::string> ProbeValues(const std::string& probe, const std::string& key)
{
    std::vector<std::string> values;
    size_t at = 0;
    while ((at = probe.find(key + "=", at)) != std::string::npos) {
        if (at == 0 || probe[at - 1] == '\n') {
            size_t end = probe.find("\r\n", at);
            values.push_back(probe.substr(at + key.size() + 1, end - at - key.size() - 1));
        }
        at += key.size();
    }
    return values;
}

TEST(SilentRun, ExtractsIntoTheGivenFolder)
{
    for (const wchar_t* mode : {L"-s1", L"-s2", L"/S"}) {
        Installer installer(SampleArchive(L""));
        ModuleRun run(installer.path, std::wstring(mode) + L" \"-d" + installer.dest + L"\"",
                      installer.scratch.Path());
        EXPECT_EQ(run.Wait(), 0) << Utf8(mode) << "\n" << run.Report();
        EXPECT_EQ(ReadText(installer.dest + L"\\a.txt"), "alpha") << Utf8(mode);
        EXPECT_EQ(ReadText(installer.dest + L"\\sub\\b.txt"), "bravo") << Utf8(mode);
    }
}

// The installer is the first volume of a set (setup.part1.exe, setup.part2.zof, ...): the file
// split across the volumes is followed into each of them.
TEST(SilentRun, VolumeSetWithTheInstallerAsFirstVolume)
{
    ScratchFolder scratch;
    ArchiveWriterOptions options;
    options.volumeSize = 3000;
    MemoryVolumeSink sink;
    ArchiveWriter writer(sink);
    ASSERT_TRUE(writer.Begin(options));
    const std::vector<uint8_t> big = RandomBytes(7000, 3);
    WriterEntry entry;
    entry.name = L"big.bin";
    ASSERT_TRUE(writer.AddFile(entry, big.data(), big.size()));
    entry.name = L"after.txt";
    ASSERT_TRUE(writer.AddFile(entry, reinterpret_cast<const uint8_t*>("after"), 5));
    ASSERT_TRUE(writer.Finish());
    ASSERT_GE(sink.volumes.size(), 3u);
    std::wstring first = scratch / L"setup.part1.exe";
    WriteInstaller(first, sink.volumes[0]);
    for (size_t i = 1; i < sink.volumes.size(); i++)
        ASSERT_TRUE(WriteFileBytes(scratch / (L"setup.part" + std::to_wstring(i + 1) + L".zof"),
                                   sink.volumes[i]));
    std::wstring dest = scratch / L"out";
    ModuleRun run(first, L"-s2 \"-d" + dest + L"\"", scratch.Path());
    EXPECT_EQ(run.Wait(), 0) << run.Report();
    std::vector<uint8_t> got;
    EXPECT_TRUE(ReadFileBytes(dest + L"\\big.bin", &got));
    EXPECT_EQ(big, got);
    EXPECT_EQ(ReadText(dest + L"\\after.txt"), "after");
}

TEST(SilentRun, DamagedDataEndsWithChecksumCodeAfterTheErrorBox)
{
    std::vector<uint8_t> archive = SampleArchive(L"");
    // Flip a byte of the stored data "alpha".
    std::string bytes(archive.begin(), archive.end());
    size_t at = bytes.find("alpha");
    ASSERT_NE(at, std::string::npos);
    archive[at] ^= 0x20;
    Installer installer(archive);
    ModuleRun run(installer.path, L"-s1 \"-d" + installer.dest + L"\"", installer.scratch.Path());
    // The end-of-run box appears even in silent mode; closing it leaves Close in the dialog.
    HWND box = WaitForDialog(run.ProcessId(), L"错误");
    ASSERT_NE(box, nullptr) << "no error box";
    EXPECT_NE(WindowText(box).size(), 0u);
    SaveScreenshot(box, L"error-box");
    PressButton(box, IDOK);
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        dialog = WaitForDialog(run.ProcessId(), L"", 500);
        return dialog != nullptr && ItemText(dialog, IDOK) == L"关闭";
    }));
    PressButton(dialog, IDOK);
    EXPECT_EQ(run.Wait(), 3) << run.Report();
    EXPECT_NE(run.Report().find("error: "), std::string::npos) << run.Report();
}

// An archive with encrypted headers, encrypted data and BLAKE2sp checksums, as `zof a -hp -htb`
// makes it. A small key-derivation count keeps the run quick; the rules do not depend on it.
std::vector<uint8_t> EncryptedArchive()
{
    ArchiveWriterOptions options;
    options.level = 3;
    options.blake2sp = true;
    options.password.Set(L"sesame");
    options.encryptHeaders = true;
    options.kdfLog2 = 4;
    ArchiveBuilder builder(options);
    builder.File(L"a.txt", Text("alpha"));
    builder.File(L"sub\\b.txt", Text(std::string(5000, 'b')));
    return builder.Finish();
}

TEST(SilentRun, EncryptedArchiveWithThePresetPassword)
{
    Installer installer(EncryptedArchive());
    ModuleRun run(installer.path, L"-s2 -psesame \"-d" + installer.dest + L"\"",
                  installer.scratch.Path());
    EXPECT_EQ(run.Wait(), 0) << run.Report();
    EXPECT_EQ(ReadText(installer.dest + L"\\a.txt"), "alpha");
    EXPECT_EQ(ReadText(installer.dest + L"\\sub\\b.txt"), std::string(5000, 'b'));
}

TEST(SilentRun, WrongPresetPasswordShowsTheBoxThenAsksAgain)
{
    // The module treats its -p password like a typed one: a wrong one brings the
    // wrong-password box and a new prompt, where the right password finishes the run.
    Installer installer(EncryptedArchive());
    ModuleRun run(installer.path, L"-s2 -pwrong \"-d" + installer.dest + L"\"",
                  installer.scratch.Path());
    HWND box = WaitForDialog(run.ProcessId(), L"错误");
    ASSERT_NE(box, nullptr) << "no wrong-password box\n" << run.Report();
    // A message box keeps its text in the static control with id 0xFFFF.
    EXPECT_EQ(ItemText(box, 0xFFFF), L"指定的密码不正确。");
    PressButton(box, IDOK);
    HWND prompt = WaitForDialog(run.ProcessId(), L"输入密码");
    ASSERT_NE(prompt, nullptr) << "no password prompt after the box\n" << run.Report();
    SetItemText(prompt, IDC_PASSWORDEDIT, L"sesame");
    PressButton(prompt, IDOK);
    EXPECT_EQ(run.Wait(), 0) << run.Report();
    EXPECT_EQ(ReadText(installer.dest + L"\\a.txt"), "alpha");
}

// An installer over the older 1.5 container, as `zof a -f15` makes it: the script comes from
// its "CMT" text, names from the compact Unicode form, and with a password the data (and, with
// encrypted headers, everything behind the main header) is decrypted with method 4.
std::vector<uint8_t> OlderFormatArchive(const std::wstring& script, const wchar_t* password,
                                        bool encryptHeaders)
{
    ArchiveWriterOptions options;
    if (password != nullptr) options.password.Set(password);
    options.encryptHeaders = encryptHeaders;
    MemoryArchiveSink sink;
    ArchiveWriter15 writer(sink);
    EXPECT_TRUE(writer.Begin(options));
    EXPECT_TRUE(writer.AddComment(script));
    auto add = [&](const wchar_t* name, const std::vector<uint8_t>& data) {
        WriterEntry entry;
        entry.name = name;
        EXPECT_TRUE(writer.AddFile(entry, data.data(), data.size()));
    };
    add(L"a.txt", Text("alpha"));
    add(L"名字\\b.txt", Text(std::string(5000, 'b')));
    add(L"setup.exe", FileBytes(ProbePath()));
    EXPECT_TRUE(writer.Finish());
    return sink.bytes;
}

// Links in an installer: a hard link and a copy of a file extracted before them, a symbolic
// link beside it and a junction with a relative target (both relative to the link),
// and a symbolic link leading out of the destination, which is never made. Where this system
// refuses symbolic links or junctions the run reports it; the test then says why it skips.
TEST(SilentRun, LinksHardLinksAndCopies)
{
    ArchiveBuilder builder;
    builder.File(L"data\\t.txt", Text("target data"));
    auto link = [&](const wchar_t* name, uint32_t type, const wchar_t* target, bool folder) {
        WriterEntry entry;
        entry.name = name;
        entry.linkType = type;
        entry.linkTarget = target;
        entry.linkToDirectory = folder;
        EXPECT_TRUE(builder.Writer().AddLink(entry));
    };
    link(L"hard.txt", WRITER_LINK_HARD, L"data\\t.txt", false);
    link(L"copy.txt", WRITER_LINK_COPY, L"data\\t.txt", false);
    link(L"data\\sym.txt", WRITER_LINK_WINDOWS_SYMLINK, L"t.txt", false);
    link(L"data\\up", WRITER_LINK_WINDOWS_SYMLINK, L"..\\..\\outside.txt", false);
    link(L"junction", WRITER_LINK_JUNCTION, L"data", true);
    Installer installer(builder.Finish());
    WriteBytes(installer.scratch / L"outside.txt", Text("outside"));
    ModuleRun run(installer.path, L"-s2 \"-d" + installer.dest + L"\"", installer.scratch.Path());
    // A link the system refused ends the run with the error box, even in silent mode; closing
    // it leaves Close in the dialog.
    HWND box = WaitForDialog(run.ProcessId(), L"错误", 15000);
    if (box != nullptr) {
        PressButton(box, IDOK);
        HWND dialog = nullptr;
        if (WaitUntil([&] {
                dialog = WaitForDialog(run.ProcessId(), L"", 500);
                return dialog != nullptr && ItemText(dialog, IDOK) == L"关闭";
            }))
            PressButton(dialog, IDOK);
    }
    int code = run.Wait();
    std::string report = run.Report();
    const std::wstring dest = installer.dest;
    EXPECT_EQ(ReadText(dest + L"\\hard.txt"), "target data") << report;
    EXPECT_EQ(ReadText(dest + L"\\copy.txt"), "target data") << report;
    BY_HANDLE_FILE_INFORMATION original = {}, hard = {}, copy = {};
    auto info = [](const std::wstring& path, BY_HANDLE_FILE_INFORMATION* out) {
        HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        bool ok = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, out);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        return ok;
    };
    ASSERT_TRUE(info(dest + L"\\data\\t.txt", &original));
    ASSERT_TRUE(info(dest + L"\\hard.txt", &hard));
    ASSERT_TRUE(info(dest + L"\\copy.txt", &copy));
    EXPECT_EQ(original.nFileIndexLow, hard.nFileIndexLow);
    EXPECT_EQ(original.nFileIndexHigh, hard.nFileIndexHigh);
    EXPECT_EQ(hard.nNumberOfLinks, 2u);
    EXPECT_FALSE(original.nFileIndexLow == copy.nFileIndexLow &&
                 original.nFileIndexHigh == copy.nFileIndexHigh);
    // The link leading out is refused before anything is made, whatever the system allows.
    EXPECT_EQ(GetFileAttributesW((dest + L"\\data\\up").c_str()), INVALID_FILE_ATTRIBUTES);

    DWORD symAttributes = GetFileAttributesW((dest + L"\\data\\sym.txt").c_str());
    DWORD junctionAttributes = GetFileAttributesW((dest + L"\\junction").c_str());
    bool symMade = symAttributes != INVALID_FILE_ATTRIBUTES &&
                   (symAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    bool junctionMade = junctionAttributes != INVALID_FILE_ATTRIBUTES &&
                        (junctionAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                        (junctionAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (symMade) {
        EXPECT_EQ(ReadText(dest + L"\\data\\sym.txt"), "target data");
    } else {
        // Refused by the system: reported (exit code 9), and no placeholder stays.
        EXPECT_EQ(code, 9) << report;
        EXPECT_EQ(symAttributes, INVALID_FILE_ATTRIBUTES);
        std::printf("[ SKIPPED  ] module symbolic link: this system refused it (exit code %d)\n",
                    code);
    }
    // A junction's target is a path of its own: a relative one is stored as it is (an
    // absolute one never passes the target check), so it is not read through here.
    if (!junctionMade) {
        EXPECT_EQ(code, 9) << report;
        EXPECT_EQ(junctionAttributes, INVALID_FILE_ATTRIBUTES);
        std::printf("[ SKIPPED  ] module junction: this system refused it (exit code %d)\n", code);
    }
    if (symMade && junctionMade) {
        EXPECT_EQ(code, 0) << report;
    }
}

TEST(SilentRun, OlderFormatInstallerRunsItsScript)
{
    struct Case {
        const char* name;
        const wchar_t* password;
        bool headers;
    };
    const Case cases[] = {{"plain", nullptr, false},
                          {"encrypted data", L"sesame", false},
                          {"encrypted headers", L"sesame", true}};
    for (const Case& c : cases) {
        Installer installer(
            OlderFormatArchive(L"Setup=setup.exe code=7\r\nSetupCode\r\n", c.password, c.headers));
        std::wstring switches = c.password != nullptr ? L"-s2 -psesame " : L"-s2 ";
        ModuleRun run(installer.path, switches + L"\"-d" + installer.dest + L"\"",
                      installer.scratch.Path());
        EXPECT_EQ(run.Wait(), 1007) << c.name << "\n" << run.Report();
        EXPECT_EQ(ReadText(installer.dest + L"\\a.txt"), "alpha") << c.name;
        EXPECT_EQ(ReadText(installer.dest + L"\\名字\\b.txt"), std::string(5000, 'b')) << c.name;
        EXPECT_FALSE(run.Probe().empty()) << c.name;
    }
}

TEST(SilentRun, ArchiveWithoutFilesEndsWithNothingExtracted)
{
    ArchiveBuilder builder;
    builder.Comment(L"Title=Empty");
    Installer installer(builder.Finish());
    ModuleRun run(installer.path, L"-s1 \"-d" + installer.dest + L"\"", installer.scratch.Path());
    EXPECT_EQ(run.Wait(), 10) << run.Report();
}

TEST(SilentRun, SetupProgramSeesTheVariablesAndGivesItsCode)
{
    Installer installer(SampleArchive(L"Setup=setup.exe code=7\r\nSetupCode\r\n", true));
    ModuleRun run(installer.path, L"-s2 \"-d" + installer.dest + L"\" extra", installer.scratch.Path());
    EXPECT_EQ(run.Wait(), 1007) << run.Report();
    std::string probe = run.Probe();
    ASSERT_FALSE(probe.empty()) << run.Report();
    std::vector<std::string> sfxname = ProbeValues(probe, "sfxname");
    ASSERT_EQ(sfxname.size(), 1u);
    EXPECT_EQ(sfxname[0], Utf8(installer.path));
    std::string cmd = "\"" + Utf8(installer.path) + "\" -s2 \"-d" + Utf8(installer.dest) + "\" extra";
    EXPECT_EQ(ProbeValues(probe, "sfxcmd")[0], cmd);
    EXPECT_EQ(ProbeValues(probe, "sfxpar")[0], "-s2 \"-d" + Utf8(installer.dest) + "\" extra");
    std::string time = ProbeValues(probe, "sfxstime")[0];
    EXPECT_EQ(time.size(), 23u) << time;  // yyyy-mm-dd-hh-mm-ss-mmm
    EXPECT_EQ(ProbeValues(probe, "cwd")[0], Utf8(installer.dest));
}

TEST(SilentRun, SetupCodeRules)
{
    struct {
        const wchar_t* script;
        int expected;
    } CASES[] = {
        {L"Setup=setup.exe code=3\r\nSetupCode=0", 3},
        {L"Setup=setup.exe code=3\r\nSetupCode=-5", 3},
        {L"Setup=missing.exe\r\nSetupCode=-5", 5},  // no setup code known: error code plus 5
        {L"Setup=setup.exe code=2\r\nSetup=setup.exe code=9\r\nSetupCode=1", 10},
        {L"Setup=setup.exe code=4", 0},  // without SetupCode the setup's code is not used
    };
    for (auto& c : CASES) {
        Installer installer(SampleArchive(c.script, true));
        ModuleRun run(installer.path, L"-s1 \"-d" + installer.dest + L"\"", installer.scratch.Path());
        if (std::wstring(c.script).find(L"missing") != std::wstring::npos) {
            // The system tells the user that the program cannot be found; the run goes on
            // once that box is closed.
            HWND box = WaitForDialog(run.ProcessId(), L"", 10000);
            if (box != nullptr) PostMessageW(box, WM_CLOSE, 0, 0);
        }
        EXPECT_EQ(run.Wait(), c.expected) << Utf8(c.script) << "\n" << run.Report();
    }
}

TEST(SilentRun, PresetupNeverGetsTheSetupParameters)
{
    // SetupCode makes the module wait for each program, so they report in order. The presetup
    // runs before extraction: its program must already be in the destination.
    Installer installer(SampleArchive(
        L"SetupCode=0\r\nPresetup=pre.exe pre\r\nSetup=setup.exe\r\nSetup=\"setup.exe\" own\r\n", true));
    CreateDirectoryW(installer.dest.c_str(), nullptr);
    WriteBytes(installer.dest + L"\\pre.exe", FileBytes(ProbePath()));
    ModuleRun run(installer.path, L"-s1 \"-d" + installer.dest + L"\" \"-sp/q /x\"",
                  installer.scratch.Path());
    EXPECT_EQ(run.Wait(), 0) << run.Report();
    std::vector<std::string> lines = ProbeValues(run.Probe(), "cmdline");
    ASSERT_EQ(lines.size(), 3u) << run.Probe();
    EXPECT_NE(lines[0].find("pre.exe\" pre"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("/q"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("setup.exe\" /q /x"), std::string::npos) << lines[1];
    // Parameters of the script's own keep their leading space; -sp is not added.
    EXPECT_NE(lines[2].find("setup.exe\"  own"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[2].find("/q"), std::string::npos) << lines[2];
}

TEST(SilentRun, TempModeExtractsIntoANewFolderAndRemovesIt)
{
    Installer installer(SampleArchive(L"TempMode\r\nSetup=setup.exe\r\n", true));
    ModuleRun run(installer.path, L"", installer.scratch.Path());
    EXPECT_EQ(run.Wait(), 0) << run.Report();
    std::vector<std::string> cwd = ProbeValues(run.Probe(), "cwd");
    ASSERT_EQ(cwd.size(), 1u) << run.Report();
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::string expectedPrefix = Utf8(temp) + "ZofSFX";
    EXPECT_EQ(cwd[0].compare(0, expectedPrefix.size(), expectedPrefix), 0) << cwd[0];
    std::wstring folder(cwd[0].begin(), cwd[0].end());  // ASCII temp path
    EXPECT_FALSE(Exists(folder)) << cwd[0] << " should be deleted at the end";
}

TEST(SilentRun, DeleteRemovesMatchesAlsoBesideTheDestination)
{
    // The script author may mean a folder beside the destination (an old version).
    Installer installer(SampleArchive(L"Delete=*.old\r\nDelete=..\\OldVersion\\*.*\r\n"));
    CreateDirectoryW(installer.dest.c_str(), nullptr);
    WriteBytes(installer.dest + L"\\one.old", Text("x"));
    CreateDirectoryW((installer.dest + L"\\dir.old").c_str(), nullptr);
    WriteBytes(installer.dest + L"\\dir.old\\inner.txt", Text("x"));
    WriteBytes(installer.dest + L"\\stay.txt", Text("x"));
    CreateDirectoryW((installer.scratch / L"OldVersion").c_str(), nullptr);
    WriteBytes(installer.scratch / L"OldVersion\\old.exe", Text("old"));
    WriteBytes(installer.scratch / L"keep.txt", Text("outside"));
    ModuleRun run(installer.path, L"-s1 \"-d" + installer.dest + L"\"", installer.scratch.Path());
    EXPECT_EQ(run.Wait(), 0) << run.Report();
    EXPECT_FALSE(Exists(installer.dest + L"\\one.old"));
    EXPECT_FALSE(Exists(installer.dest + L"\\dir.old"));
    EXPECT_TRUE(Exists(installer.dest + L"\\stay.txt"));
    EXPECT_FALSE(Exists(installer.scratch / L"OldVersion\\old.exe"));
    EXPECT_TRUE(Exists(installer.scratch / L"keep.txt"));
    EXPECT_EQ(ReadText(installer.dest + L"\\a.txt"), "alpha");
}

TEST(SilentRun, OverwriteModes)
{
    struct {
        const wchar_t* script;
        const char* expected;
    } CASES[] = {
        {L"Overwrite=1", "alpha"},
        {L"Overwrite", "alpha"},
        {L"Overwrite=2", "old"},
    };
    for (auto& c : CASES) {
        Installer installer(SampleArchive(c.script));
        CreateDirectoryW(installer.dest.c_str(), nullptr);
        WriteBytes(installer.dest + L"\\a.txt", Text("old"));
        ModuleRun run(installer.path, L"-s1 \"-d" + installer.dest + L"\"", installer.scratch.Path());
        EXPECT_EQ(run.Wait(), 0) << Utf8(c.script) << "\n" << run.Report();
        EXPECT_EQ(ReadText(installer.dest + L"\\a.txt"), c.expected) << Utf8(c.script);
        EXPECT_EQ(ReadText(installer.dest + L"\\sub\\b.txt"), "bravo");
    }
}

TEST(SilentRun, ShortcutMakesALinkOnTheDesktop)
{
    wchar_t desktop[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop)))
        GTEST_SKIP() << "this Wine prefix has no desktop folder";
    std::wstring link = std::wstring(desktop) + L"\\Zof Probe Tool.lnk";
    DeleteFileW(link.c_str());
    Installer installer(SampleArchive(L"Shortcut=D, \"setup.exe\" -x, , Tool, Zof Probe Tool\r\n", true));
    ModuleRun run(installer.path, L"-s1 \"-d" + installer.dest + L"\"", installer.scratch.Path());
    EXPECT_EQ(run.Wait(), 0) << run.Report();
    EXPECT_TRUE(Exists(link)) << Utf8(link);
    DeleteFileW(link.c_str());
}

TEST(SilentRun, SavePathRemembersTheChosenFolder)
{
    Installer installer(SampleArchive(L"SavePath\r\nSilent=2\r\nPath=C:\\ZofSaveTest\\Proposed\r\n"));
    // The folder chosen last time for this proposed destination.
    std::wstring chosen = installer.dest;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Quillo SFX", 0, nullptr, 0, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const wchar_t* valueName = L"C%%ZofSaveTest%Proposed";
    RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(chosen.c_str()),
                   static_cast<DWORD>((chosen.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);

    ModuleRun run(installer.path, L"", installer.scratch.Path());
    EXPECT_EQ(run.Wait(), 0) << run.Report();
    EXPECT_EQ(ReadText(installer.dest + L"\\a.txt"), "alpha");
    EXPECT_FALSE(Exists(L"C:\\ZofSaveTest\\Proposed"));

    // The OK handler stored the folder it used under the same name.
    wchar_t stored[MAX_PATH] = {};
    DWORD bytes = sizeof(stored);
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Quillo SFX", valueName, RRF_RT_REG_SZ,
                           nullptr, stored, &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(stored), chosen);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Quillo SFX", valueName);
}

}  // namespace
