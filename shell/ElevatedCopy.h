// The restart of the module with administrator rights when the destination refuses access, and
// the elevated copy's side of the hand-over.
#pragma once
#include <string>

#include "platform/win32/WinInclude.h"

// Starts the elevated copy with the "runas" verb and hands it this process's state through a
// freshly made mapping with an unpredictable name. True when the copy was started (its handle
// is then in the shell state); false when the folder is to be refused: the copy could not be
// started, or a mapping of that name already existed.
bool StartElevatedCopy(HWND window, const wchar_t* folder);

// Makes the hand-over mapping under `name`; null when it cannot be made, and null with *existed
// set when a mapping of that name exists already (whoever made it could read the record).
HANDLE CreateHandOverMapping(const wchar_t* name, bool* existed);

// In an elevated copy: takes the first process's state over from the mapping named on the
// command line. Nothing is taken (and "sfxcmd"/"sfxpar" stay unset) when the name is not of
// the form this module makes, when the copy was not started by a process running the same
// module file, or when the record was taken already.
void TakeOverElevationBlock();

// The first process's Startup, Programs or desktop folder (CSIDL_STARTUP, CSIDL_PROGRAMS,
// CSIDL_DESKTOPDIRECTORY) as handed over; empty when there is none.
std::wstring HandedOverFolder(int csidl);
// The user's own folder of that kind, asked from the shell; empty on failure.
std::wstring OwnShellFolder(int csidl);
