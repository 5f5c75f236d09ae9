// The run sequence inside the start dialog: what initialisation does (the comment, the script
// passes, the text, the license, the silent start), what OK does (the destination, the access
// check, the passes around extraction, the end-of-run summary) and what Cancel does. The dialog
// renders; every decision here reads and writes ShellState. Also the message log's entry points
// and the finish after a failure, which decide from the same state.
// Extraction runs inside OnOk on the GUI thread; a second OK arriving through the progress
// pump re-enters OnOk and means Pause.
#include "platform/win32/WinInclude.h"

#include <iterator>

#include "platform/ErrorState.h"
#include "platform/Format.h"
#include "resources/Resource.h"
#include "shell/ModuleShell.h"
#include "shell/ShellState.h"
#include "ui/ModuleUi.h"
#include "ui/portable/StringTable.h"

namespace {

// Longest formatted log line and the limit of the first line built from the folder name.
constexpr size_t LOG_LINE_CAPACITY = 5120;
constexpr size_t FOLDER_LINE_CAPACITY = 2176;
constexpr size_t DEFAULT_TEXT_CAPACITY = 8192;

std::wstring report_lines;  // see ModuleReportLines
StartView* theView = nullptr;

// The default explanation when the script gives none: the install or extract wording, then the
// lines about the destination.
std::wstring DefaultText(bool setupPresent)
{
    std::wstring text;
    auto add = [&](uint32_t id) {
        text += L" ";
        text += GetString(id);
    };
    add(setupPresent ? IDS_TITLE1 : IDS_TITLE1A);
    for (uint32_t id = IDS_TITLE2; id <= IDS_TITLE6; ++id) add(id);
    if (text.size() >= DEFAULT_TEXT_CAPACITY) text.resize(DEFAULT_TEXT_CAPACITY - 1);
    return text;
}

// The license dialog over the script's license; the texts are the dialog's once shown.
bool RunScriptLicense(ScriptTexts& texts)
{
    bool accepted = RunLicenseDialog(texts.license_title.c_str(), texts.license_text);
    texts.license_title.clear();
    texts.license_text.clear();
    return accepted;
}

class StartSequence final : public StartEvents {
public:
    void OnInit(StartView& view) override;
    void OnOk() override;
    void OnCancel() override;

private:
    void TogglePause(StartView& view);
};

void StartSequence::OnInit(StartView& view)
{
    ShellState& state = TheShellState();
    theView = &view;
    state.main_window = view.Window();

    if (state.preset_destination[0] != 0) {
        view.SetDestination(state.preset_destination);
    } else {
        wchar_t current[PATH_CAPACITY] = {};
        GetCurrentDirectoryW(static_cast<DWORD>(std::size(current)), current);
        view.SetDestination(current);
    }
    view.EnableDestinationCompletion();

    if (!ReadArchiveComment(state.module_path)) state.archive_unusable = true;
    bool hasComment = state.comment_text != nullptr && state.comment_length != 0;
    if (hasComment) RunPass(view, PASS_INIT);
    if (!state.setup_present) {
        view.SetProgressTitle(GetString(IDS_EXTRACTPROGRESS));
        view.SetOkText(GetString(IDS_EXTRACTBUTTON));
    }

    ScriptTexts& texts = TheScriptTexts();
    if (hasComment) {
        RunPass(view, PASS_TEXT);
        if (texts.has_dialog_text && state.silent_mode == SILENT_OFF) {
            view.ShowText(texts.dialog_text);
            texts.dialog_text.clear();  // has_dialog_text stays set: no default text below
        }
        if (state.silent_mode != SILENT_HIDDEN) {
            view.BringToFront();
            if (!state.is_elevated_copy) {
                RunPass(view, PASS_LICENSE);
                if (texts.has_license && !RunScriptLicense(texts)) {
                    state.cancelled = true;
                    view.End(1);
                    return;
                }
            }
        }
        RunPass(view, PASS_TEMP);
        if (state.cancelled) return;  // the TempMode question was declined
    }

    if (!view.LogStarted() && !texts.has_dialog_text && state.silent_mode == SILENT_OFF)
        view.ShowText(DefaultText(state.setup_present));
    if (state.silent_mode == SILENT_AUTO) view.EnableDestination(false);
    if (state.temp_mode) {
        view.EnableBrowse(false);
        view.EnableDestination(false);
    }
    if (state.silent_mode != SILENT_OFF && !state.cancelled) {
        // Mode 1 runs the whole extraction inside initialisation, so the dialog is never shown;
        // the other modes show it and start as if OK had been pressed.
        view.PressOk(state.silent_mode == SILENT_HIDDEN);
    }
    if (state.archive_unusable) view.SetOkText(GetString(IDS_DONE));
}

// Pause: a nested loop inside the click that the extraction's pump delivered, so extraction
// stands still until Continue (or Cancel) is pressed.
void StartSequence::TogglePause(StartView& view)
{
    ShellState& state = TheShellState();
    state.paused = !state.paused;
    view.SetOkText(GetString(state.paused ? IDS_CONTINUE : IDS_PAUSE));
    view.RunMessageLoopWhile([&state] { return state.paused && !state.cancelled; });
}

void StartSequence::OnOk()
{
    ShellState& state = TheShellState();
    StartView& view = *theView;
    if (state.extraction_running && !state.finished) {
        TogglePause(view);
        return;
    }
    wchar_t folder[PATH_CAPACITY] = {};
    view.ReadDestination(folder, std::size(folder));
    if (state.finished || state.archive_unusable) {
        if (state.archive_unusable) state.cancelled = true;
        view.End(1);
        return;
    }

    view.PrepareLog(state.error_count == 0);
    if (state.temp_mode) {
        AppendLogLine(false, GetString(IDS_EXTRFILESTOTEMP));
    } else {
        wchar_t quoted[PATH_CAPACITY];
        lstrcpynW(quoted, folder, static_cast<int>(std::size(quoted)));
        QuoteIfSpaced(quoted, std::size(quoted));
        wchar_t line[FOLDER_LINE_CAPACITY];
        FormatText(line, std::size(line), GetString(IDS_EXTRFILESTO), quoted);
        AppendLogLine(false, line);
    }
    if (!state.is_elevated_copy) StoreSavedPath(folder);
    if (CheckDestinationAccess(view.Window(), folder) != ACCESS_EXTRACT) return;

    state.extracting = true;
    view.EnterProgressLayout(GetString(IDS_PAUSE));

    RunPass(view, PASS_PRESETUP);
    RunPass(view, PASS_DELETE);
    state.extraction_running = true;
    RunExtraction(state.module_path);
    state.extraction_running = false;
    RunPass(view, PASS_SHORTCUT);
    if (!state.cancelled && state.error_count == 0 && state.elevated_process == nullptr)
        RunPass(view, PASS_SETUP);

    view.EnableOk();
    state.extracting = false;
    if (state.error_count > 0 && !state.cancelled) {
        state.finished = true;
        view.SetOkText(GetString(IDS_DONE));
        int32_t code = CurrentExitCode();
        uint32_t textId = code == ZOF_EXIT_CREATE     ? IDS_CREATEERRORS
                          : code == ZOF_EXIT_CHECKSUM ? IDS_CRCERRORS
                                                      : IDS_ERRORS;
        // Both texts are fetched before the box: GetString's buffers rotate.
        std::wstring text = GetString(textId);
        std::wstring caption = GetString(IDS_ERROR);
        view.ShowMessageBox(text.c_str(), caption.c_str(), MB_ICONWARNING);
        return;
    }
    view.End(1);
}

void StartSequence::OnCancel()
{
    ShellState& state = TheShellState();
    state.cancelled = true;
    // During extraction with errors shown, the dialog waits for the extraction to notice the
    // cancel; the OK handler then ends it.
    if (!(state.extracting && state.error_count > 0)) theView->End(0);
}

}  // namespace

StartEvents& TheStartSequence()
{
    static StartSequence sequence;
    return sequence;
}

StartView* CurrentStartView() { return theView; }

const std::wstring& ModuleReportLines() { return report_lines; }

void AppendLogLine(bool error, const wchar_t* text)
{
    report_lines += error ? L"error: " : L"log: ";
    report_lines += text;
    report_lines += L"\n";
    if (theView != nullptr)
        theView->AppendLogLine(error, text);
    else
        PumpOneMessage(nullptr);
}

void LogErrorLine(const wchar_t* text)
{
    ShellState& state = TheShellState();
    if (text != nullptr && text[0] != 0) {
        wchar_t line[LOG_LINE_CAPACITY];
        lstrcpynW(line, text, static_cast<int>(std::size(line)));
        AppendLogLine(true, line);
    }
    ++state.error_count;
}

void FinishAfterFailure()
{
    ShellState& state = TheShellState();
    state.extracting = false;
    state.finished = true;
    state.archive_unusable = true;
    if (theView == nullptr) return;
    theView->ShowAfterFailure();
    bool commentEmpty = state.comment_text == nullptr || state.comment_length == 0;
    if ((commentEmpty && !theView->LogStarted()) || state.error_count == 0) theView->PressOk(true);
}
