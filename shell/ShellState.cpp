// The one ShellState of the process.
#include "shell/ShellState.h"



namespace {

ShellState theState;

}  // namespace

ShellState& TheShellState()
{
    return theState;
}

void ClearPresetPassword()
{
    theState.global_password.Clear();
}

void ResetShellState()
{
    ClearPresetPassword();
    delete[] theState.comment_text;
    // Value-initialisation zeroes every plain field and gives an unset password holder.
    theState = ShellState();
    theState.setup_code_offset = 1000;
}
