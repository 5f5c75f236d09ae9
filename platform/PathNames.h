// Path routines that the platform layer itself needs: separators, the name part, and the
// long-path form ("\\?\" prefix) with which every name-based system call is retried on Windows
// when the plain name fails. The rest of the path handling (safe relative names, output paths,
// masks) belongs to extraction. Both "\" and "/" count as separators everywhere.
#pragma once
#include <cstddef>

bool IsPathSeparator(wchar_t c);
// Position after the last separator; without one, after a leading "X:" drive part; else the
// whole text.
const wchar_t* FindNamePart(const wchar_t* path);
wchar_t* FindNamePart(wchar_t* path);
// Appends "\" (within capacity) unless the path is empty or already ends with "\".
void AddSeparator(wchar_t* path, size_t capacity);

// The "\\?\" form of a path, made absolute against the current directory. False for an empty
// path or when the prefixed path would not fit below the capacity; the caller then goes on
// with the plain name.
bool LongPathForm(const wchar_t* path, wchar_t* out, size_t capacity);
// The same with the current directory given, so the rules can be tested on any system.
bool LongPathFormIn(const wchar_t* path, const wchar_t* currentDirectory, wchar_t* out,
                    size_t capacity);

// The current directory (at most capacity - 1 characters); false on failure.
bool GetCurrentDirectoryText(wchar_t* out, size_t capacity);
