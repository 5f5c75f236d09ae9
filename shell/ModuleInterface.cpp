// The module's side of the user-interface boundary: the engine's log lines, progress and
// questions reach the start dialog (through its view) and the prompt dialogs. The run's answers
// live here in ShellState: the cancel flag, the password kept for the run and the overwrite
// answers given in advance; the dialogs only ask.
#include "platform/win32/WinInclude.h"

#include <iterator>

#include "platform/Format.h"
#include "platform/Memory.h"
#include "resources/Resource.h"
#include "shell/ModuleShell.h"
#include "shell/ShellState.h"
#include "ui/ModuleUi.h"
#include "ui/portable/StringTable.h"

namespace {

// The limit of texts built from file names.
constexpr size_t NAME_LINE_CAPACITY = 2560;

const wchar_t* LastComponent(const wchar_t* path)
{
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p != 0; ++p)
        if (*p == L'\\' || *p == L'/') name = p + 1;
    return name;
}

HWND Owner() { return static_cast<HWND>(TheShellState().main_window); }

}  // namespace

void ModuleInterface::LogErrorLine(const wchar_t* text)
{
    if (TheShellState().cancelled || text == nullptr || text[0] == 0) return;
    DWORD saved = GetLastError();
    ::LogErrorLine(text);
    if (saved != 0) SetLastError(saved);
}

void ModuleInterface::CountError() { ++TheShellState().error_count; }

void ModuleInterface::ShowArchiveLine(const wchar_t* archiveName)
{
    wchar_t line[NAME_LINE_CAPACITY];
    FormatText(line, std::size(line), GetString(IDS_EXTRACTING), LastComponent(archiveName));
    AppendLogLine(false, line);
}

bool ModuleInterface::ShowEntryName(const wchar_t* name, bool skipping)
{
    ShellState& state = TheShellState();
    StartView* view = CurrentStartView();
    if (view != nullptr) {
        wchar_t line[NAME_LINE_CAPACITY];
        FormatText(line, std::size(line), GetString(skipping ? IDS_SKIPPING : IDS_CMDEXTRACTING),
                   name);
        view->SetCurrentFile(line);
    }
    ::PumpOneMessage(Owner());
    return !state.cancelled;
}

void ModuleInterface::SetProgress(uint64_t done, uint64_t total)
{
    uint64_t percent = total == 0 ? 0 : (done > total ? 100 : done * 100 / total);
    StartView* view = CurrentStartView();
    if (view != nullptr) view->SetProgress(static_cast<uint32_t>(percent));
    ::PumpOneMessage(Owner());
}

void ModuleInterface::PumpOneMessage() { ::PumpOneMessage(Owner()); }
bool ModuleInterface::IsCancelled() const { return TheShellState().cancelled; }
void ModuleInterface::SetCancelled() { TheShellState().cancelled = true; }

int32_t ModuleInterface::ShowMessageBox(const wchar_t* text, const wchar_t* caption,
                                        uint32_t style)
{
    return ::ShowMessageBox(Owner(), text, caption, style);
}

bool ModuleInterface::RequestPassword(PasswordKind kind, const wchar_t* fileName, wchar_t* out,
                                      size_t capacity)
{
    ShellState& state = TheShellState();
    if (state.global_password.IsSet()) {
        wchar_t revealed[PASSWORD_CHARS];
        state.global_password.Get(revealed);
        lstrcpynW(out, revealed, static_cast<int>(capacity));
        WipeMemory(revealed, sizeof(revealed));
        return true;
    }
    HWND owner = Owner();
    // An archive password may be asked before the start dialog is visible (silent mode 1); an
    // invisible owner would hide the question too.
    if (kind == PASSWORD_FOR_ARCHIVE && owner != nullptr && !IsWindowVisible(owner))
        owner = nullptr;
    bool ok = RunPasswordDialog(owner, fileName, out, capacity);
    if (!ok) {
        out[0] = 0;
        state.cancelled = true;
        return false;
    }
    if (out[0] != 0)
        state.global_password.Set(out);
    return true;
}

void ModuleInterface::ForgetPassword()
{
    ShellState& state = TheShellState();
    state.global_password.Clear();
}

ReplaceAnswer ModuleInterface::AskReplace(const ReplaceQuestion& question)
{
    ShellState& state = TheShellState();
    if (state.overwrite_all) return REPLACE_YES;
    if (state.skip_all) return REPLACE_NO;
    return RunReplaceDialog(Owner(), question);
}

bool ModuleInterface::AskRename(wchar_t* name, size_t capacity)
{
    return RunRenameDialog(Owner(), name, capacity);
}

bool ModuleInterface::AskNextVolume(wchar_t* name, size_t capacity)
{
    return RunNextVolumeDialog(Owner(), name, capacity);
}
