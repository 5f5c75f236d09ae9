// The run's exit code and the one road by which problems reach the user. Code that meets a
// problem calls a report operation: it shows the message through the current UserInterface,
// raises the exit code by fixed precedence and, when extraction cannot go on, ends the run by
// throwing a ZOF_EXIT value that the shell or the zof tool catches in one place.
// The state is process-wide and used by the thread that drives extraction; worker threads reach
// it only through the worker pool, which hands their failures back to that thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/Format.h"

// The stored exit code and the type of the thrown value that ends a run.
enum ZOF_EXIT : int32_t {
    ZOF_EXIT_OK = 0,
    ZOF_EXIT_WARNING = 1,
    ZOF_EXIT_FATAL = 2,
    ZOF_EXIT_CHECKSUM = 3,
    ZOF_EXIT_WRITE = 5,
    ZOF_EXIT_OPEN = 6,
    ZOF_EXIT_MEMORY = 8,
    ZOF_EXIT_CREATE = 9,
    ZOF_EXIT_NO_FILES = 10,
    ZOF_EXIT_PASSWORD = 11,
    ZOF_EXIT_CANCEL = 255,
};

// Numbered message kinds, from the one list in platform/MessageKinds.inc. Their texts belong
// to the front end (platform/MessageText.h); kinds without a text there show nothing.
enum MessageKind : int32_t {
#define ZOF_MESSAGE_KIND(name, number, parameters) name = number,
#include "platform/MessageKinds.inc"
#undef ZOF_MESSAGE_KIND
};

// The process-wide record. currentCode only changes through SetExitCode (and the test reset).
struct ErrorState {
    ZOF_EXIT currentCode = ZOF_EXIT_OK;
};

ErrorState& TheErrorState();
inline ZOF_EXIT CurrentExitCode() { return TheErrorState().currentCode; }

// Back to exit code 0: used by tests between cases and by a tool that runs several jobs.
void ResetErrorState();

// Applies the precedence: warning and cancel only over 0, fatal over 0 and 1, checksum over
// anything but a wrong password, every other code replaces the stored one.
void SetExitCode(ZOF_EXIT code);
inline void SetExitCode(int32_t code) { SetExitCode(static_cast<ZOF_EXIT>(code)); }

// SetExitCode, then throws the code as a ZOF_EXIT value.
[[noreturn]] void EndRun(ZOF_EXIT code);
[[noreturn]] inline void EndRun(int32_t code) { EndRun(static_cast<ZOF_EXIT>(code)); }

// Up to eight wide text parameters; absent ones count as empty strings.
void ShowMessage(MessageKind kind, const wchar_t* p1 = nullptr, const wchar_t* p2 = nullptr,
                 const wchar_t* p3 = nullptr, const wchar_t* p4 = nullptr,
                 const wchar_t* p5 = nullptr, const wchar_t* p6 = nullptr,
                 const wchar_t* p7 = nullptr, const wchar_t* p8 = nullptr);

// The text shown (after the string lookup and formatting) for a message kind, without showing
// it: what the log would receive, or an empty text when the kind shows nothing. Used by the
// dispatch itself and by the tool's log.
void FormatMessageKind(MessageKind kind, const wchar_t* const params[8], wchar_t* out, size_t size);

// Longest text ShowText produces, terminator included; longer results are cut.
constexpr size_t SHOW_TEXT_SIZE = 1024;

// Formats into SHOW_TEXT_SIZE characters and shows the result as MK_TEXT.
void ShowTextArgs(const wchar_t* format, const FormatArg* args, size_t count);
template <typename... Args>
void ShowText(const wchar_t* format, const Args&... args)
{
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    ShowTextArgs(format, list, sizeof...(Args));
}

// The system's text for the thread's last error; false when there is no error or no text.
bool SystemErrorText(wchar_t* buffer, size_t size);

// Report operations: each shows its message kind and records its exit code; the ones marked
// [[noreturn]] end the run. The archive name may be null.
void ReportOpenError(const wchar_t* archive, const wchar_t* file);
void ReportCreateError(const wchar_t* archive, const wchar_t* file);
void ReportCloseError(const wchar_t* file);
[[noreturn]] void ReportReadError(const wchar_t* archive, const wchar_t* file);
[[noreturn]] void ReportSeekError(const wchar_t* file);
[[noreturn]] void ReportWriteError(const wchar_t* archive, const wchar_t* file);
[[noreturn]] void ReportMemoryError();
void ReportUnknownMethod(const wchar_t* archive, const wchar_t* entry);

// The Retry/Cancel question after a failed write; true means retry. The thread's last system
// error is the same after the question as before it.
bool AskRetryWrite(const wchar_t* file);

// Called by long loops: pumps one pending UI message, ends the run with 255 after a cancel and
// keeps the computer from sleeping.
void PollUserBreak();
