// Safe relative names and output paths.
#include "extract/OutputNames.h"

#include <cwchar>
#include <vector>

#include "archive/HeaderRecords.h"
#include "extract/ExtractOptions.h"
#include "platform/PathNames.h"
#include "platform/Text.h"

namespace {

bool IsDotOrSeparator(wchar_t c)
{
    return c == L'.' || IsPathSeparator(c);
}

// A component made only of dots and spaces with two dots or more: the system reads it as a parent
// step once it drops trailing dots and spaces, so it must not stay inside an output path.
bool IsParentLikeComponent(const wchar_t* begin, const wchar_t* end)
{
    int dots = 0;
    for (const wchar_t* p = begin; p < end; p++) {
        if (*p == L'.')
            dots++;
        else if (*p != L' ')
            return false;
    }
    return dots >= 2;
}

// Drops everything up to and including the last parent-like component, in place. Names such
// as ".. \x" pass the safe-name rules but turn into "..\x" when trailing spaces go.
void DropParentSteps(wchar_t* path)
{
    wchar_t* keepFrom = path;
    wchar_t* componentStart = path;
    for (wchar_t* p = path;; p++) {
        if (*p == 0 || IsPathSeparator(*p)) {
            if (IsParentLikeComponent(componentStart, p)) keepFrom = *p == 0 ? p : p + 1;
            if (*p == 0) break;
            componentStart = p + 1;
        }
    }
    if (keepFrom != path) wmemmove(path, keepFrom, wcslen(keepFrom) + 1);
}

}  // namespace

const wchar_t* SafeRelativeName(const wchar_t* name)
{
    const wchar_t* start = name;
    // Everything before the last "\..\" step is dropped: no earlier part can keep it inside.
    for (const wchar_t* p = name; *p != 0; p++) {
        if (IsPathSeparator(p[0]) && p[1] == L'.' && p[2] == L'.' && IsPathSeparator(p[3]))
            start = p + 4;
    }
    for (;;) {
        const wchar_t* round = start;
        if (start[0] != 0 && start[1] == L':') start += 2;  // a drive or any other "x:" prefix
        if (IsPathSeparator(start[0]) && IsPathSeparator(start[1])) {
            // \\server\share\ prefix
            const wchar_t* p = start + 2;
            while (*p != 0 && !IsPathSeparator(*p)) p++;
            if (*p != 0) {
                const wchar_t* q = p + 1;
                while (*q != 0 && !IsPathSeparator(*q)) q++;
                if (*q != 0) start = q + 1;
            }
        }
        // A leading run of dots and separators, up to its last separator (\ .\ ..\ ...\).
        const wchar_t* lastSeparator = nullptr;
        for (const wchar_t* p = start; *p != 0 && IsDotOrSeparator(*p); p++)
            if (IsPathSeparator(*p)) lastSeparator = p;
        if (lastSeparator != nullptr) start = lastSeparator + 1;
        if (start == round || *start == 0) break;
    }
    if (start[0] == L'.' && start[1] == L'.' && start[2] == 0) start += 2;
    return start;
}

void SafeRelativeName(const wchar_t* name, wchar_t* out, size_t capacity)
{
    CopyBounded(out, SafeRelativeName(name), capacity);
}

void BuildOutputPath(const ExtractOptions& options, const wchar_t* entryName, wchar_t* out,
                     size_t capacity)
{
    if (capacity == 0) return;
    bool absolute = options.path_mode == PATH_ABSOLUTE && options.command == L'X';
    const wchar_t* name = entryName;
    if (options.command == L'E' || options.path_mode == PATH_NONE) name = FindNamePart(entryName);
    std::vector<wchar_t> part(capacity, 0);
    CopyBounded(part.data(), name, capacity);
    if (!options.keep_trailing_dots) StripTrailingDotsAndSpaces(part.data());
    if (absolute) {
        if (IsAsciiLetter(part[0]) && part[1] == L'_' && IsPathSeparator(part[2]))
            part[1] = L':';
        else if (part[0] == L'_' && part[1] == L'_')
            part[0] = part[1] = L'\\';
        CopyBounded(out, part.data(), capacity);
        return;
    }
    // The destination prefix is the caller's own folder and is taken as given.
    CopyBounded(out, options.destination.c_str(), capacity);
    size_t length = wcslen(out);
    if (length > 0 && !IsPathSeparator(out[length - 1]) && out[length - 1] != L':')
        AppendBounded(out, L"\\", capacity);
    length = wcslen(out);
    // A name longer than the room left is cut before it is made safe, not after: a cut can end
    // it in a parent-like step ("a\\..x" cut to "a\\..") that would lead out of the folder.
    const size_t room = capacity - 1 - length;
    if (wcslen(part.data()) > room) part[room] = 0;
    // Dropping a parent-like step can uncover what the safe name had hidden behind it: a
    // share, a drive or a leading separator (".. \\\\server\\share\\x", ".. \\/etc/x"). Both rules
    // run again until neither changes the name, so no such prefix survives either.
    for (;;) {
        DropParentSteps(part.data());
        const wchar_t* safe = SafeRelativeName(part.data());
        if (safe == part.data()) break;
        wmemmove(part.data(), safe, wcslen(safe) + 1);
    }
    if (part[0] == 0) {
        // Nothing of the name is left: no output path, so the entry is not written.
        out[0] = 0;
        return;
    }
    AppendBounded(out, part.data(), capacity);
}

void StripTrailingDotsAndSpaces(wchar_t* path)
{
    wchar_t* out = path;
    const wchar_t* componentStart = path;
    bool leadingDotDot = path[0] == L'.' && path[1] == L'.';
    for (const wchar_t* p = path;; p++) {
        if (*p == 0 || IsPathSeparator(*p)) {
            // Walk back over dots and spaces written for this component.
            while (out > path + 0 && out > componentStart) {
                wchar_t c = out[-1];
                if (c != L'.' && c != L' ') break;
                size_t index = static_cast<size_t>(out - 1 - path);
                if (index == 0) break;                                 // first character
                if (c == L'.' && IsPathSeparator(path[index - 1])) break;  // "\." stays
                if (index == 1 && leadingDotDot) break;                // second of a leading ".."
                out--;
            }
            if (*p == 0) break;
            *out++ = *p;
            componentStart = out;
            continue;
        }
        *out++ = *p;
    }
    *out = 0;
}

void ReplaceInvalidChars(wchar_t* path, bool all)
{
    for (size_t i = 0; path[i] != 0; i++) {
        wchar_t c = path[i];
        bool bad = c == L'?' || c == L'*';
        if (all) bad = bad || wcschr(L"<>|\"", c) != nullptr || c < 0x20;
        if (c == L':' && i >= 2) bad = true;
        if (bad) path[i] = L'_';
    }
}

bool IsValidName(const wchar_t* path)
{
    if (path[0] == 0) return false;
    for (size_t i = 0; path[i] != 0; i++) {
        wchar_t c = path[i];
        if (c == L':' && i >= 2) return false;
        if (c < 0x20) return false;
        if (wcschr(L"?*<>|\"", c) != nullptr) return false;
        if ((c == L' ' || c == L'.') && IsPathSeparator(path[i + 1])) return false;
    }
    return true;
}

const wchar_t* GetExtension(const wchar_t* name)
{
    return wcsrchr(FindNamePart(name), L'.');
}

bool HasWildcards(const wchar_t* path)
{
    if (wcsncmp(path, L"\\\\?\\", 4) == 0) path += 4;
    return wcspbrk(path, L"*?") != nullptr;
}

bool StartsWithDrive(const wchar_t* path)
{
    wchar_t c = UpperCharFixedI(path[0]);
    return c >= L'A' && c <= L'Z' && path[1] == L':';
}

bool IsCompletePath(const wchar_t* path)
{
    return (IsPathSeparator(path[0]) && IsPathSeparator(path[1])) ||
           (StartsWithDrive(path) && IsPathSeparator(path[2]));
}

bool IsAbsolutePath(const wchar_t* path)
{
    return IsCompletePath(path) || IsPathSeparator(path[0]);
}
