// The process-wide state of the module's shell: switch values, script flags, dialog state and
// setup results, shared by the shell, the script, the dialogs and the setup launcher. Every field
// starts zero, empty or false unless noted. This file holds the fields of the entry and the run
// sequence; the script and dialog code add theirs here as they arrive. Portable: window and
// process handles are kept as opaque pointers so the command-line logic builds natively too.
#pragma once

#include "crypto/ProtectedPassword.h"
#include <cstddef>
#include <cstdint>

#include "platform/DiskFile.h"

// The name of the hand-over mapping given to an elevated copy fits this many characters.
constexpr size_t ELEVATION_MAPPING_CAPACITY = 64;

enum SilentMode : int32_t {
    SILENT_OFF = 0,
    SILENT_HIDDEN = 1,
    SILENT_AUTO = 2,
};

// The password given with -p. Kept only until the password holder takes it over; wiped by
// ClearPresetPassword and at the end of the run.

struct ShellState {
    wchar_t module_path[PATH_CAPACITY];
    wchar_t start_directory[PATH_CAPACITY];
    wchar_t preset_destination[PATH_CAPACITY];
    wchar_t setup_parameters[PATH_CAPACITY];
    bool is_elevated_copy;
    wchar_t elevation_mapping[ELEVATION_MAPPING_CAPACITY];  // -el:NAME, the hand-over's mapping
    int32_t silent_mode;                  // a SilentMode; other digits behave like SILENT_AUTO
    bool silent_from_command_line;
    ProtectedPassword global_password;    // -p or the password dialog; unset when none
    void* elevated_process;               // the elevated copy's process handle, or null
    wchar_t* comment_text;                // the script, owned; null when there is none
    size_t comment_length;
    void* main_window;                    // the start dialog, owner of every prompt
    bool cancelled;
    uint32_t cleanup_delay_ms;            // 0 or 7000

    // Script results that decide the exit code.
    bool temp_mode;
    bool setup_code_mode;                 // SetupCode was given
    int32_t setup_code_offset;            // starts at 1000
    bool setup_exit_known;                // a setup program's exit code was collected
    int32_t setup_exit_max;               // the largest collected setup exit code

    // Dialog counters used by the end of the run.
    int32_t error_count;

    // Script settings (the comment's commands).
    wchar_t temp_folder[PATH_CAPACITY];   // chosen in the temp pass; empty when declined
    bool save_path;                       // SavePath: remember the chosen folder
    bool overwrite_all;                   // answers given in advance to every overwrite question
    bool skip_all;
    bool script_freshen;                  // handed to the extraction options
    bool script_update;
    bool setup_present;                   // a Setup or Presetup line exists: install wording

    // Start dialog state.
    bool log_started;                     // the message log has replaced the text view
    bool archive_unusable;                // only Close is left
    bool finished;                        // extraction ended with errors shown; OK closes
    bool extracting;                      // from the start of extraction work until its end
    bool extraction_running;              // the extractor runs: OK means Pause/Continue
    bool paused;
};

ShellState& TheShellState();
// Back to the initial state (zero, setup_code_offset 1000); wipes the preset password.
void ResetShellState();
// Wipes the -p password.
void ClearPresetPassword();
