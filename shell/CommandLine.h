// The module's command line, its environment variables for started programs and the final exit
// code. Portable logic (no <windows.h>) so it is tested natively as well as in the module.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Environment.h"
#include "shell/ShellState.h"

// Tokens are read into buffers of this many characters.
constexpr size_t COMMAND_TOKEN_CAPACITY = 4096;

// Skips blanks and reads one token; quotes toggle quoting and are not copied, two quotes in a row
// give one literal quote. At most capacity - 1 characters are stored (the rest of the token is
// consumed); out may be null. Gives the position after the token, or null when only blanks are
// left.
const wchar_t* NextCommandToken(const wchar_t* text, wchar_t* out, size_t capacity);

// Reads the switches (-d, -el, -p, -s, -s1, -s2, -sp, also with "/") into the state; the first
// token (the program name) and non-switch tokens are ignored; later switches win.
void ParseCommandLine(const wchar_t* commandLine, ShellState& state);

// Sets a variable (null value: removes it); SetEnvironmentText by default.
using SetVariableFunction = bool (*)(const wchar_t* name, const wchar_t* value);

// "sfxcmd" := the whole line; "sfxpar" := the line after its first token with leading blanks
// removed, left unset when the line has no token at all. Both leave out the -p switch, so the
// password never reaches the programs the module starts; slash switches such as /passive are
// the setup program's and stay.
void SetCommandEnvironment(const wchar_t* commandLine, SetVariableFunction setVariable = SetEnvironmentText);

// The command line with its -p (password) switches removed, blanks before them included; the
// rest, slash switches included, is kept character for character.
std::wstring WithoutPasswordSwitches(const wchar_t* commandLine);

// The "sfxstime" text of a local time: "%4d-%02d-%02d-%02d-%02d-%02d-%03d".
void FormatStartTime(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                     uint32_t second, uint32_t millisecond, wchar_t* out, size_t capacity);

// The process exit code from the error state's code and the SetupCode rule.
int32_t ComputeExitCode(int32_t errorCode, const ShellState& state);
