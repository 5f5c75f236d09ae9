// The destination access check and the hand-over to an elevated copy, as far as Wine lets them
// run: Wine has no elevation prompt, so the copy can only be started as an ordinary process,
// and a process cannot be made to lack rights a second process has. What runs here: a folder
// refused without a restart, a hand-over mapping that exists already, a copy started directly
// with a mapping that its parent did not make, and the restart through the "runas" verb with
// the state arriving in the copy.
#include <gtest/gtest.h>

#include <string>

#include "encode/ArchiveWriter.h"
#include "platform/SecureRandom.h"
#include "shell/ElevatedCopy.h"
#include "shell/portable/ElevationBlock.h"
#include "tests/support/EngineFixtures.h"
#include "tests/system/ModuleDriver.h"

namespace {

std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::wstring FreshMappingName()
{
    uint8_t random[ELEVATION_RANDOM_BYTES];
    EXPECT_TRUE(SecureRandomBytes(random, sizeof random));
    return ElevationMappingName(random);
}

std::vector<uint8_t> PlainArchive()
{
    ArchiveBuilder builder;
    builder.File(L"a.txt", Text("alpha"));
    return builder.Finish();
}

}  // namespace

// A name the system rejects is not an access problem: the folder message, exit code 1, and no
// second process.
TEST(Elevation, RefusedFolderWithoutRestart)
{
    ScratchFolder scratch;
    std::wstring installer = scratch / L"setup-refused.exe";
    WriteInstaller(installer, PlainArchive());
    std::wstring dest = scratch / L"bad<name>";
    ModuleRun run(installer, L"-s2 \"-d" + dest + L"\"", scratch.Path());
    HWND box = WaitForDialog(run.ProcessId(), L"错误");
    ASSERT_NE(box, nullptr) << "no folder message";
    std::wstring text = ItemText(box, 0xFFFF);
    EXPECT_EQ(text, L"\"" + dest + L"\"\n文件夹无法访问");
    EXPECT_TRUE(SaveScreenshot(box, L"refused-folder"));
    PressButton(box, IDOK);
    EXPECT_EQ(run.Wait(), 1) << run.Report();
    EXPECT_NE(run.Report().find("errors: 1"), std::string::npos) << run.Report();
    EXPECT_FALSE(Exists(scratch / L"report.txt.elevated")) << "a copy was started";
}

// The hand-over mapping is never one that exists already: whoever made it could read what the
// first process writes into it.
TEST(Elevation, ExistingMappingIsRefused)
{
    std::wstring name = FreshMappingName();
    HANDLE squatter = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                         ELEVATION_BLOCK_SIZE, name.c_str());
    ASSERT_NE(squatter, nullptr);
    bool existed = false;
    EXPECT_EQ(CreateHandOverMapping(name.c_str(), &existed), nullptr);
    EXPECT_TRUE(existed);
    CloseHandle(squatter);

    HANDLE fresh = CreateHandOverMapping(FreshMappingName().c_str(), &existed);
    EXPECT_NE(fresh, nullptr);
    EXPECT_FALSE(existed);
    if (fresh != nullptr) CloseHandle(fresh);
}

// A copy started by some other program (here: this test) with a well-formed mapping name takes
// nothing from that mapping: the record stays untaken with its password, and the copy's
// "sfxcmd" stays unset.
TEST(Elevation, CopyStartedWithAForgedMappingTakesNothing)
{
    ScratchFolder scratch;
    std::wstring installer = scratch / L"setup-copy.exe";
    WriteInstaller(installer, PlainArchive());
    std::wstring name = FreshMappingName();
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        ELEVATION_BLOCK_SIZE, name.c_str());
    ASSERT_NE(mapping, nullptr);
    uint8_t* view = static_cast<uint8_t*>(
        MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, ELEVATION_BLOCK_SIZE));
    ASSERT_NE(view, nullptr);
    ElevationHandOver forged;
    forged.first_command_line = L"forged.exe -forged";
    forged.password.SetCrossProcess(true);
    forged.password.Set(L"forged password");
    WriteElevationBlock(forged, view);
    const std::vector<uint8_t> before(view, view + ELEVATION_BLOCK_SIZE);

    std::wstring dest = scratch / L"out";
    ModuleRun run(installer, L"-el -s2 \"-d" + dest + L"\" -el:" + name, scratch.Path());
    EXPECT_EQ(run.Wait(), 0);
    std::string report = ReadText(scratch / L"report.txt.elevated");
    EXPECT_NE(report.find("sfxcmd=(not set)"), std::string::npos) << report;
    EXPECT_EQ(report.find("-forged"), std::string::npos) << report;
    EXPECT_EQ(ReadText(dest + L"\\a.txt"), "alpha");
    EXPECT_EQ(std::vector<uint8_t>(view, view + ELEVATION_BLOCK_SIZE), before)
        << "the copy touched a mapping it did not get from its parent";
    UnmapViewOfFile(view);
    CloseHandle(mapping);
}

namespace {

struct DialogSearch {
    DWORD notOf;
    const std::wstring* caption;
    HWND found;
};

// Window enumeration callback: stops at a visible dialog with the caption sought that belongs
// to another process. A named function, as the callback takes the system's calling convention
// (a lambda would not convert to it on 32-bit Windows).
BOOL CALLBACK FindDialogOfAnotherProcess(HWND window, LPARAM data)
{
    DialogSearch& s = *reinterpret_cast<DialogSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t className[32] = {};
    GetClassNameW(window, className, 32);
    if (owner != s.notOf && std::wstring(className) == L"#32770" && IsWindowVisible(window) &&
        WindowText(window) == *s.caption) {
        s.found = window;
        return FALSE;
    }
    return TRUE;
}

// A top-level dialog with this caption that belongs to a process other than `notOf`.
HWND DialogOfAnotherProcess(DWORD notOf, const std::wstring& caption, DWORD timeoutMs = 30000)
{
    DialogSearch search{notOf, &caption, nullptr};
    WaitUntil(
        [&] {
            EnumWindows(FindDialogOfAnotherProcess, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        timeoutMs);
    return search.found;
}

}  // namespace

// The restart itself. Wine starts the "runas" copy as an ordinary process, so a folder the first
// process may not write is one the copy may not write either: the copy ends with the folder
// message. What it shows on the way is the hand-over: the headers of this archive are
// encrypted, so the copy can read the script in its comment (whose title it shows) only with
// the password the first process got with -p; and its "sfxcmd" is the first process's command
// line, without the password. The copy's exit code does not become the first process's.
TEST(Elevation, RestartHandsTheStateToTheCopy)
{
    ScratchFolder scratch;
    ArchiveWriterOptions options;
    options.password.Set(L"hand over");
    options.encryptHeaders = true;
    options.kdfLog2 = 4;
    ArchiveBuilder builder(options);
    builder.Comment(L"Title=Hand-over test\r\n");
    builder.File(L"a.txt", Text("alpha"));
    std::wstring installer = scratch / L"setup-elevate.exe";
    WriteInstaller(installer, builder.Finish());
    // Wine maps Z: to the host's root; the host refuses to create anything in /sys.
    std::wstring dest = L"Z:\\sys\\zofsfx-denied-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring arguments = L"-s2 \"-phand over\" \"-d" + dest + L"\" /custom";
    ModuleRun run(installer, arguments, scratch.Path());
    HWND copyDialog = DialogOfAnotherProcess(run.ProcessId(), L"Hand-over test");
    ASSERT_NE(copyDialog, nullptr) << "the copy did not read the encrypted script";
    DWORD copyId = 0;
    GetWindowThreadProcessId(copyDialog, &copyId);
    HWND box = WaitForDialog(copyId, L"错误");
    ASSERT_NE(box, nullptr) << "no folder message from the copy";
    EXPECT_EQ(ItemText(box, 0xFFFF), L"\"" + dest + L"\"\n文件夹无法访问");
    EXPECT_TRUE(SaveScreenshot(box, L"elevated-copy-refused-folder"));
    PressButton(box, IDOK);
    EXPECT_EQ(run.Wait(60000), 0) << run.Report();

    std::string copyReport = ReadText(scratch / L"report.txt.elevated");
    EXPECT_NE(copyReport.find("sfxcmd=\"\"" + Utf8(installer) + "\" -s2 \"-d" + Utf8(dest) +
                              "\" /custom\""),
              std::string::npos)
        << copyReport;
    EXPECT_NE(copyReport.find("sfxpar=\"-s2 \"-d" + Utf8(dest) + "\" /custom\""),
              std::string::npos)
        << copyReport;
    EXPECT_EQ(copyReport.find("hand over"), std::string::npos) << copyReport;
    EXPECT_NE(copyReport.find("exit code: 1"), std::string::npos) << copyReport;
    // The first process only waited: it extracted nothing and reported nothing.
    EXPECT_NE(run.Report().find("errors: 0"), std::string::npos) << run.Report();
}
