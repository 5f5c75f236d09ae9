// Volume names: the next name in old and new numbering and the position of the volume number.
#include "archive/VolumeNames.h"

#include <cwchar>

#include "platform/Directory.h"
#include "platform/PathNames.h"
#include "platform/Text.h"

namespace {

const wchar_t DEFAULT_EXTENSION[] = L".zof";

// Index of the last "." in the name part, or -1 without one.
long ExtensionIndex(const wchar_t* name)
{
    const wchar_t* part = FindNamePart(name);
    const wchar_t* dot = wcsrchr(part, L'.');
    return dot == nullptr ? -1 : static_cast<long>(dot - name);
}

// Installers and extension-less first volumes are named as if they were plain archives.
// False when the name cannot hold the change.
bool NormaliseExtension(wchar_t* name, size_t capacity, size_t* extension)
{
    size_t length = wcslen(name);
    long dot = ExtensionIndex(name);
    if (dot < 0) {
        if (length + wcslen(DEFAULT_EXTENSION) >= capacity) return false;
        wcscpy(name + length, DEFAULT_EXTENSION);
        *extension = length;
        return true;
    }
    *extension = static_cast<size_t>(dot);
    const wchar_t* ext = name + dot;
    if (ext[1] == 0 || CompareIgnoreCase(ext, L".exe") == 0 || CompareIgnoreCase(ext, L".sfx") == 0) {
        if (static_cast<size_t>(dot) + wcslen(DEFAULT_EXTENSION) >= capacity) return false;
        wcscpy(name + dot, DEFAULT_EXTENSION);
    }
    return true;
}

void NextOldNumbering(wchar_t* name, size_t capacity, size_t extension)
{
    wchar_t* afterDot = name + extension + 1;
    if (IsDecimalDigit(afterDot[1]) && IsDecimalDigit(afterDot[2])) {
        // The number is the extension itself: count up its last characters; a carry into the
        // first character after the dot that passes "9" turns it into a letter (.999 -> .a00).
        wchar_t* p = name + wcslen(name) - 1;
        while (++*p == L'9' + 1) {
            if (p == name || p[-1] == L'.') {
                *p = L'a';
                break;
            }
            *p = L'0';
            p--;
        }
        return;
    }
    // .zof and other extensions start the numbering: .z00.
    if (extension + 4 >= capacity) {
        name[0] = 0;
        return;
    }
    wcscpy(afterDot + 1, L"00");
}

void NextNewNumbering(wchar_t* name, size_t capacity)
{
    size_t length = wcslen(name);
    size_t p = VolumeNumberPosition(name);
    name[p]++;
    while (name[p] == L'9' + 1) {
        name[p] = L'0';
        if (p == 0 || !IsDecimalDigit(name[p - 1])) {
            // One digit more: the "1" goes in front of the run of zeros.
            if (length + 1 >= capacity) {
                name[0] = 0;
                return;
            }
            wmemmove(name + p + 1, name + p, length - p + 1);
            name[p] = L'1';
            return;
        }
        p--;
        name[p]++;
    }
}

}  // namespace

size_t VolumeNumberPosition(const wchar_t* name)
{
    size_t length = wcslen(name);
    if (length == 0) return 0;
    size_t last = length - 1;
    while (last > 0 && !IsDecimalDigit(name[last])) last--;
    size_t runStart = last;
    while (runStart > 0 && IsDecimalDigit(name[runStart - 1])) runStart--;
    if (runStart == 0) return last;
    // Names like arc.part1of3.zof: a digit run before the last one, within the same dotted
    // part, is the volume number, provided the name part has a dot before it.
    size_t namePart = static_cast<size_t>(FindNamePart(name) - name);
    for (size_t i = runStart - 1; i > 0; i--) {
        if (name[i] == L'.') return last;
        if (IsDecimalDigit(name[i])) {
            const wchar_t* dot = wcschr(name + namePart, L'.');
            if (dot != nullptr && static_cast<size_t>(dot - name) < i) return i;
            return last;
        }
    }
    return last;
}

void NextVolumeName(wchar_t* name, size_t capacity, bool oldNumbering)
{
    if (capacity == 0) return;
    size_t extension = 0;
    if (!NormaliseExtension(name, capacity, &extension)) {
        name[0] = 0;
        return;
    }
    if (name[extension] != L'.' || name[extension + 1] == 0) {
        name[0] = 0;
        return;
    }
    if (oldNumbering)
        NextOldNumbering(name, capacity, extension);
    else
        NextNewNumbering(name, capacity);
}

int64_t FollowingVolumesSize(const wchar_t* name, bool newNumbering)
{
    wchar_t next[PATH_CAPACITY];
    CopyBounded(next, name, PATH_CAPACITY);
    int64_t total = 0;
    for (;;) {
        NextVolumeName(next, PATH_CAPACITY, !newNumbering);
        FoundEntry found;
        if (next[0] == 0 || !FindOne(next, &found) || found.isDirectory) break;
        total += static_cast<int64_t>(found.size);
    }
    return total;
}
