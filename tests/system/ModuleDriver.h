// What the module's system tests share: building installers from the built module, running
// them with a timeout, finding their dialogs and message boxes, reading control texts,
// pressing buttons and saving screenshots of dialogs as PNG artifacts.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/WinInclude.h"

// The built module and probe as Windows paths.
std::wstring ModulePath();
std::wstring ProbePath();
std::wstring ToolPath();
// Runs a console program with a command line (program path quoted first) and gives its exit
// code, or -1 when it did not end within the timeout.
int RunProgramAndWait(const std::wstring& program, const std::wstring& arguments,
                      const std::wstring& directory = L"", DWORD timeoutMs = 60000);
std::vector<uint8_t> FileBytes(const std::wstring& path);
bool WriteBytes(const std::wstring& path, const std::vector<uint8_t>& bytes);
std::string ReadText(const std::wstring& path);  // UTF-8 bytes as they are
bool Exists(const std::wstring& path);
// A fresh folder under the temporary folder, removed with its contents by the destructor.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    const std::wstring& Path() const { return path; }
    std::wstring operator/(const std::wstring& name) const { return path + L"\\" + name; }

private:
    std::wstring path;
};
void RemoveTree(const std::wstring& path);

// Writes module + preload list + message block + archive to `installer`.
void WriteInstaller(const std::wstring& installer, const std::vector<uint8_t>& archive,
                    const std::vector<uint8_t>& messages = {},
                    const std::wstring& preload = std::wstring());

// A running installer. The environment gets ZOF_PROBE_OUT and ZOFSFX_REPORT pointing into the
// scratch folder given.
class ModuleRun {
public:
    ModuleRun(const std::wstring& installer, const std::wstring& arguments,
              const std::wstring& scratch);
    ~ModuleRun();
    // Waits for the end; -1 on timeout (the process is then ended).
    int Wait(DWORD timeoutMs = 30000);
    bool Running() const;
    DWORD ProcessId() const { return processId; }
    std::string Report() const;  // the module's run report
    std::string Probe() const;   // what the setup probe wrote

private:
    HANDLE process = nullptr;
    DWORD processId = 0;
    std::wstring reportPath, probePath;
};

// A top-level dialog (class #32770) of a process (0: any) whose caption is `caption` (empty:
// any); null after the timeout.
HWND WaitForDialog(DWORD processId, const std::wstring& caption, DWORD timeoutMs = 20000);
// Waits until a condition holds; false after the timeout.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 20000);
std::wstring WindowText(HWND window);
std::wstring ItemText(HWND dialog, int id);
void SetItemText(HWND dialog, int id, const std::wstring& text);
// Presses a button as a click would: the dialog gets the button's command.
void PressButton(HWND dialog, int id);
// Saves the dialog's screen area as artifacts/<name>.png; false when capturing failed.
bool SaveScreenshot(HWND window, const std::wstring& name);

// UTF-8 of a wide text, for comparisons with reports.
std::string Utf8(const std::wstring& text);
