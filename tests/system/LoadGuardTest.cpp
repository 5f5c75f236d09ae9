// The guard against planted libraries in a real run: a guarded library beside the installer
// stops it with the removal request before anything is extracted, and an installer carrying a
// preload list runs normally.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/EngineFixtures.h"
#include "tests/system/ModuleDriver.h"

namespace {

std::vector<uint8_t> SmallArchive()
{
    ArchiveBuilder builder;
    builder.File(L"a.txt", std::vector<uint8_t>{'a', 'l', 'p', 'h', 'a'});
    return builder.Finish();
}

}  // namespace

// Any file of a guarded name counts; its content does not matter, as nothing loads it.
TEST(LoadGuard, PlantedLibraryBesideTheInstallerStopsTheRun)
{
    // The file's name in any case; the message names the library as the guard lists it.
    const struct {
        const wchar_t* file;
        const wchar_t* reported;
    } CASES[] = {
        {L"DXGIDebug.dll", L"DXGIDebug.dll"},
        {L"dxgidebug.DLL", L"DXGIDebug.dll"},
        {L"cryptbase.dll", L"cryptbase.dll"},
    };
    for (const auto& c : CASES) {
        const wchar_t* planted = c.file;
        ScratchFolder scratch;
        std::wstring installer = scratch / L"setup-guard.exe";
        WriteInstaller(installer, SmallArchive());
        ASSERT_TRUE(WriteBytes(scratch / planted, {'M', 'Z', 0, 0}));
        std::wstring dest = scratch / L"out";
        ModuleRun run(installer, L"-s2 \"-d" + dest + L"\"", scratch.Path());
        HWND box = WaitForDialog(run.ProcessId(), L"安全警告");
        ASSERT_NE(box, nullptr) << "no warning for " << Utf8(planted);
        // The message box's text is its static control (id 0xFFFF).
        std::wstring text = ItemText(box, 0xFFFF);
        EXPECT_NE(text.find(L"请移除 " + std::wstring(c.reported) + L"（"), std::wstring::npos)
            << Utf8(text);
        EXPECT_NE(text.find(L"（从文件夹 " + scratch.Path() + L"）"), std::wstring::npos)
            << Utf8(text);
        EXPECT_NE(text.find(L"运行 setup-guard.exe 是不安全的"), std::wstring::npos) << Utf8(text);
        if (planted == std::wstring(L"DXGIDebug.dll")) {
            EXPECT_TRUE(SaveScreenshot(box, L"planted-library-warning"));
        }
        PressButton(box, IDOK);
        EXPECT_EQ(run.Wait(), 0);
        EXPECT_FALSE(Exists(dest + L"\\a.txt")) << Utf8(planted);
        // The run ends before the shell starts: there is no report.
        EXPECT_EQ(run.Report(), "") << Utf8(planted);
    }
}

// A guarded name that the system folder supplies is loaded from there before the folder is
// looked at, so a file of that name beside the installer can no longer stand in for it and is
// not reported. (version.dll cannot show this under Wine: libraries the module imports pull it
// in while the process is made, from the installer's folder first, before any code of the
// module runs; rsaenh.dll is loaded by nothing before the guard.)
TEST(LoadGuard, NameTheSystemSuppliesIsNotReported)
{
    ScratchFolder scratch;
    std::wstring installer = scratch / L"setup-guard.exe";
    WriteInstaller(installer, SmallArchive());
    ASSERT_TRUE(WriteBytes(scratch / L"rsaenh.dll", {'M', 'Z', 0, 0}));
    std::wstring dest = scratch / L"out";
    ModuleRun run(installer, L"-s2 \"-d" + dest + L"\"", scratch.Path());
    EXPECT_EQ(run.Wait(), 0) << run.Report();
    EXPECT_EQ(ReadText(dest + L"\\a.txt"), "alpha");
}

TEST(LoadGuard, InstallerWithAPreloadListRuns)
{
    ScratchFolder scratch;
    std::wstring installer = scratch / L"setup-preload.exe";
    WriteInstaller(installer, SmallArchive(), {}, L"propsys.dll \"no such library.dll\"");
    ASSERT_TRUE(Exists(installer));
    std::wstring dest = scratch / L"out";
    ModuleRun run(installer, L"-s2 \"-d" + dest + L"\"", scratch.Path());
    EXPECT_EQ(run.Wait(), 0) << run.Report();
    EXPECT_EQ(ReadText(dest + L"\\a.txt"), "alpha");
}
