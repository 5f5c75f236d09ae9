// The guard against planted libraries: the first thing the module does.
#pragma once

// Narrows the library search path (strict: to the system folder), loads the preload list the
// module carries, and ends the process with exit code 0 after asking the user to remove a
// guarded library found beside the module.
void GuardAgainstPlantedDlls(bool strict);

// The text the preload field holds: "xlistpos", or the list's offset written by a tool.
const char* PreloadListField();
