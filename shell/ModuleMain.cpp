// The module's process entry. The arguments the system passes are not used: the run fetches
// its own command line, module handle and show state.
#include "platform/win32/WinInclude.h"
#include "shell/ModuleShell.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    return RunShell();
}
