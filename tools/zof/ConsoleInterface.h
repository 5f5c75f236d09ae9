// The zof tool's UserInterface: messages and entry names on the console, a progress bar on
// stderr when stderr is a terminal, questions asked on the terminal when stdin is one, and
// answered from the command-line flags otherwise (no flag: existing files are kept).
#pragma once
#include <cstdint>
#include <string>

#include "crypto/ProtectedPassword.h"
#include "platform/UserInterface.h"

enum ConsoleVerb { VERB_EXTRACT, VERB_TEST, VERB_LIST, VERB_ADD };

class ConsoleInterface : public UserInterface {
public:
    ConsoleInterface();

    void LogErrorLine(const wchar_t* text) override;
    // Fatal failures the module's table leaves without a text still get a line here.
    void ShowUntextedMessage(uint32_t kind, const wchar_t* archive, const wchar_t* file) override;
    void ShowArchiveLine(const wchar_t* archiveName) override;
    bool ShowEntryName(const wchar_t* name, bool skipping) override;
    void SetProgress(uint64_t done, uint64_t total) override;
    void PumpOneMessage() override {}
    bool IsCancelled() const override;
    void SetCancelled() override;
    ReplaceAnswer AskReplace(const ReplaceQuestion& question) override;
    bool AskRename(wchar_t* name, size_t capacity) override;
    // Asked on the terminal: the path of the missing volume (empty to give up). Without a
    // terminal nobody can answer, and the missing volume is reported.
    bool AskNextVolume(wchar_t* name, size_t capacity) override;
    // Asked on the terminal without echo; a password typed once is handed out again for later
    // entries and archives until it turns out wrong. Without a terminal nobody can answer: a
    // clear error is shown and the run counts as cancelled.
    bool RequestPassword(PasswordKind kind, const wchar_t* fileName, wchar_t* out,
                         size_t capacity) override;
    void ForgetPassword() override { entered.Clear(); }
    // A message box on the console: its text as an error line; the refusing answer.
    int32_t ShowMessageBox(const wchar_t* text, const wchar_t* caption, uint32_t style) override;

    // Ends a progress bar line before other output.
    void EndProgressLine();

    ConsoleVerb verb = VERB_EXTRACT;
    bool quiet = false;
    bool interactive = false;     // stdin and stderr are terminals: questions are asked
    bool progressBar = false;     // stderr is a terminal
    int errors = 0;

private:
    std::wstring Ask(const std::wstring& prompt);
    int lastPercent = -1;
    ProtectedPassword entered;  // the password typed during this run, if any
};

// Writes text as UTF-8 to stdout or stderr.
void PrintOut(const std::wstring& text);
void PrintError(const std::wstring& text);
// Text that carries names or a comment from an archive, as it is shown: "\\" becomes "/" on
// POSIX, and with escapeControls every control character (C0, DEL, C1; line breaks and tabs
// only without keepLineBreaks) is written as "\\x" and two hex digits.
std::wstring DisplayText(const std::wstring& text, bool escapeControls, bool keepLineBreaks);
// Prints such text and a line break; control characters are escaped when the stream is a
// terminal.
void PrintNameOut(const std::wstring& text, bool keepLineBreaks = false);
void PrintNameError(const std::wstring& text, bool keepLineBreaks = false);
// Installs the handler that marks the run as cancelled on Ctrl+C and on a termination request.
void InstallBreakHandler();
