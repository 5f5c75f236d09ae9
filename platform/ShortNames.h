// The system's 8.3 short names, which only Windows gives files. A requested name may equal the
// short name of a different existing file; extraction uses these to move that file's short name
// out of the way (extract/OutputFile.h).
#pragma once
#include <cstddef>

// The long and the short form of an existing item's path, each shorter than capacity; false
// when the system cannot give it (always false for the short form where there are none).
bool SystemLongName(const wchar_t* path, wchar_t* out, size_t capacity);
bool SystemShortName(const wchar_t* path, wchar_t* out, size_t capacity);
// Renames an item; false when `to` exists or the system refuses.
bool RenameWithoutReplacing(const wchar_t* from, const wchar_t* to);
