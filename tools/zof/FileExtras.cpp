// Security descriptors and alternate streams of files to be stored (Windows), and their
// absence elsewhere.
#include "tools/zof/FileExtras.h"

#ifdef _WIN32
#include "platform/win32/WinInclude.h"

bool SystemKeepsFileExtras()
{
    return true;
}

bool ReadSecurityDescriptor(const std::wstring& path, std::vector<uint8_t>* descriptor)
{
    // Owner, group and DACL only; the SACL is not requested.
    const SECURITY_INFORMATION what =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD needed = 0;
    // The first call passes no buffer and only learns the size; a zero size means the query failed
    // outright.
    GetFileSecurityW(path.c_str(), what, nullptr, 0, &needed);
    if (needed == 0) return false;
    descriptor->assign(needed, 0);
    if (!GetFileSecurityW(path.c_str(), what, descriptor->data(), needed, &needed)) return false;
    // Trimmed to the size the second call reports.
    descriptor->resize(needed);
    return true;
}

bool ListStreams(const std::wstring& path, std::vector<std::wstring>* names)
{
    names->clear();
    WIN32_FIND_STREAM_DATA data;
    HANDLE find = FindFirstStreamW(path.c_str(), FindStreamInfoStandard, &data, 0);
    // ERROR_HANDLE_EOF from the first call means there are no streams, which counts as a complete,
    // empty list.
    if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_HANDLE_EOF;
    const std::wstring suffix = L":$DATA";
    do {
        std::wstring name = data.cStreamName;
        // "::$DATA" is the file's own data.
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            name.resize(name.size() - suffix.size());
        // The default stream reduces to ":" and is skipped, while a named stream keeps its leading
        // colon.
        if (name.size() > 1 && name[0] == L':') names->push_back(name);
    } while (FindNextStreamW(find, &data));
    // The loop ends on any failure; only ERROR_HANDLE_EOF means every stream was listed.
    bool complete = GetLastError() == ERROR_HANDLE_EOF;
    FindClose(find);
    return complete;
}

#else

bool SystemKeepsFileExtras()
{
    return false;
}

bool ReadSecurityDescriptor(const std::wstring&, std::vector<uint8_t>*)
{
    return false;
}

bool ListStreams(const std::wstring&, std::vector<std::wstring>* names)
{
    // The list is still cleared, so callers never see stale names.
    names->clear();
    return false;
}

#endif
