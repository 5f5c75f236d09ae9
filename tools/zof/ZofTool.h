// The zof command-line tool: argument parsing and the four commands. The entry point (main or
// wmain) converts the arguments to UTF-16 and calls RunZof; everything else is portable.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Runs the tool with its arguments (without the program name); gives the process exit code,
// which uses the module's exit codes. Arguments that carry a password are wiped.
int RunZof(std::vector<std::wstring>& args);

// Parses a dictionary size such as "4m", "128k", "1g" or a byte count; 0 when invalid.
uint64_t ParseSizeArgument(const std::wstring& text);

// Reads a whole file into bytes; an open failure is reported (exit code 6) and gives false.
bool ReadWholeFile(const wchar_t* name, std::vector<uint8_t>& bytes);
