// Mask matching for entry selection.
#include "extract/NameMasks.h"

#include <cwchar>

#include "extract/ExtractOptions.h"
#include "extract/OutputNames.h"
#include "platform/PathNames.h"
#include "platform/Text.h"

namespace {

bool SameCharIgnoringCase(wchar_t a, wchar_t b)
{
    // Plain equality is tried before the uppercase comparison.
    return a == b || UpperCharFixedI(a) == UpperCharFixedI(b);
}

// A run of '*' counts as one; a trailing '*' matches any rest, otherwise every later position of
// name, its end included, is tried recursively. '?' needs one character, never the end.
bool WildcardAt(const wchar_t* mask, const wchar_t* name)
{
    for (;;) {
        wchar_t m = *mask;
        if (m == 0) return *name == 0;
        if (m == L'*') {
            while (*mask == L'*') mask++;
            if (*mask == 0) return true;
            for (const wchar_t* n = name;; n++) {
                if (WildcardAt(mask, n)) return true;
                if (*n == 0) return false;
            }
        }
        if (m == L'?') {
            if (*name == 0) return false;
        } else if (m == L'.' && *name == 0) {
            // A dot in the mask also matches the end of the name ("name." selects "name").
            return WildcardAt(mask + 1, name);
        } else if (!SameCharIgnoringCase(m, *name)) {
            return false;
        }
        mask++;
        name++;
    }
}

// Characters before the name part that FindNamePart finds.
size_t FolderPartLength(const wchar_t* path)
{
    return static_cast<size_t>(FindNamePart(path) - path);
}

bool EqualIgnoringCase(const wchar_t* a, const wchar_t* b, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (!SameCharIgnoringCase(a[i], b[i])) return false;
    return true;
}

}  // namespace

bool MatchWildcardName(const wchar_t* mask, const wchar_t* name)
{
    // "*.*" matches every name, dotless ones too; "*." matches "a" and "a." but not "a.b" or
    // "a.b.", since only the first dot is tested.
    if (wcscmp(mask, L"*.*") == 0) return true;
    if (mask[0] == L'*' && mask[1] == L'.' && mask[2] == 0) {
        const wchar_t* dot = wcschr(name, L'.');
        return dot == nullptr || dot[1] == 0;
    }
    // "*.txt" with no further wildcard compares the extension directly when the name has exactly
    // one dot: "A.TXT" matches; names with no dot or two dots fall through to WildcardAt.
    if (mask[0] == L'*' && mask[1] == L'.' && wcspbrk(mask + 2, L"*?") == nullptr) {
        const wchar_t* dot = wcschr(name, L'.');
        if (dot != nullptr && wcschr(dot + 1, L'.') == nullptr) {
            size_t n = wcslen(mask + 2);
            return wcslen(dot + 1) == n && EqualIgnoringCase(mask + 2, dot + 1, n);
        }
    }
    return WildcardAt(mask, name);
}

bool MatchMaskPath(const wchar_t* mask, const wchar_t* path)
{
    size_t maskLength = wcslen(mask);
    // A mask equal to the path or to one of its leading folders matches: "docs" selects
    // "docs\a.txt".
    if (wcslen(path) >= maskLength && EqualIgnoringCase(mask, path, maskLength) &&
        (path[maskLength] == 0 || IsPathSeparator(path[maskLength])))
        return true;
    size_t maskFolder = FolderPartLength(mask);
    // Wildcards in the mask's folder part send the whole path to WildcardAt, whose '*' can span
    // separators.
    if (maskFolder > 0 && wcspbrk(mask, L"*?") != nullptr &&
        std::wstring(mask, maskFolder).find_first_of(L"*?") != std::wstring::npos)
        return WildcardAt(mask, path);
    size_t pathFolder = FolderPartLength(path);
    bool anyWildcard = HasWildcards(mask);
    // Otherwise folders compare literally; with wildcards the path may be deeper, so "docs\*.txt"
    // selects "docs\sub\a.txt", which a mask without wildcards would not.
    if (pathFolder < maskFolder || !EqualIgnoringCase(mask, path, maskFolder)) return false;
    if (!anyWildcard && pathFolder != maskFolder) return false;
    return MatchWildcardName(mask + maskFolder, path + pathFolder);
}

MaskMatch MatchEntry(const ExtractOptions& options, const wchar_t* name, bool isDirectory)
{
    auto listMatches = [&](const std::vector<std::wstring>& list) {
        for (const std::wstring& entry : list) {
            std::wstring mask = entry;
            // A mask ending in a separator loses it for folders and gains '*' for files, so
            // "docs\" selects the folder and everything in it.
            if (!mask.empty() && IsPathSeparator(mask.back())) {
                if (isDirectory)
                    mask.pop_back();
                else
                    mask += L'*';
            }
            if (MatchMaskPath(mask.c_str(), name)) return true;
            // "*\" masks also try the name behind ".\", so a top-level entry has a folder part to
            // match.
            if (mask.compare(0, 2, L"*\\") == 0 &&
                MatchMaskPath(mask.c_str(), (std::wstring(L".\\") + name).c_str()))
                return true;
        }
        return false;
    };
    MaskMatch result;
    // Exclusions win over everything; a non-empty inclusion list must match; then the first
    // matching name mask gives the 1-based number, or 0 when none matches.
    if (listMatches(options.exclusions)) return result;
    if (!options.inclusions.empty() && !listMatches(options.inclusions)) return result;
    for (size_t i = 0; i < options.name_masks.size(); i++) {
        const wchar_t* mask = options.name_masks[i].c_str();
        if (MatchMaskPath(mask, name)) {
            result.number = i + 1;
            result.literal = CompareIgnoreCase(mask, name) == 0;
            return result;
        }
    }
    return result;
}
