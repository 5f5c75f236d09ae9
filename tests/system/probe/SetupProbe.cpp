// A stand-in setup program for the module's system tests. It appends what it sees (its command
// line, current directory and the module's four variables) to the file named by ZOF_PROBE_OUT,
// then ends with the exit code given as an argument "code=N" (0 without one).
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

std::string Utf8(const std::wstring& text)
{
    if (text.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr,
                                0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n,
                        nullptr, nullptr);
    return out;
}

std::wstring Variable(const wchar_t* name)
{
    wchar_t value[8192];
    DWORD n = GetEnvironmentVariableW(name, value, 8192);
    if (n == 0 || n >= 8192) return L"(not set)";
    return value;
}

}  // namespace

int wmain()
{
    std::wstring commandLine = GetCommandLineW();
    wchar_t cwd[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, cwd);
    std::wstring report = L"cmdline=" + commandLine + L"\r\ncwd=" + cwd + L"\r\n";
    for (const wchar_t* name : {L"sfxname", L"sfxstime", L"sfxcmd", L"sfxpar"})
        report += std::wstring(name) + L"=" + Variable(name) + L"\r\n";
    report += L"--\r\n";

    std::wstring out = Variable(L"ZOF_PROBE_OUT");
    if (out != L"(not set)") {
        // Setup programs that are not waited for may run side by side: retry a busy file.
        HANDLE file = INVALID_HANDLE_VALUE;
        for (int attempt = 0; attempt < 50 && file == INVALID_HANDLE_VALUE; ++attempt) {
            file = CreateFileW(out.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE) Sleep(20);
        }
        if (file != INVALID_HANDLE_VALUE) {
            std::string bytes = Utf8(report);
            DWORD written = 0;
            WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
            CloseHandle(file);
        }
    }
    const wchar_t* code = wcsstr(commandLine.c_str(), L"code=");
    return code != nullptr ? static_cast<int>(wcstoul(code + 5, nullptr, 10)) : 0;
}
