// The module file itself and its behaviour without a usable archive: a GUI image of its build's
// processor with the manifest the design asks for, the -p password kept out of the run's report, and a module
// without an archive leaving nothing but Close.
#include <gtest/gtest.h>

#include <string>

#include "resources/Resource.h"
#include "tests/support/EngineFixtures.h"
#include "tests/system/ModuleDriver.h"

namespace {

uint32_t Little32(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

TEST(ModuleImage, GuiProgramOfItsBuildWithItsManifest)
{
    // The 32-bit build makes a PE32 image for i386, the 64-bit one a PE32+ image for x86-64; the
    // manifest asks for the common controls of the same processor, or they would not load.
#ifdef _WIN64
    const unsigned machine = 0x8664, magic = 0x20B;
    const char* architecture = "processorArchitecture=\"amd64\"";
#else
    const unsigned machine = 0x14C, magic = 0x10B;
    const char* architecture = "processorArchitecture=\"x86\"";
#endif
    std::vector<uint8_t> module = FileBytes(ModulePath());
    ASSERT_GT(module.size(), 1024u);
    uint32_t pe = Little32(module, 0x3C);
    ASSERT_LT(pe + 0x60u, module.size());
    EXPECT_EQ(module[pe + 4] | (module[pe + 5] << 8), machine);
    // The optional header starts 24 bytes in with its magic; its subsystem field is at +68 in
    // both forms: 2 is a GUI program.
    EXPECT_EQ(module[pe + 24] | (module[pe + 25] << 8), magic);
    EXPECT_EQ(module[pe + 24 + 68], 2);
    std::string text(module.begin(), module.end());
    EXPECT_NE(text.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_NE(text.find("<dpiAware"), std::string::npos);
    size_t controls = text.find("Microsoft.Windows.Common-Controls");
    ASSERT_NE(controls, std::string::npos);
    EXPECT_NE(text.find(architecture, controls), std::string::npos);
    // No archive signature inside the image: the module must find only what is appended.
    EXPECT_EQ(text.find(std::string("Zof!\x1A\x07", 6)), std::string::npos);
}

TEST(ModuleImage, PasswordReachesNeitherTheVariablesNorTheReport)
{
    ScratchFolder scratch;
    ArchiveBuilder builder;
    builder.File(L"a.txt", {'a'});
    std::wstring installer = scratch / L"pw.exe";
    WriteInstaller(installer, builder.Finish());
    ModuleRun run(installer, L"-s1 -pS3cretWord \"-d" + (scratch / L"out") + L"\"", scratch.Path());
    EXPECT_EQ(run.Wait(), 0) << run.Report();
    std::string report = run.Report();
    ASSERT_NE(report.find("sfxcmd="), std::string::npos) << report;
    EXPECT_EQ(report.find("S3cretWord"), std::string::npos) << report;
}

TEST(ModuleImage, ModuleWithoutArchiveReportsItAndEndsWithClose)
{
    ScratchFolder scratch;
    std::wstring bare = scratch / L"bare.exe";
    WriteBytes(bare, FileBytes(ModulePath()));
    ModuleRun run(bare, L"\"-d" + (scratch / L"out") + L"\"", scratch.Path());
    HWND dialog = WaitForDialog(run.ProcessId(), L"Quillo 自解压文件");
    ASSERT_NE(dialog, nullptr);
    // The failed look for a comment already logged the problem: the log replaced the text.
    EXPECT_NE(ItemText(dialog, IDC_TEXTVIEW).find(L"这个压缩文件格式未知或者数据已经被损坏"),
              std::wstring::npos);
    SaveScreenshot(dialog, L"start-dialog-no-archive");
    PressButton(dialog, IDOK);
    HWND box = WaitForDialog(run.ProcessId(), L"错误");
    ASSERT_NE(box, nullptr) << run.Report();
    PressButton(box, IDOK);
    ASSERT_TRUE(WaitUntil([&] { return ItemText(dialog, IDOK) == L"关闭"; }));
    PressButton(dialog, IDOK);
    int code = run.Wait();
    EXPECT_NE(code, 0) << run.Report();
    EXPECT_NE(code, 255) << run.Report();
    EXPECT_FALSE(Exists(scratch / L"out\\a.txt"));
}

}  // namespace
