// The text rules of the commands that act on the system after extraction: splitting a setup
// command into program and parameters, the shortcut's target, arguments and link name, and the
// guards of the Delete command. The system calls that follow these decisions are in
// shell/SetupLaunch.cpp and shell/ScriptActions.cpp; the rules live here so they are tested
// on both targets.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

// Longest setup command, terminator excluded; a longer one is ignored.
constexpr size_t SETUP_COMMAND_MAX_CHARS = 2037;
// A document (not an .exe) opened from the temporary folder gets this long before the folder
// is deleted, so the program that opens it can read it first.
constexpr unsigned DOCUMENT_CLEANUP_DELAY_MS = 7000;

struct ProgramCommand {
    std::wstring program;
    std::wstring parameters;
    bool has_parameters = false;
};

// Splits a setup command: a leading quoted stretch is the program (its closing quote ends it
// and the parameters keep what follows, leading space included); otherwise the first space
// ends the program, or a "/" starts the parameters (the program ends before it).
ProgramCommand SplitProgramCommand(const std::wstring& text);

// The extension of the last path component, with its dot ("" when there is none).
std::wstring ProgramExtension(const std::wstring& program);
bool EqualsIgnoreCaseAscii(const std::wstring& a, const wchar_t* b);

// Shortcut target and arguments from the command's second field. exists tells whether a path
// (relative to the extraction folder) names an existing file or folder.
struct ShortcutTarget {
    std::wstring target;
    std::wstring arguments;
};
ShortcutTarget SplitShortcutTarget(const std::wstring& field,
                                   const std::function<bool(const std::wstring&)>& exists);

// The link's file name: the last component of the name field, or of the target field as
// written when the name is empty, with ".lnk" added unless it already ends so.
std::wstring ShortcutLinkName(const std::wstring& nameField, const std::wstring& targetField);

enum ShortcutLocation { LOCATION_DESKTOP, LOCATION_PROGRAMS, LOCATION_STARTUP };
ShortcutLocation ShortcutLocationOf(const std::wstring& field);


// Length of the root of a path: "C:\" for a drive path, "\\server\share\" for a network path,
// 0 otherwise.
size_t PathRootLength(const std::wstring& path);
// Whether Delete may remove a matching folder with everything in it: not with a wildcard mask
// while the current directory is a root (or too short to be anything else).
bool FolderDeletionAllowed(const std::wstring& currentDirectory, const std::wstring& fullMask);

// True when the last component of a folder path starts with the temporary-folder prefix (any
// case); no other folder is ever deleted at the end of a run.
bool IsOwnTempFolder(const std::wstring& folder);
