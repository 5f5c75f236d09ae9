// The one ShellState of the process.
#include "shell/ShellState.h"

#include <cstring>

#include "platform/Memory.h"

namespace {

ShellState theState;

}  // namespace

ShellState& TheShellState()
{
    return theState;
}

void ClearPresetPassword()
{
    WipeMemory(theState.global_password, sizeof theState.global_password);
}

void ResetShellState()
{
    ClearPresetPassword();
    delete[] theState.comment_text;
    std::memset(static_cast<void*>(&theState), 0, sizeof theState);
    theState.setup_code_offset = 1000;
}
