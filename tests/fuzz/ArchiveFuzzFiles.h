// File helpers for the fuzz targets that work on archive files: a scratch folder per process,
// whole-file writes, listing and emptying a folder, all through the platform layer so the same
// targets run natively and under Wine. Header-only: each target is one source file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/Directory.h"
#include "platform/DiskFile.h"
#include "platform/Environment.h"
#include "platform/Format.h"

// Deletes everything inside `folder`, keeping the folder.
inline void RemoveTreeContents(const std::wstring& folder)
{
    DirectoryScan scan;
    scan.SetMask((folder + L"*").c_str());
    FoundEntry entry;
    while (scan.Next(&entry)) {
        if (entry.isDirectory && !entry.isReparsePoint) {
            RemoveTreeContents(std::wstring(entry.name) + L"\\");
            ClearAttributes(entry.name);
            RemoveFolderByName(entry.name);
        } else {
            ClearAttributes(entry.name);
            DeleteFileByName(entry.name);
        }
    }
}

// A folder of this process under the temporary folder, ending with a separator.
inline std::wstring FuzzScratchFolder()
{
    static std::wstring folder;
    if (!folder.empty()) return folder;
    wchar_t base[PATH_CAPACITY];
    if (!GetEnvironmentText(L"TEMP", base, PATH_CAPACITY) &&
        !GetEnvironmentText(L"TMPDIR", base, PATH_CAPACITY))
        FormatText(base, PATH_CAPACITY, L"%s", L"/tmp");
    static int marker;
    for (unsigned attempt = 0;; attempt++) {
        wchar_t name[PATH_CAPACITY];
        FormatText(name, PATH_CAPACITY, L"%s\\zoffuzz-%u-%u", base,
                   static_cast<unsigned>(std::time(nullptr)),
                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(&marker) >> 4) + attempt);
        if (MakeDirectory(name, false, 0) == MKDIR_OK) {
            folder = std::wstring(name) + L"\\";
            // The folder goes when the process ends, so replays leave nothing behind.
            std::atexit([] {
                RemoveTreeContents(folder);
                RemoveFolderByName(folder.substr(0, folder.size() - 1).c_str());
            });
            return folder;
        }
    }
}

inline bool WriteScratchFile(const std::wstring& name, const uint8_t* data, size_t size)
{
    DiskFile file;
    if (!file.Create(name.c_str(), FILE_MODE_WRITE_ONLY)) return false;
    bool ok = file.Write(data, size);
    return file.Close() && ok;
}

// Names directly inside `folder` (which ends with a separator).
inline std::vector<std::wstring> ListFolder(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    DirectoryScan scan;
    scan.SetMask((folder + L"*").c_str());
    FoundEntry entry;
    while (scan.Next(&entry)) names.push_back(entry.name + folder.size());
    return names;
}


// True when a temporary file of a staged output ("~zof....tmp") is left anywhere below
// `folder`: an extraction that ended, however it ended, must have removed or committed it.
inline bool HoldsStagedLeftover(const std::wstring& folder)
{
    DirectoryScan scan;
    scan.SetMask((folder + L"*").c_str());
    FoundEntry entry;
    while (scan.Next(&entry)) {
        std::wstring name = entry.name + folder.size();
        if (entry.isDirectory && !entry.isReparsePoint) {
            if (HoldsStagedLeftover(std::wstring(entry.name) + L"\\")) return true;
        } else if (name.size() > 8 && name.compare(0, 4, L"~zof") == 0 &&
                   name.compare(name.size() - 4, 4, L".tmp") == 0) {
            return true;
        }
    }
    return false;
}
