// Console side of the user-interface boundary for the zof tool.
#include "tools/zof/ConsoleInterface.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <io.h>
#define ZOF_ISATTY _isatty
#define ZOF_FILENO _fileno
#else
#include <unistd.h>
#define ZOF_ISATTY isatty
#define ZOF_FILENO fileno
#endif

#include "platform/ConsoleInput.h"
#include "platform/Format.h"
#include "platform/Memory.h"
#include "platform/PathNames.h"
#include "platform/StringTable.h"
#include "platform/Text.h"

namespace {

// Set by the Ctrl+C handler; the engine notices it at its next poll.
volatile std::sig_atomic_t breakRequested = 0;

void OnBreak(int)
{
    breakRequested = 1;
}

constexpr int PROGRESS_WIDTH = 40;

void Print(FILE* stream, const std::wstring& text)
{
    std::string utf8 = ToUtf8(text.c_str());
    fwrite(utf8.data(), 1, utf8.size(), stream);
    fflush(stream);
}

}  // namespace

void PrintOut(const std::wstring& text) { Print(stdout, text); }
void PrintError(const std::wstring& text) { Print(stderr, text); }

void InstallBreakHandler()
{
    std::signal(SIGINT, OnBreak);
}

ConsoleInterface::ConsoleInterface()
{
    progressBar = ZOF_ISATTY(ZOF_FILENO(stderr)) != 0;
    interactive = progressBar && ZOF_ISATTY(ZOF_FILENO(stdin)) != 0;
}

void ConsoleInterface::EndProgressLine()
{
    if (lastPercent >= 0) {
        Print(stderr, L"\r" + std::wstring(PROGRESS_WIDTH + 8, L' ') + L"\r");
        lastPercent = -1;
    }
}

void ConsoleInterface::LogErrorLine(const wchar_t* text)
{
    errors++;
    EndProgressLine();
    PrintError(std::wstring(text) + L"\n");
}

void ConsoleInterface::ShowArchiveLine(const wchar_t* archiveName)
{
    if (quiet) return;
    wchar_t line[1024];
    FormatText(line, std::size(line), GetString(IDS_EXTRACTING), archiveName);
    EndProgressLine();
    PrintOut(std::wstring(line) + L"\n");
}

bool ConsoleInterface::ShowEntryName(const wchar_t* name, bool skipping)
{
    if (!quiet && !skipping) {
        EndProgressLine();
        PrintOut(std::wstring(verb == VERB_TEST ? L"Testing " : L"Extracting ") + name + L"\n");
    }
    return !IsCancelled();
}

void ConsoleInterface::SetProgress(uint64_t done, uint64_t total)
{
    if (!progressBar || quiet || total == 0) return;
    int percent = static_cast<int>(done >= total ? 100 : done * 100 / total);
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
    PrintError(prompt);
    std::string line;
    if (!std::getline(std::cin, line)) return L"";
    return FromUtf8(line.c_str());
}

ReplaceAnswer ConsoleInterface::AskReplace(const ReplaceQuestion& question)
{
    if (!interactive) {
        EndProgressLine();
        PrintError(std::wstring(L"Exists, kept (use -o+ to overwrite): ") + question.name + L"\n");
        return REPLACE_NO;
    }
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
    if (entered.IsSet()) {
        wchar_t held[PASSWORD_CHARS];
        entered.Get(held);
        CopyBounded(out, held, capacity);
        WipeMemory(held, sizeof held);
        return true;
    }
    std::wstring what = kind == PASSWORD_FOR_ARCHIVE ? L"archive " : L"";
    if (!StdinIsTerminal()) {
        PrintError(L"zof: " + what + fileName +
                   L" is encrypted and no password was given (use -p, or run on a terminal "
                   L"to be asked)\n");
        SetCancelled();
        return false;
    }
    if (!ReadHiddenLine((L"Password for " + what + fileName + L": ").c_str(), out, capacity)) {
        SetCancelled();
        return false;
    }
    entered.Set(out);
    return true;
}

int32_t ConsoleInterface::ShowMessageBox(const wchar_t* text, const wchar_t* caption,
                                         uint32_t style)
{
    LogErrorLine(text);
    return UserInterface::ShowMessageBox(text, caption, style);
}
