// Environment variables of this process, inherited by the programs it starts. Names and values
// are UTF-16; on POSIX they are stored as UTF-8.
#pragma once
#include <cstddef>

// Sets name to value; a null value removes the variable.
bool SetEnvironmentText(const wchar_t* name, const wchar_t* value);
// Copies the value (bounded) into out; false when the variable is not set.
bool GetEnvironmentText(const wchar_t* name, wchar_t* out, size_t capacity);
