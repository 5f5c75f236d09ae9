// The module's entry and run sequence as far as it exists today: the command line, the four
// environment variables for started programs, the module's own path, a look at the archive
// appended to the module, and the exit code. The start dialog, the script and extraction take
// their places between finding the archive and computing the exit code as they arrive.
// The module has no console: what the run found is written, as UTF-8 lines, to the file named
// by the variable ZOFSFX_REPORT when it is set (the system tests and the demo read it). The
// password given with -p never appears there.
#include "platform/DiskFile.h"
#include "platform/Environment.h"
#include "platform/ErrorState.h"
#include "platform/Text.h"
#include "platform/UserInterface.h"
#include "platform/win32/WinInclude.h"
#include "shell/CommandLine.h"
#include "shell/ModuleArchive.h"
#include "shell/ShellState.h"

#include <new>
#include <string>

namespace {

// Collects the message lines of the run for the report.
class ReportInterface : public UserInterface {
public:
    void LogErrorLine(const wchar_t* text) override
    {
        lines += L"log: ";
        lines += text;
        lines += L"\n";
        TheShellState().error_count++;
    }
    void CountError() override { TheShellState().error_count++; }
    bool IsCancelled() const override { return TheShellState().cancelled; }
    void SetCancelled() override { TheShellState().cancelled = true; }

    std::wstring lines;
};

const wchar_t* FormatName(SignatureFormat format)
{
    switch (format) {
    case SIGNATURE_15: return L"1.5";
    case SIGNATURE_50: return L"5.0";
    case SIGNATURE_FUTURE: return L"newer than 5.0";
    default: return L"none";
    }
}

std::wstring Variable(const wchar_t* name)
{
    wchar_t value[COMMAND_TOKEN_CAPACITY];
    if (!GetEnvironmentText(name, value, COMMAND_TOKEN_CAPACITY)) return L"(not set)";
    return std::wstring(L"\"") + value + L"\"";
}

void WriteReport(const std::wstring& text)
{
    wchar_t reportName[PATH_CAPACITY];
    if (!GetEnvironmentText(L"ZOFSFX_REPORT", reportName, PATH_CAPACITY) || reportName[0] == 0) return;
    std::string utf8 = ToUtf8(text.c_str());
    DiskFile report;
    if (!report.Create(reportName, FILE_MODE_WRITE_ONLY | FILE_MODE_SHARE_READ)) return;
    // Nobody can answer a retry question here: the interface answers Cancel, the write error
    // is recorded, and the run ends as it would have anyway.
    try {
        report.Write(utf8.data(), utf8.size());
        report.Close();
    } catch (ZOF_EXIT) {
    }
}

}  // namespace

int32_t RunShell()
{
    ShellState& state = TheShellState();
    ResetShellState();
    ReportInterface ui;
    SetCurrentInterface(&ui);

    GetCurrentDirectoryW(PATH_CAPACITY, state.start_directory);

    const wchar_t* commandLine = GetCommandLineW();
    if (commandLine == nullptr) commandLine = L"";
    if (commandLine[0] != 0) ParseCommandLine(commandLine, state);
    // The elevated copy takes its variables over from the first process; until that hand-over
    // exists, every process publishes its own.
    SetCommandEnvironment(commandLine);

    DWORD pathLength = GetModuleFileNameW(nullptr, state.module_path, PATH_CAPACITY);
    if (pathLength >= PATH_CAPACITY) state.module_path[PATH_CAPACITY - 1] = 0;
    SetEnvironmentText(L"sfxname", state.module_path);

    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t startTime[50];
    FormatStartTime(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
                    startTime, 50);
    SetEnvironmentText(L"sfxstime", startTime);

    std::wstring report;
    report += L"module: " + std::wstring(state.module_path) + L"\n";
    report += L"start directory: " + std::wstring(state.start_directory) + L"\n";
    report += L"sfxname=" + Variable(L"sfxname") + L"\n";
    report += L"sfxstime=" + Variable(L"sfxstime") + L"\n";
    report += L"sfxcmd=" + Variable(L"sfxcmd") + L"\n";
    report += L"sfxpar=" + Variable(L"sfxpar") + L"\n";
    report += L"destination: \"" + std::wstring(state.preset_destination) + L"\"\n";
    wchar_t number[24];
    FormatInt64(state.silent_mode, number, 24);
    report += L"silent mode: " + std::wstring(number) + (state.silent_from_command_line ? L" (command line)\n" : L"\n");
    report += std::wstring(L"elevated copy: ") + (state.is_elevated_copy ? L"yes\n" : L"no\n");
    report += L"setup parameters: \"" + std::wstring(state.setup_parameters) + L"\"\n";
    report += std::wstring(L"password: ") + (state.global_password[0] != 0 ? L"given\n" : L"not given\n");

    try {
        DiskFile module;
        if (module.OpenOrReport(state.module_path)) {
            FoundSignature found = FindArchiveSignature(module);
            if (found.format == SIGNATURE_NONE || found.format == SIGNATURE_FUTURE) {
                ShowMessage(MK_BAD_ARCHIVE, state.module_path);
                SetExitCode(ZOF_EXIT_FATAL);
            }
            FormatInt64(found.offset, number, 24);
            report += std::wstring(L"archive: format ") + FormatName(found.format);
            if (found.format != SIGNATURE_NONE) report += std::wstring(L" at offset ") + number;
            report += L"\n";
            module.Close();
        }
    } catch (ZOF_EXIT) {
        // The error state holds the code; the run ends here as after any fatal failure.
    } catch (const std::bad_alloc&) {
        ShowMessage(MK_OUT_OF_MEMORY);
        SetExitCode(ZOF_EXIT_MEMORY);
    }

    if (CurrentExitCode() == ZOF_EXIT_OK && state.cancelled) SetExitCode(ZOF_EXIT_CANCEL);
    int32_t exitCode = ComputeExitCode(CurrentExitCode(), state);
    ClearPresetPassword();

    report += ui.lines;
    FormatInt64(exitCode, number, 24);
    report += L"exit code: " + std::wstring(number) + L"\n";
    WriteReport(report);
    SetCurrentInterface(nullptr);
    return exitCode;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    return RunShell();
}
