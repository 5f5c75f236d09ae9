// Names at the POSIX file-system boundary: UTF-16 to UTF-8, with "\" turned into "/". Both
// characters are separators everywhere in the program, and the engine builds paths with "\",
// so a name can never hold a literal backslash on this side.
#pragma once
#include <string>

std::string NativeName(const wchar_t* name);
