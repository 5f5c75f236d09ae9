// Turning entry names from an archive into output paths. Names are outside input: whatever an
// entry calls itself, the output path is relative to the destination and never climbs out of
// it (no drive, no UNC share, no leading separator, no ".." step survives SafeRelativeName).
// Paths are at most NAME_CAPACITY - 1 characters; every copy is cut there.
#pragma once
#include <cstddef>

struct ExtractOptions;

// Position in `name` where its safe relative part begins.
const wchar_t* SafeRelativeName(const wchar_t* name);
// The safe relative part copied into `out` (capacity in characters, terminator included).
void SafeRelativeName(const wchar_t* name, wchar_t* out, size_t capacity);

// Builds the output path of an entry from its (already safe) name and the options: destination
// prefix, command E or path mode "no paths" keep only the name part, trailing dots and spaces
// are dropped unless kept, absolute paths restore "C_\" and "__" forms.
void BuildOutputPath(const ExtractOptions& options, const wchar_t* entryName, wchar_t* out,
                     size_t capacity);

// Drops spaces and dots at the end of each component, in place (never the first character,
// never a dot right after a separator, never the second character of a leading "..").
void StripTrailingDotsAndSpaces(wchar_t* path);
// Replaces characters the system refuses in names by "_"; with `all` also <>|" and control
// characters. A ":" is kept only as the second character (a drive).
void ReplaceInvalidChars(wchar_t* path, bool all);
bool IsValidName(const wchar_t* path);

// Small path routines of the shared set that extraction needs.
const wchar_t* GetExtension(const wchar_t* name);
bool HasWildcards(const wchar_t* path);
bool StartsWithDrive(const wchar_t* path);
bool IsCompletePath(const wchar_t* path);
bool IsAbsolutePath(const wchar_t* path);
