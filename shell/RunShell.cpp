// The module's run from the first instruction to the exit code: GUI start-up, the command line
// and the environment for started programs, icon, logo and message catalog, the modal start
// dialog (inside which the script, extraction and setup happen), then clean-up and the exit
// code. Also the two engine calls of the run sequence (shell/StartSequence.cpp): reading the
// comment and extracting.
// Nothing thrown by the engine leaves this file: both calls end in FinishAfterFailure.
// The module has no console: when the variable ZOFSFX_REPORT names a file, the run's variables,
// log lines and exit code are written there as UTF-8 lines for the system tests and the demo
// (an elevated copy's to that name plus ".elevated").
// The password never appears there.
#include "platform/win32/WinInclude.h"

#include <commctrl.h>
#include <objidl.h>
#include <gdiplus.h>
#include <ole2.h>
#include <shlobj.h>

#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "archive/ArchiveReader.h"
#include "extract/PasswordNegotiation.h"
#include "extract/StatusReport.h"
#include "extract/ExtractOptions.h"
#include "extract/Extractor.h"
#include "platform/Environment.h"
#include "platform/ErrorState.h"
#include "platform/Memory.h"
#include "platform/Text.h"
#include "platform/win32/SystemLibraries.h"
#include "shell/CommandLine.h"
#include "shell/ElevatedCopy.h"
#include "shell/LoadGuard.h"
#include "shell/ModuleShell.h"
#include "shell/ShellState.h"
#include "ui/ModuleUi.h"
#include "ui/portable/StringTable.h"

namespace {

// Every control class the dialogs may use: the standard set, dates, extended combo boxes,
// bars.
constexpr DWORD COMMON_CONTROL_CLASSES = 0x7FF;

std::wstring Variable(const wchar_t* name)
{
    std::vector<wchar_t> value(COMMAND_TOKEN_CAPACITY);
    if (!GetEnvironmentText(name, value.data(), value.size())) return L"(not set)";
    return std::wstring(L"\"") + value.data() + L"\"";
}

void WriteReport(int32_t exitCode)
{
    wchar_t reportName[PATH_CAPACITY];
    if (!GetEnvironmentText(L"ZOFSFX_REPORT", reportName, PATH_CAPACITY) || reportName[0] == 0)
        return;
    ShellState& state = TheShellState();
    // An elevated copy inherits the variable: its report goes beside the first process's.
    if (state.is_elevated_copy) AppendBounded(reportName, L".elevated", PATH_CAPACITY);
    std::wstring report;
    report += L"module: " + std::wstring(state.module_path) + L"\n";
    for (const wchar_t* name : {L"sfxname", L"sfxstime", L"sfxcmd", L"sfxpar"})
        report += std::wstring(name) + L"=" + Variable(name) + L"\n";
    report += L"destination: \"" + std::wstring(state.preset_destination) + L"\"\n";
    report += L"temp folder: \"" + std::wstring(state.temp_folder) + L"\"\n";
    report += ModuleReportLines();
    report += L"errors: " + std::to_wstring(state.error_count) + L"\n";
    report += L"exit code: " + std::to_wstring(exitCode) + L"\n";
    std::string utf8 = ToUtf8(report.c_str());
    HANDLE file = CreateFileW(reportName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    CloseHandle(file);
}

}  // namespace

namespace {

// The module's own archive, opened once: the comment is read from it when the dialog starts,
// and the extraction goes on from the same reader, so neither the opening nor the comment is
// done twice.
struct ModuleArchive {
    ExtractOptions options;
    PasswordNegotiation passwords{options};
    ArchiveReader reader;
    ModuleArchive() { reader.passwords = &passwords; }
};
std::unique_ptr<ModuleArchive> theModuleArchive;

}  // namespace

bool ReadArchiveComment(const wchar_t* modulePath)
{
    ShellState& state = TheShellState();
    try {
        theModuleArchive.reset(new ModuleArchive);
        ArchiveReader& reader = theModuleArchive->reader;
        reader.OpenArchive(modulePath);
        ReportFindings(reader);  // failures go to the log
        if (reader.FatalError()) return false;
        std::vector<wchar_t> text;
        bool haveComment = reader.ReadComment(text);
        ReportFindings(reader);
        if (haveComment) {
            size_t length = 0;
            while (length < text.size() && text[length] != 0) ++length;
            wchar_t* copy = new (std::nothrow) wchar_t[length + 1];
            if (copy != nullptr) {
                std::copy(text.begin(), text.begin() + length, copy);
                copy[length] = 0;
                delete[] state.comment_text;
                state.comment_text = copy;
                state.comment_length = length;
            }
        }
        return true;
    } catch (const std::bad_alloc&) {
        ShowMessage(MK_OUT_OF_MEMORY);
        SetExitCode(ZOF_EXIT_MEMORY);
        FinishAfterFailure();
    } catch (...) {
        FinishAfterFailure();
    }
    return true;
}

void RunExtraction(const wchar_t* modulePath)
{
    ShellState& state = TheShellState();
    try {
        if (!theModuleArchive) theModuleArchive.reset(new ModuleArchive);
        ExtractOptions& options = theModuleArchive->options;
        ArchiveReader& reader = theModuleArchive->reader;
        options.command = L'X';
        options.name_masks = {L"*"};
        options.archive_names.push_back(modulePath);
        options.mtime_mode = options.ctime_mode = options.atime_mode = 2;
        options.freshen = state.script_freshen;
        options.update = state.script_update;
        options.restore_security = true;
        options.allow_any_link_target = false;
        {
            Extractor extractor(options);
            extractor.Run(reader.HasHandle() ? &reader : nullptr);
        }
        theModuleArchive.reset();
    } catch (const std::bad_alloc&) {
        ShowMessage(MK_OUT_OF_MEMORY);
        SetExitCode(ZOF_EXIT_MEMORY);
        FinishAfterFailure();
    } catch (...) {
        FinishAfterFailure();
    }
}

int RunShell()
{
    GuardAgainstPlantedDlls(true);
    ResetShellState();
    ShellState& state = TheShellState();
    ModuleHandles& handles = TheModuleHandles();
    static ModuleInterface moduleInterface;
    SetCurrentInterface(&moduleInterface);
    // The engine's messages show the module's string table (and, once loaded, the catalog).
    InstallModuleMessageTexts();

    GetCurrentDirectoryW(static_cast<DWORD>(std::size(state.start_directory)),
                         state.start_directory);
    LoadFromSystemDirectory(L"riched20.dll");
    OleInitialize(nullptr);
    INITCOMMONCONTROLSEX controls = {sizeof(controls), COMMON_CONTROL_CLASSES};
    InitCommonControlsEx(&controls);
    Gdiplus::GdiplusStartupInput gdiplusInput;
    ULONG_PTR gdiplusToken = 0;
    Gdiplus::GdiplusStartup(&gdiplusToken, &gdiplusInput, nullptr);

    const wchar_t* commandLine = GetCommandLineW();
    if (commandLine != nullptr) ParseCommandLine(commandLine, state);
    // An elevated copy publishes the first process's command line, which comes with the
    // hand-over; without one it leaves both variables unset.
    if (state.is_elevated_copy)
        TakeOverElevationBlock();
    else
        SetCommandEnvironment(commandLine != nullptr ? commandLine : L"");

    GetModuleFileNameW(nullptr, state.module_path, static_cast<DWORD>(std::size(state.module_path)));
    SetEnvironmentText(L"sfxname", state.module_path);
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t startTime[50];
    FormatStartTime(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                    now.wMilliseconds, startTime, std::size(startTime));
    SetEnvironmentText(L"sfxstime", startTime);

    handles.instance = GetModuleHandleW(nullptr);
    handles.app_icon = LoadIconW(handles.instance, MAKEINTRESOURCEW(100));
    handles.logo_bitmap = LoadLogo();
    LoadCatalog(state.module_path);

    // Everything runs from the start dialog; where it cannot be made (no display to show it on)
    // nothing was extracted, which must not end as a finished installation.
    if (RunStartDialog(handles.instance, TheStartSequence()) == -1) SetExitCode(ZOF_EXIT_FATAL);

    TheTextView().Clear();
    TheLicenseView().Clear();
    if (state.cleanup_delay_ms != 0) Sleep(state.cleanup_delay_ms);
    if (state.temp_mode) DeleteTempFolder();

    state.global_password.Clear();
    delete[] state.comment_text;
    state.comment_text = nullptr;
    state.comment_length = 0;
    if (handles.app_icon != nullptr) DestroyIcon(handles.app_icon);
    if (handles.logo_bitmap != nullptr) DeleteObject(handles.logo_bitmap);

    if (CurrentExitCode() == ZOF_EXIT_OK && state.cancelled) SetExitCode(ZOF_EXIT_CANCEL);
    if (state.elevated_process != nullptr) {
        WaitWithoutDispatch(static_cast<HANDLE>(state.elevated_process));
        CloseHandle(static_cast<HANDLE>(state.elevated_process));
        state.elevated_process = nullptr;
    }
    int code = ComputeExitCode(CurrentExitCode(), state);
    WriteReport(code);
    SetCurrentInterface(nullptr);
    Gdiplus::GdiplusShutdown(gdiplusToken);
    OleUninitialize();
    return code;
}
