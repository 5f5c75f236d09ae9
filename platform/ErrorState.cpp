// The error state: exit-code precedence, message dispatch through the current UserInterface,
// the report operations and the user-break poll. Message texts are fetched by kind from the
// front end's source and
// formatted with the bounded formatter, so a replaced text with more conversions than the kind
// has parameters shows empty fields instead of reading beyond them.
#include "platform/ErrorState.h"

#include "platform/MessageText.h"
#include "platform/SystemError.h"
#include "platform/Text.h"
#include "platform/UserInterface.h"

namespace {

ErrorState theState;

// Longest log line the dispatch builds, terminator included.
constexpr size_t LOG_TEXT_SIZE = 4096;
// The write-error question with the system's text appended.
constexpr size_t RETRY_TEXT_SIZE = 2304;
constexpr size_t SYSTEM_TEXT_SIZE = 512;
// The unknown-encryption text is cut before the code text is added.
constexpr size_t ENCRYPTION_TEXT_SIZE = 256;

// Which parameters a kind hands to its text; TEXT kinds are their first parameter, SHOWN kinds
// are dispatched without a text, CAPTION kinds are never logged.
enum ParamUse { USE_NONE, USE_P1, USE_P2, USE_P2_P3, USE_TEXT, USE_SHOWN, USE_CAPTION };

struct KindUse {
    MessageKind kind;
    ParamUse use;
};

const KindUse KIND_USES[] = {
#define ZOF_MESSAGE_KIND(name, number, parameters) {name, USE_##parameters},
#include "platform/MessageKinds.inc"
#undef ZOF_MESSAGE_KIND
};

const wchar_t* OrEmpty(const wchar_t* p)
{
    return p != nullptr ? p : L"";
}

}  // namespace

const wchar_t* const GROW_LIMIT_TEXT = L"Maximum allowed array size (%u) is exceeded";

ErrorState& TheErrorState()
{
    return theState;
}

void ResetErrorState()
{
    theState.currentCode = ZOF_EXIT_OK;
}

void SetExitCode(ZOF_EXIT code)
{
    ZOF_EXIT& current = theState.currentCode;
    switch (code) {
    case ZOF_EXIT_WARNING:
    case ZOF_EXIT_CANCEL:
        if (current == ZOF_EXIT_OK) current = code;
        break;
    case ZOF_EXIT_FATAL:
        if (current == ZOF_EXIT_OK || current == ZOF_EXIT_WARNING) current = code;
        break;
    case ZOF_EXIT_CHECKSUM:
        // A checksum error that follows a wrong password is the password's consequence.
        if (current != ZOF_EXIT_PASSWORD) current = code;
        break;
    default:
        current = code;
        break;
    }
}

void EndRun(ZOF_EXIT code)
{
    SetExitCode(code);
    throw code;
}

void FormatMessageKind(MessageKind kind, const wchar_t* const params[8], wchar_t* out, size_t size)
{
    if (out == nullptr || size == 0) return;
    out[0] = 0;
    if (kind == MK_UNKNOWN_ENCRYPTION) {
        wchar_t first[ENCRYPTION_TEXT_SIZE];
        FormatText(first, ENCRYPTION_TEXT_SIZE, MessageText(kind), OrEmpty(params[1]));
        if (first[0] == 0) return;
        FormatText(out, size, L"%s: %s", first, OrEmpty(params[2]));
        return;
    }
    for (const KindUse& k : KIND_USES) {
        if (k.kind != kind) continue;
        if (k.use == USE_TEXT) {
            FormatText(out, size, L"%s", OrEmpty(params[0]));
            return;
        }
        if (k.use == USE_SHOWN || k.use == USE_CAPTION) return;
        const wchar_t* pattern = MessageText(kind);
        if (pattern[0] == 0) return;
        switch (k.use) {
        case USE_P1: FormatText(out, size, pattern, OrEmpty(params[0])); break;
        case USE_P2: FormatText(out, size, pattern, OrEmpty(params[1])); break;
        case USE_P2_P3: FormatText(out, size, pattern, OrEmpty(params[1]), OrEmpty(params[2])); break;
        default: FormatText(out, size, pattern); break;
        }
        return;
    }
}

void ShowMessage(MessageKind kind, const wchar_t* p1, const wchar_t* p2, const wchar_t* p3,
                 const wchar_t* p4, const wchar_t* p5, const wchar_t* p6, const wchar_t* p7,
                 const wchar_t* p8)
{
    UserInterface& ui = CurrentInterface();
    uint32_t savedError = LastSystemError();
    if (kind == MK_COUNT_ERROR) {
        ui.CountError();
    } else if (kind == MK_WRONG_PASSWORD) {
        ui.ShowMessageBox(MessageText(MK_WRONG_PASSWORD), MessageText(MK_ERROR_CAPTION), UI_MB_OK);
    } else if (!ui.IsCancelled()) {
        const wchar_t* const params[8] = {p1, p2, p3, p4, p5, p6, p7, p8};
        wchar_t text[LOG_TEXT_SIZE];
        FormatMessageKind(kind, params, text, LOG_TEXT_SIZE);
        if (text[0] != 0) ui.LogErrorLine(text);
        else ui.ShowUntextedMessage(kind, p1, p2);
    }
    SetLastSystemError(savedError);
}

void ShowTextArgs(const wchar_t* format, const FormatArg* args, size_t count)
{
    wchar_t text[SHOW_TEXT_SIZE];
    FormatTextArgs(text, SHOW_TEXT_SIZE, format, args, count);
    ShowMessage(MK_TEXT, text);
}

bool SystemErrorText(wchar_t* buffer, size_t size)
{
    uint32_t code = LastSystemError();
    if (code == 0) return false;
    return SystemErrorTextFor(code, buffer, size);
}

void ReportOpenError(const wchar_t* archive, const wchar_t* file)
{
    // A file that cannot be opened right after a cancel is the cancel's doing: end with 255.
    PollUserBreak();
    ShowMessage(MK_CANNOT_OPEN, archive, file);
    SetExitCode(ZOF_EXIT_OPEN);
}

void ReportCreateError(const wchar_t* archive, const wchar_t* file)
{
    ShowMessage(MK_CANNOT_CREATE, archive, file);
    SetExitCode(ZOF_EXIT_CREATE);
}

void ReportCloseError(const wchar_t* file)
{
    ShowMessage(MK_CLOSE_ERROR, file);
    SetExitCode(ZOF_EXIT_FATAL);
}

void ReportReadError(const wchar_t* archive, const wchar_t* file)
{
    ShowMessage(MK_READ_ERROR, archive, file);
    EndRun(ZOF_EXIT_FATAL);
}

void ReportSeekError(const wchar_t* file)
{
    ShowMessage(MK_SEEK_ERROR, nullptr, file);
    EndRun(ZOF_EXIT_FATAL);
}

void ReportWriteError(const wchar_t* archive, const wchar_t* file)
{
    ShowMessage(MK_WRITE_ERROR, archive, file);
    EndRun(ZOF_EXIT_WRITE);
}

void ReportMemoryError()
{
    ShowMessage(MK_OUT_OF_MEMORY);
    EndRun(ZOF_EXIT_MEMORY);
}

void ReportUnknownMethod(const wchar_t* archive, const wchar_t* entry)
{
    ShowMessage(MK_UNKNOWN_METHOD, archive, entry);
    SetExitCode(ZOF_EXIT_FATAL);
}

bool AskRetryWrite(const wchar_t* file)
{
    wchar_t text[RETRY_TEXT_SIZE];
    FormatText(text, RETRY_TEXT_SIZE, MessageText(MK_WRITE_ERROR), OrEmpty(file));
    wchar_t systemText[SYSTEM_TEXT_SIZE];
    if (SystemErrorText(systemText, SYSTEM_TEXT_SIZE)) {
        AppendBounded(text, L"\r\n", RETRY_TEXT_SIZE);
        AppendBounded(text, systemText, RETRY_TEXT_SIZE);
    }
    uint32_t savedError = LastSystemError();
    int32_t answer = CurrentInterface().ShowMessageBox(text, MessageText(MK_ERROR_CAPTION),
                                                       UI_MB_RETRYCANCEL | UI_MB_ICONEXCLAMATION);
    SetLastSystemError(savedError);
    return answer == UI_IDRETRY;
}

void PollUserBreak()
{
    UserInterface& ui = CurrentInterface();
    ui.PumpOneMessage();
    if (ui.IsCancelled()) EndRun(ZOF_EXIT_CANCEL);
    KeepSystemAwake();
}
