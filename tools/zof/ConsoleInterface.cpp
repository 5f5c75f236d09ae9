// Console side of the user-interface boundary for the zof tool.
#include "tools/zof/ConsoleInterface.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <io.h>
// The Windows runtime names on Windows, the POSIX names elsewhere.
#define ZOF_ISATTY _isatty
#define ZOF_FILENO _fileno
#else
#include <unistd.h>
#define ZOF_ISATTY isatty
#define ZOF_FILENO fileno
#endif

#include "platform/ConsoleInput.h"
#include "platform/ErrorState.h"
#include "platform/Format.h"
#include "platform/Memory.h"
#include "platform/PathNames.h"
#include "tools/zof/ToolMessages.h"
#include "platform/Text.h"

namespace {

// Set by the Ctrl+C handler; the engine notices it at its next poll.
volatile std::sig_atomic_t breakRequested = 0;

// The handler only sets the flag. IsCancelled reads it, and SetCancelled sets the same flag.
void OnBreak(int)
{
    breakRequested = 1;
}

// The bar has 40 cells. EndProgressLine blanks 48 columns, which also covers the "[" and the "]
// 100%" tail (47 characters in all).
constexpr int PROGRESS_WIDTH = 40;

// Flushes at once, so a progress line drawn with "\r" shows before the next update.
void Print(FILE* stream, const std::wstring& text)
{
    std::string utf8 = ToUtf8(text.c_str());
    fwrite(utf8.data(), 1, utf8.size(), stream);
    fflush(stream);
}

bool IsTerminal(FILE* stream)
{
    return ZOF_ISATTY(ZOF_FILENO(stream)) != 0;
}

}  // namespace

std::wstring DisplayText(const std::wstring& text, bool escapeControls, bool keepLineBreaks)
{
    std::wstring shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        wchar_t c = text[i];
        // A line break of a message box text ("\r\n") is one break on the console.
        if (keepLineBreaks && c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;
#ifndef _WIN32
        // The engine builds paths with backslashes; on this system "/" is what the user types
        // and sees, and no name here can hold a literal backslash.
        if (c == L'\\') {
            shown += L'/';
            continue;
        }
#endif
        // C0 controls, DEL and 0x80 to 0x9F count as controls; with keepLineBreaks, "\n" and "\t"
        // pass through unchanged.
        bool control = c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
        if (keepLineBreaks && (c == L'\n' || c == L'\t')) control = false;
        if (!escapeControls || !control) {
            shown += c;
            continue;
        }
        // An escape sequence in an archive's name or comment must not reach the terminal,
        // where it could move the cursor, rewrite earlier lines or retitle the window.
        wchar_t code[8];
        // ESC (0x1B), for example, becomes the four characters "\x1b".
        FormatText(code, std::size(code), L"\\x%02x", static_cast<unsigned>(c));
        shown += code;
    }
    return shown;
}

void PrintOut(const std::wstring& text) { Print(stdout, text); }
void PrintError(const std::wstring& text) { Print(stderr, text); }

void PrintNameOut(const std::wstring& text, bool keepLineBreaks)
{
    // Escaping happens only on a terminal, so output redirected to a file or pipe keeps the raw
    // characters.
    Print(stdout, DisplayText(text, IsTerminal(stdout), keepLineBreaks) + L"\n");
}

void PrintNameError(const std::wstring& text, bool keepLineBreaks)
{
    Print(stderr, DisplayText(text, IsTerminal(stderr), keepLineBreaks) + L"\n");
}

void InstallBreakHandler()
{
    // A termination request is handled as a break: the run ends at its next poll with 255, and
    // the file being written is removed.
    std::signal(SIGINT, OnBreak);
    std::signal(SIGTERM, OnBreak);
#ifdef SIGHUP
    std::signal(SIGHUP, OnBreak);
#endif
}

ConsoleInterface::ConsoleInterface()
{
    // The bar needs stderr to be a terminal, and questions need stdin as well, so interactive
    // implies progressBar.
    progressBar = ZOF_ISATTY(ZOF_FILENO(stderr)) != 0;
    interactive = progressBar && ZOF_ISATTY(ZOF_FILENO(stdin)) != 0;
}

void ConsoleInterface::EndProgressLine()
{
    // A non-negative lastPercent means a bar is on screen. It is blanked and the cursor returned
    // to column 0; -1 then marks it as gone.
    if (lastPercent >= 0) {
        Print(stderr, L"\r" + std::wstring(PROGRESS_WIDTH + 8, L' ') + L"\r");
        lastPercent = -1;
    }
}

void ConsoleInterface::LogErrorLine(const wchar_t* text)
{
    // Every error line is counted, including the texts of message boxes.
    errors++;
    EndProgressLine();
    PrintNameError(text, true);
}

void ConsoleInterface::ShowUntextedMessage(uint32_t kind, const wchar_t* archive,
                                           const wchar_t* file)
{
    // The file name wins when it is non-empty, then the archive name, then an empty name.
    const wchar_t* name = file != nullptr && file[0] != 0 ? file : archive != nullptr ? archive : L"";
    // A pipe or a terminal given as the archive fails here: archives are read by position.
    if (kind == MK_SEEK_ERROR) LogErrorLine((std::wstring(L"Cannot seek in ") + name).c_str());
    // Any other kind prints nothing here.
    if (kind == MK_KEY_WORK_LIMIT)
        LogErrorLine((std::wstring(L"Skipped ") + name +
                      L": its key would exceed the key derivation work allowed for one password")
                         .c_str());
}

void ConsoleInterface::ShowArchiveLine(const wchar_t* archiveName)
{
    if (quiet) return;
    wchar_t line[1024];
    FormatText(line, std::size(line), ArchiveLineText(), archiveName);
    EndProgressLine();
    PrintNameOut(line);
}

bool ConsoleInterface::ShowEntryName(const wchar_t* name, bool skipping)
{
    if (!quiet && !skipping) {
        EndProgressLine();
        PrintNameOut(std::wstring(verb == VERB_TEST ? L"Testing " : L"Extracting ") + name);
    }
    // Returns false once a break was requested, even when quiet or skipping.
    return !IsCancelled();
}

void ConsoleInterface::SetProgress(uint64_t done, uint64_t total)
{
    if (!progressBar || quiet || total == 0) return;
    // done past total shows as 100%. With 3 of 8 done the bar reads 37%, filling 37 * 40 / 100 =
    // 14 cells.
    int percent = static_cast<int>(done >= total ? 100 : done * 100 / total);
    // Redraws only when the whole percentage changes, so a large file does not flood stderr.
    if (percent == lastPercent) return;
    lastPercent = percent;
    int filled = percent * PROGRESS_WIDTH / 100;
    wchar_t tail[16];
    FormatText(tail, std::size(tail), L"] %3d%%", percent);
    Print(stderr, L"\r[" + std::wstring(filled, L'#') + std::wstring(PROGRESS_WIDTH - filled, L' ') +
                      tail);
}

bool ConsoleInterface::IsCancelled() const
{
    return breakRequested != 0;
}

void ConsoleInterface::SetCancelled()
{
    breakRequested = 1;
}

std::wstring ConsoleInterface::Ask(const std::wstring& prompt)
{
    EndProgressLine();
    PrintError(DisplayText(prompt, IsTerminal(stderr), false));
    std::string line;
    // The bytes read are taken as UTF-8; end of input gives an empty answer, which every caller
    // treats as a refusal.
    if (!std::getline(std::cin, line)) return L"";
    return FromUtf8(line.c_str());
}

ReplaceAnswer ConsoleInterface::AskReplace(const ReplaceQuestion& question)
{
    // Without a terminal the file is kept and the user is told how to overwrite it.
    if (!interactive) {
        EndProgressLine();
        PrintNameError(std::wstring(L"Exists, kept (use -o+ to overwrite): ") + question.name);
        return REPLACE_NO;
    }
    // An unrecognised answer asks again. Answers are case-sensitive: "n" means no, but "N" means
    // never and "A" means all.
    for (;;) {
        std::wstring answer = Ask(std::wstring(L"Overwrite ") + question.name +
                                  L"? [y]es, [n]o, [A]ll, [N]ever, [r]ename, [q]uit: ");
        if (answer == L"y" || answer == L"Y" || answer == L"yes") return REPLACE_YES;
        if (answer == L"n" || answer == L"no" || answer.empty()) return REPLACE_NO;
        if (answer == L"A" || answer == L"all") return REPLACE_ALL;
        if (answer == L"N" || answer == L"never") return REPLACE_NONE;
        if (answer == L"r" || answer == L"rename") return REPLACE_RENAME;
        if (answer == L"q" || answer == L"quit") return REPLACE_CANCEL;
    }
}

bool ConsoleInterface::AskNextVolume(wchar_t* name, size_t capacity)
{
    if (!interactive) return false;
    std::wstring answer = Ask(std::wstring(L"Next volume ") + name +
                              L" not found. Path of the next volume (empty to stop): ");
    // An answer that does not fit with its terminating zero is refused rather than cut, and name
    // stays unchanged.
    if (answer.empty() || answer.size() + 1 > capacity) return false;
    CopyBounded(name, answer.c_str(), capacity);
    return true;
}

bool ConsoleInterface::AskRename(wchar_t* name, size_t capacity)
{
    if (!interactive) return false;
    std::wstring answer = Ask(std::wstring(L"New name for ") + name + L": ");
    if (answer.empty() || answer.size() + 1 > capacity) return false;
    CopyBounded(name, answer.c_str(), capacity);
    return true;
}

bool ConsoleInterface::RequestPassword(PasswordKind kind, const wchar_t* fileName, wchar_t* out,
                                       size_t capacity)
{
    EndProgressLine();
    // A password typed earlier is handed out again, and the local copy is wiped after copying.
    if (entered.IsSet()) {
        wchar_t held[PASSWORD_CHARS];
        entered.Get(held);
        CopyBounded(out, held, capacity);
        WipeMemory(held, sizeof held);
        return true;
    }
    std::wstring what = kind == PASSWORD_FOR_ARCHIVE ? L"archive " : L"";
    // Only stdin is checked here, not interactive, so the password can be asked for even when
    // stderr is redirected.
    if (!StdinIsTerminal()) {
        PrintNameError(L"zof: " + what + fileName +
                       L" is encrypted and no password was given (use -p, or run on a terminal "
                       L"to be asked)");
        SetCancelled();
        return false;
    }
    std::wstring prompt = DisplayText(L"Password for " + what + fileName + L": ",
                                      IsTerminal(stderr), false);
    // A failed hidden read also cancels the run.
    if (!ReadHiddenLine(prompt.c_str(), out, capacity)) {
        SetCancelled();
        return false;
    }
    // Only a password read successfully is kept; ForgetPassword clears it.
    entered.Set(out);
    return true;
}

int32_t ConsoleInterface::ShowMessageBox(const wchar_t* text, const wchar_t* caption,
                                         uint32_t style)
{
    // Logged as an error line; the answer comes from the base class.
    LogErrorLine(text);
    return UserInterface::ShowMessageBox(text, caption, style);
}
