// POSIX file systems have no short names, so the clash they cause cannot happen here.
#include "platform/ShortNames.h"

bool SystemLongName(const wchar_t* path, wchar_t* out, size_t capacity) { return false; }

bool SystemShortName(const wchar_t* path, wchar_t* out, size_t capacity) { return false; }

bool RenameWithoutReplacing(const wchar_t* from, const wchar_t* to) { return false; }
