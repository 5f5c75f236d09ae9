// The run-wide output checks: links below the destination, the archives being read, special
// files, output name collisions, and folder settings held back to the end of the run.
#include "extract/OutputGuard.h"

#include "extract/ExtractOptions.h"
#include "platform/Directory.h"
#include "platform/ErrorState.h"
#include "platform/PathNames.h"
#include "platform/Text.h"

void OutputGuard::Begin(size_t root)
{
    rootLength = root;
    archives.clear();
    created.clear();
    folders.clear();
}

size_t OutputGuard::RootLength(const ExtractOptions& options)
{
    // Absolute output paths have no destination part: every folder on them is checked.
    if (options.path_mode == PATH_ABSOLUTE && options.command == L'X') return 0;
    size_t length = options.destination.size();
    if (length == 0) return 0;
    wchar_t last = options.destination.back();
    return IsPathSeparator(last) || last == L':' ? length : length + 1;
}

void OutputGuard::ProtectArchive(const DiskFile& archive)
{
    FileIdentity identity;
    if (archive.QueryIdentity(&identity)) archives.push_back(identity);
}

bool OutputGuard::LinkFree(const wchar_t* path, bool includeLast) const
{
    return LinkFreeBelow(path, rootLength, includeLast);
}

bool OutputGuard::Admits(const wchar_t* path, const wchar_t* archiveName)
{
    if (!LinkFree(path, false)) {
        ShowMessage(MK_LINK_IN_PATH, archiveName, path);
        SetExitCode(ZOF_EXIT_CREATE);
        return false;
    }
    ItemKind kind = ItemKindOf(path);
    if (kind == ITEM_SPECIAL) {
        // Opening a FIFO for writing waits for a reader that may never come.
        ShowMessage(MK_OUTPUT_NOT_FILE, archiveName, path);
        SetExitCode(ZOF_EXIT_CREATE);
        return false;
    }
    if (kind == ITEM_FILE && !archives.empty()) {
        FileIdentity identity;
        if (IdentityOfName(path, &identity)) {
            for (const FileIdentity& a : archives) {
                if (!a.SameAs(identity)) continue;
                ShowMessage(MK_OUTPUT_IS_ARCHIVE, archiveName, path);
                SetExitCode(ZOF_EXIT_CREATE);
                return false;
            }
        }
    }
    return true;
}

std::wstring OutputGuard::Key(const wchar_t* path)
{
    std::wstring key(path);
    bool ignoreCase = FileNamesIgnoreCase();
    for (wchar_t& c : key) {
        if (c == L'/') c = L'\\';
        if (ignoreCase) c = UpperChar(c);
    }
    return key;
}

bool OutputGuard::WasCreated(const wchar_t* path) const
{
    return created.count(Key(path)) != 0;
}

void OutputGuard::NoteCreated(const wchar_t* path)
{
    created.insert(Key(path));
}

void OutputGuard::DeferFolder(const wchar_t* path, bool setAttributes, uint32_t attributes,
                              const TimeValue* modified, const TimeValue* createdTime,
                              const TimeValue* accessed)
{
    DeferredFolder f;
    f.path = path;
    f.setAttributes = setAttributes;
    f.attributes = attributes;
    if (modified != nullptr) f.modified = *modified;
    if (createdTime != nullptr) f.created = *createdTime;
    if (accessed != nullptr) f.accessed = *accessed;
    folders.push_back(f);
}

void OutputGuard::FinishFolders()
{
    // Latest first: a folder entry follows the folders that contain it, so inner folders get
    // their settings before the outer ones turn read-only.
    for (auto f = folders.rbegin(); f != folders.rend(); ++f) {
        if (!LinkFree(f->path.c_str(), true)) continue;
        SetTimesByName(f->path.c_str(), &f->modified, &f->created, &f->accessed);
        if (f->setAttributes) SetAttributesByName(f->path.c_str(), f->attributes);
    }
    folders.clear();
}
