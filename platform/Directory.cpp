// The directory functions that are the same on every system: folder paths, attribute helpers
// and wildcard matching. The calls on names are in platform/<system>/Directory.cpp.
#include "platform/Directory.h"

#include "platform/PathNames.h"
#include "platform/Text.h"

bool NameExists(const wchar_t* fileName)
{
    return GetAttributesByName(fileName) != INVALID_ATTRIBUTES;
}

bool ClearAttributes(const wchar_t* fileName)
{
    return SetAttributesByName(fileName, 0);
}

bool MakeFolderPath(const wchar_t* path, bool skipLast)
{
    if (path == nullptr || path[0] == 0) return false;
    bool result = true;
    wchar_t folder[PATH_CAPACITY];
    size_t i = 0;
    for (; path[i] != 0 && i < PATH_CAPACITY; i++) {
        // Neither the empty name before a leading separator nor the drive root "X:" is a folder
        // to make.
        if (!IsPathSeparator(path[i]) || i == 0 || (i == 2 && path[1] == L':')) continue;
        CopyBounded(folder, path, i + 1 < PATH_CAPACITY ? i + 1 : PATH_CAPACITY);
        result = MakeDirectory(folder, true, 0) == MKDIR_OK;
    }
    if (!skipLast && i > 0 && !IsPathSeparator(path[i - 1])) {
        CopyBounded(folder, path, PATH_CAPACITY);
        result = MakeDirectory(folder, true, 0) == MKDIR_OK;
    }
    return result;
}

bool LinkFreeBelow(const wchar_t* path, size_t rootLength, bool includeLast)
{
    size_t length = TextLength(path);
    if (rootLength > length) rootLength = length;
    wchar_t prefix[PATH_CAPACITY];
    size_t start = rootLength;  // where the current component begins
    for (size_t i = rootLength; i <= length && i < PATH_CAPACITY; i++) {
        bool atEnd = i == length;
        if (!atEnd && !IsPathSeparator(path[i])) continue;
        size_t componentLength = i - start;
        bool dotOnly = componentLength == 1 && path[start] == L'.';
        // An empty component (a leading or doubled separator), "." and a drive "X:" name no
        // item of their own; the last component is left to the caller unless asked for.
        bool drive = i == 2 && path[1] == L':';
        if (componentLength > 0 && !dotOnly && !drive && (!atEnd || includeLast)) {
            CopyBounded(prefix, path, i + 1);
            ItemKind kind = ItemKindOf(prefix);
            if (kind == ITEM_LINK) return false;
            if (kind == ITEM_NONE) return true;
        }
        start = i + 1;
    }
    return true;
}

bool MatchWildcard(const wchar_t* pattern, const wchar_t* name)
{
    // Greedy match with one backtrack point: the last "*" seen and where its run ended.
    const wchar_t* star = nullptr;
    const wchar_t* resume = nullptr;
    while (*name != 0) {
        if (*pattern == L'*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == L'?' || *pattern == *name) {
            pattern++;
            name++;
        } else if (star != nullptr) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == L'*') pattern++;
    return *pattern == 0;
}
