// Separators, the name part and the long-path form. The long-path rules are written against a
// given current directory (LongPathFormIn) so they are the same code on every system; only
// Windows calls LongPathForm for its retries.
#include "platform/PathNames.h"

#include "platform/DiskFile.h"
#include "platform/Text.h"

bool IsPathSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

const wchar_t* FindNamePart(const wchar_t* path)
{
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p != 0; p++)
        if (IsPathSeparator(*p)) name = p + 1;
    if (name == path && path[0] != 0 && path[1] == L':') name = path + 2;
    return name;
}

wchar_t* FindNamePart(wchar_t* path)
{
    return const_cast<wchar_t*>(FindNamePart(static_cast<const wchar_t*>(path)));
}

void AddSeparator(wchar_t* path, size_t capacity)
{
    size_t length = TextLength(path);
    if (length != 0 && path[length - 1] != L'\\') AppendBounded(path, L"\\", capacity);
}

namespace {

bool IsDriveLetter(wchar_t c)
{
    wchar_t u = c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 0x20) : c;
    return u >= L'A' && u <= L'Z';
}

}  // namespace

bool LongPathFormIn(const wchar_t* path, const wchar_t* currentDirectory, wchar_t* out, size_t capacity)
{
    if (path == nullptr || path[0] == 0 || out == nullptr || capacity == 0) return false;
    size_t length = TextLength(path);
    // A full path with a drive letter: the prefix goes in front as it is.
    if (IsDriveLetter(path[0]) && path[1] == L':' && IsPathSeparator(path[2])) {
        if (length + 4 >= capacity) return false;
        CopyBounded(out, L"\\\\?\\", capacity);
        AppendBounded(out, path, capacity);
        return true;
    }
    // A full UNC path \\server\share: "\\?\UNC" followed by the path without its first "\".
    if (IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
        if (length + 6 >= capacity) return false;
        CopyBounded(out, L"\\\\?\\UNC", capacity);
        AppendBounded(out, path + 1, capacity);
        return true;
    }
    if (currentDirectory == nullptr || currentDirectory[0] == 0) return false;
    size_t directoryLength = TextLength(currentDirectory);
    if (IsPathSeparator(path[0])) {
        // Rooted on the current drive.
        if (directoryLength < 2 || length + 6 >= capacity) return false;
        CopyBounded(out, L"\\\\?\\", capacity);
        wchar_t drive[3] = {currentDirectory[0], currentDirectory[1], 0};
        AppendBounded(out, drive, capacity);
        AppendBounded(out, path, capacity);
        return true;
    }
    if (path[0] == L'.' && IsPathSeparator(path[1])) {
        path += 2;
        length -= 2;
    }
    size_t separator = currentDirectory[directoryLength - 1] == L'\\' ? 0 : 1;
    if (4 + directoryLength + separator + length >= capacity) return false;
    CopyBounded(out, L"\\\\?\\", capacity);
    AppendBounded(out, currentDirectory, capacity);
    AddSeparator(out, capacity);
    AppendBounded(out, path, capacity);
    return true;
}

bool LongPathForm(const wchar_t* path, wchar_t* out, size_t capacity)
{
    if (path == nullptr || path[0] == 0) return false;
    wchar_t directory[PATH_CAPACITY];
    bool needsDirectory = !(IsPathSeparator(path[0]) && IsPathSeparator(path[1])) &&
                          !(IsDriveLetter(path[0]) && path[1] == L':' && IsPathSeparator(path[2]));
    if (needsDirectory) {
        if (!GetCurrentDirectoryText(directory, PATH_CAPACITY)) return false;
    } else {
        directory[0] = 0;
    }
    return LongPathFormIn(path, directory, out, capacity);
}
