// Text rules of setup commands, shortcuts and Delete. All inputs come from the archive's script;
// the results are plain strings that the Win32 side hands to the system.
#include "shell/portable/SetupCommand.h"

#include "shell/portable/ScriptPasses.h"

namespace {

// Only a to z are folded; other characters compare exactly.
wchar_t Upper(wchar_t c)
{
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

// The lengths must match: ".LNK" equals ".lnk", but ".lnkx" does not.
bool EqualsIgnoreCaseAscii(const std::wstring& a, const wchar_t* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i] != 0; ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return i == a.size() && b[i] == 0;
}

// The program ends at the first blank outside quotes, or after a character that is followed by
// "/". "setup.exe /S" and "setup.exe/S" both give "setup.exe" and "/S". For "a b.exe" x, written
// with its quotes, the closing quote becomes the ending blank, giving "a b.exe" and " x" with the
// blank after the quote kept.
ProgramCommand SplitProgramCommand(const std::wstring& text)
{
    ProgramCommand result;
    std::wstring work = text;
    size_t start = (!work.empty() && work[0] == L'"') ? 1 : 0;
    size_t i = 0;
    while (i < work.size()) {
        wchar_t c = work[i];
        if (c == L'"') {
            // A quoted stretch: its closing quote becomes the space that ends the program.
            size_t close = work.find(L'"', i + 1);
            // An unclosed quote makes the whole rest the program, with no parameters.
            if (close == std::wstring::npos) {
                i = work.size();
                break;
            }
            work[close] = L' ';
            i = close;
            continue;
        }
        if (c == L' ') {
            result.program = work.substr(start, i - start);
            result.parameters = work.substr(i + 1);
            result.has_parameters = true;
            return result;
        }
        if (i + 1 < work.size() && work[i + 1] == L'/') {
            result.program = work.substr(start, i + 1 - start);
            result.parameters = work.substr(i + 1);
            result.has_parameters = true;
            return result;
        }
        ++i;
    }
    result.program = start <= work.size() ? work.substr(start) : std::wstring();
    return result;
}

// The dot must lie in the last path component: "C:\v1.2\run" has no extension, and "run.EXE" gives
// ".EXE".
std::wstring ProgramExtension(const std::wstring& program)
{
    size_t nameStart = program.find_last_of(L"\\/");
    nameStart = nameStart == std::wstring::npos ? 0 : nameStart + 1;
    size_t dot = program.rfind(L'.');
    if (dot == std::wstring::npos || dot < nameStart) return std::wstring();
    return program.substr(dot);
}

// A quoted field splits at its closing quote, and the rest becomes the arguments unchanged.
// Otherwise the whole field is the target if it exists. If not, every prefix ending before a blank
// or "/" is tested and the last existing one wins. Arguments after a blank lose their leading
// blanks, while after "/" they keep it. With no existing prefix, the whole field is the target and
// there are no arguments.
ShortcutTarget SplitShortcutTarget(const std::wstring& field,
                                   const std::function<bool(const std::wstring&)>& exists)
{
    ShortcutTarget result;
    if (!field.empty() && field[0] == L'"') {
        size_t close = field.find(L'"', 1);
        if (close == std::wstring::npos) {
            result.target = field.substr(1);
        } else {
            result.target = field.substr(1, close - 1);
            result.arguments = field.substr(close + 1);
        }
        return result;
    }
    if (exists(field)) {
        result.target = field;
        return result;
    }
    result.target = field;
    for (size_t i = 0; i < field.size(); ++i) {
        wchar_t c = field[i];
        if (c != L' ' && c != L'/') continue;
        if (i == 0 || !exists(field.substr(0, i))) continue;
        // The longest existing prefix wins; later positions overwrite earlier ones.
        result.target = field.substr(0, i);
        if (c == L' ') {
            size_t after = field.find_first_not_of(L' ', i);
            result.arguments = after == std::wstring::npos ? std::wstring() : field.substr(after);
        } else {
            result.arguments = field.substr(i);
        }
    }
    return result;
}

// With an empty name the target's file name is used: target "C:\Apps\tool.exe" gives
// "tool.exe.lnk". A name already ending in ".LNK", in any case, is kept.
std::wstring ShortcutLinkName(const std::wstring& nameField, const std::wstring& targetField)
{
    const std::wstring& source = nameField.empty() ? targetField : nameField;
    size_t cut = source.find_last_of(L"\\/");
    std::wstring name = cut == std::wstring::npos ? source : source.substr(cut + 1);
    if (!EqualsIgnoreCaseAscii(ProgramExtension(name), L".lnk")) name += L".lnk";
    return name;
}

// Only the first letter counts, in any case: P gives the programs menu, T gives startup, and
// anything else, an empty field included, gives the desktop.
ShortcutLocation ShortcutLocationOf(const std::wstring& field)
{
    wchar_t c = field.empty() ? 0 : Upper(field[0]);
    if (c == L'P') return LOCATION_PROGRAMS;
    if (c == L'T') return LOCATION_STARTUP;
    return LOCATION_DESKTOP;
}

// "C:\x" gives 3; "\\srv\share\x" gives 12, the index after the share's separator. "\\srv\share"
// without a trailing separator, "C:" and relative paths all give 0.
size_t PathRootLength(const std::wstring& path)
{
    if (path.size() >= 3 && path[1] == L':' && IsSeparator(path[2])) return 3;
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        size_t server = path.find_first_of(L"\\/", 2);
        if (server == std::wstring::npos) return 0;
        size_t share = path.find_first_of(L"\\/", server + 1);
        return share == std::wstring::npos ? 0 : share + 1;
    }
    return 0;
}

// A folder counts as root-like when it is shorter than 4 characters or no longer than its root, as
// with "C:\" or "\\srv\share\". There, a mask with "*" or "?" is refused; the "?" of a leading
// "\\?\" is skipped so it is not taken as a wildcard.
bool FolderDeletionAllowed(const std::wstring& currentDirectory, const std::wstring& fullMask)
{
    size_t root = PathRootLength(currentDirectory);
    bool rootLike = currentDirectory.size() < 4 || currentDirectory.size() <= root;
    if (!rootLike) return true;
    size_t from = fullMask.compare(0, 4, L"\\\\?\\") == 0 ? 4 : 0;
    return fullMask.find_first_of(L"*?", from) == std::wstring::npos;
}

// Trailing separators are dropped, and the last component is compared by prefix, ignoring ASCII
// case: "C:\Temp\zofsfx3\" is accepted, but "C:\Temp\ZofSF" is not.
bool IsOwnTempFolder(const std::wstring& folder)
{
    std::wstring trimmed = folder;
    while (!trimmed.empty() && IsSeparator(trimmed.back())) trimmed.pop_back();
    size_t cut = trimmed.find_last_of(L"\\/");
    std::wstring name = cut == std::wstring::npos ? trimmed : trimmed.substr(cut + 1);
    std::wstring prefix = TEMP_FOLDER_PREFIX;
    return name.size() >= prefix.size() && EqualsIgnoreCaseAscii(name.substr(0, prefix.size()),
                                                                 prefix.c_str());
}
