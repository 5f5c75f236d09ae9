// Hidden console input: the console's echo is switched off for one line (line input stays on)
// and restored. Redirected input is no console and is never read for a secret.
#include "platform/ConsoleInput.h"

#include "platform/Memory.h"
#include "platform/win32/WinInclude.h"

namespace {

// Units of one typed line kept; a password holds at most 127.
constexpr DWORD LINE_UNITS = 512;

}  // namespace

bool StdinIsTerminal()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool ReadHiddenLine(const wchar_t* prompt, wchar_t* out, size_t capacity)
{
    if (capacity == 0) return false;
    out[0] = 0;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    if (!GetConsoleMode(input, &saved)) return false;
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    WriteConsoleW(error, prompt, static_cast<DWORD>(lstrlenW(prompt)), &written, nullptr);
    if (!SetConsoleMode(input, (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT))
        return false;
    wchar_t line[LINE_UNITS];
    DWORD got = 0;
    BOOL read = ReadConsoleW(input, line, LINE_UNITS - 1, &got, nullptr);
    SetConsoleMode(input, saved);
    WriteConsoleW(error, L"\r\n", 2, &written, nullptr);
    bool ok = read && got > 0;
    if (ok) {
        line[got] = 0;
        DWORD end = 0;
        while (end < got && line[end] != L'\r' && line[end] != L'\n') end++;
        line[end] = 0;
        size_t i = 0;
        for (; i + 1 < capacity && line[i] != 0; i++) out[i] = line[i];
        out[i] = 0;
    }
    WipeMemory(line, sizeof line);
    return ok;
}
