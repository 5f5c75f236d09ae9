// The "sfx" command of the zof tool: joins the module, an optional message block and an archive
// into a self-extracting archive.
#pragma once
#include <string>
#include <vector>

// zof sfx [-m MESSAGES] [-preload NAMES] MODULE ARCHIVE OUTPUT; gives the exit code. NAMES are
// system libraries the installer loads from the system folder before anything else.
int SfxCommand(const std::vector<std::wstring>& args);
