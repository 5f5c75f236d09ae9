// Loading system libraries without letting a planted file stand in for them, and the system's
// version. Windows only.
#pragma once
#include <cstdint>

#include "platform/win32/WinInclude.h"

// Loads the library by its full path in the system folder, so a file of the same name beside
// the module or in the current directory is never the one loaded. Null when the system folder
// is unknown or the library cannot be loaded.
HMODULE LoadFromSystemDirectory(const wchar_t* name);

// Major version * 256 + minor version of the system, asked once; 0x501 on a system outside the
// NT family.
uint32_t WindowsVersion();
