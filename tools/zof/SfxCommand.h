// The "sfx" command of the zof tool: joins the module, an optional message block and an archive
// into a self-extracting archive.
#pragma once
#include <string>
#include <vector>

// zof sfx [-m MESSAGES] MODULE ARCHIVE OUTPUT; gives the exit code.
int SfxCommand(const std::vector<std::wstring>& args);
