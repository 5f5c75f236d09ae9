// Installer building, process control, dialog finding and screenshots for the module's system
// tests. Runs under Wine; paths given by the build are Unix paths, reached through drive Z:.
#include "tests/system/ModuleDriver.h"

#include <objidl.h>
#include <gdiplus.h>
#include <shellapi.h>

#include <cstdio>

#include "encode/SfxAssembler.h"

namespace {

// Prefixes the drive letter and turns every '/' into '\', so "/tmp/a.exe" becomes "Z:\tmp\a.exe";
// each byte of the path becomes one wide character.
std::wstring FromUnix(const char* path)
{
    std::wstring out = L"Z:";
    for (const char* p = path; *p != 0; ++p) out.push_back(*p == '/' ? L'\\' : wchar_t(*p));
    return out;
}

// processId 0 accepts a dialog of any process and an empty caption accepts any caption; found
// stays null until a window passes every test.
struct FindContext {
    DWORD processId;
    const std::wstring* caption;
    HWND found;
};

// EnumWindows callback: returning FALSE ends the enumeration at the first match. "#32770" is the
// system dialog class, which message boxes use too, so both are found.
BOOL CALLBACK FindDialog(HWND window, LPARAM lParam)
{
    auto* context = reinterpret_cast<FindContext*>(lParam);
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (lstrcmpW(className, L"#32770") != 0) return TRUE;
    if (!IsWindowVisible(window)) return TRUE;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (context->processId != 0 && owner != context->processId) return TRUE;
    if (!context->caption->empty() && WindowText(window) != *context->caption) return TRUE;
    context->found = window;
    return FALSE;
}

// GetImageEncodersSize reports a byte size, not a count, and the buffer is sized in bytes because
// the codec entries' strings are stored in the same block. It needs GDI+ started, which
// SaveScreenshot does around the call.
bool PngEncoder(CLSID* clsid)
{
    UINT count = 0;
    UINT size = 0;
    Gdiplus::GetImageEncodersSize(&count, &size);
    if (size == 0) return false;
    std::vector<uint8_t> buffer(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    Gdiplus::GetImageEncoders(count, size, codecs);
    for (UINT i = 0; i < count; ++i) {
        if (lstrcmpW(codecs[i].MimeType, L"image/png") == 0) {
            *clsid = codecs[i].Clsid;
            return true;
        }
    }
    return false;
}

}  // namespace

std::wstring ModulePath() { return FromUnix(ZOF_MODULE_FILE); }
std::wstring ProbePath() { return FromUnix(ZOF_PROBE_FILE); }
std::wstring ToolPath() { return FromUnix(ZOF_TOOL_FILE); }

// CreateProcessW may write into the command line, hence the writable copy; the program is quoted
// and repeated as the first argument. Returns -2 if the start fails, and -1 after a timeout, when
// the process is ended with code 999 and code keeps its initial value. An empty directory means
// the caller's own.
int RunProgramAndWait(const std::wstring& program, const std::wstring& arguments,
                      const std::wstring& directory, DWORD timeoutMs)
{
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        directory.empty() ? nullptr : directory.c_str(), &startup, &info))
        return -2;
    CloseHandle(info.hThread);
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(info.hProcess, timeoutMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(info.hProcess, &code);
    else
        TerminateProcess(info.hProcess, 999);
    CloseHandle(info.hProcess);
    return static_cast<int>(code);
}

// The first call measures and the second fills; passing the length keeps the terminator out of the
// result.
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

// A missing file gives an empty vector. Write sharing lets a report still held open by the module
// be read. A failed read leaves got at 0, so the result is empty; a short read is cut to what
// arrived.
std::vector<uint8_t> FileBytes(const std::wstring& path)
{
    std::vector<uint8_t> bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    LARGE_INTEGER size;
    if (GetFileSizeEx(file, &size)) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        if (!bytes.empty() &&
            !ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr))
            bytes.clear();
        bytes.resize(got);
    }
    CloseHandle(file);
    return bytes;
}

// CREATE_ALWAYS truncates an existing file; an empty vector leaves an empty file and returns true.
bool WriteBytes(const std::wstring& path, const std::vector<uint8_t>& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = bytes.empty() || (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                                          &written, nullptr) &&
                                written == bytes.size());
    CloseHandle(file);
    return ok;
}

std::string ReadText(const std::wstring& path)
{
    std::vector<uint8_t> bytes = FileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// SHFileOperationW takes a list of names ended by a second null, hence the two pushes. Up to 20
// tries 100 ms apart give about two seconds.
void RemoveTree(const std::wstring& path)
{
    std::vector<wchar_t> from(path.begin(), path.end());
    from.push_back(0);
    from.push_back(0);
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.data();
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    // Programs the module started may still be ending and hold files for a moment.
    for (int attempt = 0; attempt < 20 && Exists(path); ++attempt) {
        SHFileOperationW(&op);
        if (Exists(path)) Sleep(100);
    }
}

// The static counter is shared by all instances in the process, so successive folders get new
// names; a name that already exists fails CreateDirectoryW and the loop moves on to the next
// number.
ScratchFolder::ScratchFolder()
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    static unsigned counter = 0;
    for (;;) {
        path = std::wstring(temp) + L"zofsys" + std::to_wstring(GetCurrentProcessId()) + L"_" +
               std::to_wstring(++counter);
        if (CreateDirectoryW(path.c_str(), nullptr)) break;
    }
}

ScratchFolder::~ScratchFolder() { RemoveTree(path); }

// On failure nothing is written, so the installer file does not exist, which tests can check with
// Exists.
void WriteInstaller(const std::wstring& installer, const std::vector<uint8_t>& archive,
                    const std::vector<uint8_t>& messages, const std::wstring& preload)
{
    std::vector<uint8_t> out;
    SfxAssembleStatus status =
        AssembleSfx(FileBytes(ModulePath()), messages, archive, &out, preload);
    if (status != SFX_OK) {
        std::fprintf(stderr, "installer not assembled: %s\n", SfxAssembleStatusName(status));
        return;
    }
    WriteBytes(installer, out);
}

// Old report and probe files are deleted first so a file from an earlier run is not read as this
// one's. The variables are set just around CreateProcessW, so the child inherits them from this
// process's environment, and removed afterwards so later programs started by the test do not. If
// the start fails, process and processId are not assigned.
ModuleRun::ModuleRun(const std::wstring& installer, const std::wstring& arguments,
                     const std::wstring& scratch)
{
    reportPath = scratch + L"\\report.txt";
    probePath = scratch + L"\\probe.txt";
    DeleteFileW(reportPath.c_str());
    DeleteFileW(probePath.c_str());
    SetEnvironmentVariableW(L"ZOFSFX_REPORT", reportPath.c_str());
    SetEnvironmentVariableW(L"ZOF_PROBE_OUT", probePath.c_str());
    std::wstring commandLine = L"\"" + installer + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (CreateProcessW(installer.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       scratch.c_str(), &startup, &info)) {
        process = info.hProcess;
        processId = info.dwProcessId;
        CloseHandle(info.hThread);
    }
    SetEnvironmentVariableW(L"ZOFSFX_REPORT", nullptr);
    SetEnvironmentVariableW(L"ZOF_PROBE_OUT", nullptr);
}

// A child still running when the test ends is stopped with code 999 so it does not outlive the
// scratch folder.
ModuleRun::~ModuleRun()
{
    if (process != nullptr) {
        if (Running()) TerminateProcess(process, 999);
        CloseHandle(process);
    }
}

bool ModuleRun::Running() const
{
    return process != nullptr && WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

// Returns -2 when no process was started; on timeout the process is ended, given up to 5 s to go,
// and -1 is returned.
int ModuleRun::Wait(DWORD timeoutMs)
{
    if (process == nullptr) return -2;
    if (WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(process, 999);
        WaitForSingleObject(process, 5000);
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return static_cast<int>(code);
}

// An empty string means the run wrote no report.
std::string ModuleRun::Report() const { return ReadText(reportPath); }
std::string ModuleRun::Probe() const { return ReadText(probePath); }

// A new context for each poll, so a match is only taken from the current enumeration.
HWND WaitForDialog(DWORD processId, const std::wstring& caption, DWORD timeoutMs)
{
    HWND found = nullptr;
    WaitUntil(
        [&]() {
            FindContext context{processId, &caption, nullptr};
            EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&context));
            found = context.found;
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

// The condition is tested before the clock, so it runs at least once even with a zero timeout. The
// unsigned subtraction stays right when GetTickCount wraps.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (condition()) return true;
        if (GetTickCount() - start > timeoutMs) return false;
        // Keep this thread's own windows (dialogs run in-process by a test) responsive.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(50);
    }
}

// The buffer holds 4095 characters and the terminator. SMTO_ABORTIFHUNG with 5 s keeps a hung
// window from blocking the test; the text then stays empty.
std::wstring WindowText(HWND window)
{
    wchar_t text[4096] = {};
    // WM_GETTEXT works across processes for window and control texts.
    SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                        5000, nullptr);
    return text;
}

// A missing control gives a fixed marker, so a comparison fails with a readable value.
std::wstring ItemText(HWND dialog, int id)
{
    HWND item = GetDlgItem(dialog, id);
    return item != nullptr ? WindowText(item) : std::wstring(L"<no control>");
}

void SetItemText(HWND dialog, int id, const std::wstring& text)
{
    SendMessageTimeoutW(GetDlgItem(dialog, id), WM_SETTEXT, 0,
                        reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 5000, nullptr);
}

// Posted rather than sent, so the test does not block while the dialog handles the click and
// perhaps closes. The arguments match what a real click sends.
void PressButton(HWND dialog, int id)
{
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// The copy takes screen pixels inside the window's rectangle, so anything covering it is captured
// too. WaitUntil with a condition that never holds waits 400 ms while still pumping this thread's
// messages.
bool SaveScreenshot(HWND window, const std::wstring& name)
{
    // Give the window time to paint (it may belong to another process).
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    WaitUntil([] { return false; }, 400);
    RECT r;
    if (!GetWindowRect(window, &r)) return false;
    int width = r.right - r.left;
    int height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    // The bitmap is taken out of the memory DC before GDI+ reads it.
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    bool saved = false;
    {
        std::wstring folder = FromUnix(ZOF_ARTIFACT_DIR);
        // The folder often exists already; that failure is ignored.
        CreateDirectoryW(folder.c_str(), nullptr);
        std::wstring file = folder + L"\\" + name + L".png";
        Gdiplus::Bitmap image(bitmap, nullptr);
        CLSID png;
        if (PngEncoder(&png)) saved = image.Save(file.c_str(), &png, nullptr) == Gdiplus::Ok;
    }
    Gdiplus::GdiplusShutdown(token);
    DeleteObject(bitmap);
    return saved;
}
