// Temporary folders for tests, through the project's own directory functions so the same code
// runs natively and under Wine.
#include "tests/support/TempFolder.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/Directory.h"
#include "platform/DiskFile.h"
#include "platform/Environment.h"
#include "platform/Format.h"
#include "platform/PathNames.h"
#include "platform/Text.h"

#ifdef _WIN32
#include "platform/win32/WinInclude.h"
#else
#include <unistd.h>
#endif

namespace {

// Shared by every TempFolder in the process, so two folders made in the same second with the same
// rand value still get different names.
std::atomic<unsigned> counter{0};

// folder must end with a backslash: the mask is folder followed by *, and entry names are used
// directly as paths for recursion and deletion.
void RemoveTree(const std::wstring& folder)
{
    DirectoryScan scan;
    scan.SetMask((folder + L"*").c_str());
    FoundEntry entry;
    while (scan.Next(&entry)) {
        // A folder that is a reparse point takes the delete branch instead of being descended
        // into, so the removal does not follow a link into its target.
        if (entry.isDirectory && !entry.isReparsePoint) {
            RemoveTree(std::wstring(entry.name) + L"\\");
        } else {
            // Attributes are cleared before deleting, so an item a test marked read-only does not
            // block its removal.
            ClearAttributes(entry.name);
            DeleteFileByName(entry.name);
        }
    }
    std::wstring name = folder.substr(0, folder.size() - 1);
    ClearAttributes(name.c_str());
    RemoveFolderByName(name.c_str());
}

}  // namespace

TempFolder::TempFolder()
{
    wchar_t base[PATH_CAPACITY];
    // TEMP is tried first, then TMPDIR, then /tmp.
    if (!GetEnvironmentText(L"TEMP", base, PATH_CAPACITY) && !GetEnvironmentText(L"TMPDIR", base, PATH_CAPACITY))
        FormatText(base, PATH_CAPACITY, L"%s", L"/tmp");
    // Seeding from the clock makes test processes started at different times draw different
    // numbers; the counter separates folders within one process.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    for (int attempt = 0; attempt < 100; attempt++) {
        wchar_t name[PATH_CAPACITY];
        // A name joins a random number, the counter and the low 16 bits of the time, for example
        // base\zoftest-12345-0-678.
        FormatText(name, PATH_CAPACITY, L"%s\\zoftest-%u-%u-%u", base, static_cast<unsigned>(std::rand()),
                   counter.fetch_add(1), static_cast<unsigned>(std::time(nullptr) & 0xFFFF));
        // Any result other than MKDIR_OK, a name clash included, moves on to another attempt with
        // new rand and counter values.
        if (MakeDirectory(name, false, 0) == MKDIR_OK) {
            path = std::wstring(name) + L"\\";
            return;
        }
    }
    std::fprintf(stderr, "TempFolder: cannot make a temporary folder\n");
    // After 100 failed attempts there is no folder to give the test, so the process aborts instead
    // of returning a TempFolder with an empty path.
    std::abort();
}

TempFolder::~TempFolder()
{
    RemoveTree(path);
}

bool WriteWholeFile(const std::wstring& name, const std::string& bytes)
{
    DiskFile file;
    if (!file.Create(name.c_str(), FILE_MODE_WRITE_ONLY)) return false;
    bool ok = file.Write(bytes.data(), bytes.size());
    // Close runs even after a failed Write, and a failure of either gives false.
    return file.Close() && ok;
}

std::string ReadWholeFile(const std::wstring& name)
{
    DiskFile file;
    std::string bytes;
    // A file that cannot be opened gives an empty string, the same as an empty file.
    if (!file.Open(name.c_str(), 0)) return bytes;
    char buffer[65536];
    for (;;) {
        int32_t n = file.Read(buffer, sizeof buffer);
        // A read of zero or a negative count ends the loop, and what was read before it is kept.
        if (n <= 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

bool MakeSymbolicLink(const std::wstring& target, const std::wstring& link, bool folder)
{
#ifdef _WIN32
    // 0x2: allow the creation without the privilege where developer mode permits it.
    DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2;
    // Success also requires the new item to be seen as a link, so a system that creates something
    // else at that name reports false.
    return CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) != 0 &&
           ItemKindOf(link.c_str()) == ITEM_LINK;
#else
    (void)folder;
    // Tests pass names with backslashes; both target and link are turned to '/' form, so a\b
    // becomes a/b.
    std::string t = ToUtf8(target.c_str()), l = ToUtf8(link.c_str());
    for (char& c : t)
        if (c == '\\') c = '/';
    for (char& c : l)
        if (c == '\\') c = '/';
    // symlink does not check the target, so a link to an item that does not exist is still made.
    return symlink(t.c_str(), l.c_str()) == 0;
#endif
}
