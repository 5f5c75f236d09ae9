// The whole chain a distributor uses: zof a packs files with a script comment, zof sfx joins the
// module, a message block and the archive, and the result installs silently with the block's
// texts in force.
#include <gtest/gtest.h>

#include <string>

#include "tests/system/ModuleDriver.h"

namespace {

std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(ToolAssembly, PackJoinAndInstall)
{
    ScratchFolder scratch;
    CreateDirectoryW((scratch / L"payload").c_str(), nullptr);
    WriteBytes(scratch / L"payload\\readme.txt", Text("read me"));
    WriteBytes(scratch / L"comment.txt", Text("Title=Tool built\r\nSilent=1\r\nPath=.\\\\unused\r\n"));
    WriteBytes(scratch / L"messages.txt", Text(":STRINGS\r\nIDS_EXTRACTING Reading %s\r\n"));
    std::wstring archive = scratch / L"payload.zof";
    std::wstring installer = scratch / L"installer.exe";
    ASSERT_EQ(RunProgramAndWait(ToolPath(),
                                L"a -m3 -z comment.txt \"" + archive + L"\" payload", scratch.Path()),
              0);
    ASSERT_EQ(RunProgramAndWait(ToolPath(), L"sfx -m \"" + (scratch / L"messages.txt") + L"\" \"" +
                                                ModulePath() + L"\" \"" + archive + L"\" \"" +
                                                installer + L"\""),
              0);
    // A module that is not one, and an archive that is not one, are refused.
    EXPECT_NE(RunProgramAndWait(ToolPath(), L"sfx \"" + archive + L"\" \"" + archive + L"\" \"" +
                                                (scratch / L"bad.exe") + L"\""),
              0);
    EXPECT_NE(RunProgramAndWait(ToolPath(), L"sfx \"" + ModulePath() + L"\" \"" + ModulePath() +
                                                L"\" \"" + (scratch / L"bad.exe") + L"\""),
              0);

    std::wstring dest = scratch / L"out";
    ModuleRun run(installer, L"\"-d" + dest + L"\"", scratch.Path());
    EXPECT_EQ(run.Wait(), 0) << run.Report();
    EXPECT_EQ(ReadText(dest + L"\\payload\\readme.txt"), "read me") << run.Report();
    EXPECT_NE(run.Report().find("log: Reading installer.exe"), std::string::npos) << run.Report();
}

}  // namespace
