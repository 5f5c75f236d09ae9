// zof sfx: reads the module, the archive and the optional message block, checks them with the
// assembler (the block must not hold a zero or the archive signature, the archive must start
// with its signature) and writes the joined file. Read and write failures are reported through
// the error state like every file failure of the tool.
#include "tools/zof/SfxCommand.h"

#include "encode/SfxAssembler.h"
#include "platform/DiskFile.h"
#include "platform/ErrorState.h"
#include "platform/Text.h"
#include "tools/zof/ConsoleInterface.h"
#include "tools/zof/ZofTool.h"

namespace {

int Usage(const std::wstring& message)
{
    PrintError(L"zof: " + message + L"\nUsage: zof sfx [-m MESSAGES] [-preload NAMES] MODULE ARCHIVE OUTPUT\n");
    return ZOF_EXIT_FATAL;
}

}  // namespace

int SfxCommand(const std::vector<std::wstring>& args)
{
    std::wstring messagesFile, preload;
    std::vector<std::wstring> operands;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == L"-m") {
            if (i + 1 >= args.size()) return Usage(L"-m needs a file name");
            messagesFile = args[++i];
        } else if (args[i] == L"-preload") {
            if (i + 1 >= args.size()) return Usage(L"-preload needs a list of library names");
            preload = args[++i];
            if (preload.empty()) return Usage(L"-preload needs a list of library names");
        } else if (args[i].size() > 1 && args[i][0] == L'-') {
            return Usage(L"unknown switch " + args[i]);
        } else {
            operands.push_back(args[i]);
        }
    }
    if (operands.size() != 3) return Usage(L"sfx needs a module, an archive and an output name");

    std::vector<uint8_t> module, archive, messages, out;
    if (!ReadWholeFile(operands[0].c_str(), module) || !ReadWholeFile(operands[1].c_str(), archive)) return CurrentExitCode();
    if (!messagesFile.empty() && !ReadWholeFile(messagesFile.c_str(), messages)) return CurrentExitCode();
    SfxAssembleStatus status = AssembleSfx(module, messages, archive, &out, preload);
    if (status != SFX_OK) {
        std::string reason = SfxAssembleStatusName(status);
        return Usage(std::wstring(reason.begin(), reason.end()));
    }
    DiskFile output;
    if (!output.CreateOrReport(operands[2].c_str(), FILE_MODE_WRITE_ONLY)) return CurrentExitCode();
    output.Write(out.data(), out.size());
    output.Close();
    return CurrentExitCode();
}
