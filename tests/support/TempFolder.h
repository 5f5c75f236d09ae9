// A fresh folder for one test, removed with everything in it afterwards. Path() ends with a
// separator, so names are made by appending.
#pragma once
#include <string>

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::wstring& Path() const { return path; }
    std::wstring operator/(const std::wstring& name) const { return path + name; }

private:
    std::wstring path;
};

// Writes bytes to a new file (replacing it); false on failure.
bool WriteWholeFile(const std::wstring& name, const std::string& bytes);
// Reads a whole file; empty when it cannot be read.
std::string ReadWholeFile(const std::wstring& name);
// A symbolic link at `link` to `target` (a folder link when `folder`); false where the system
// cannot make one (Wine without reparse point support, a Windows user without the right).
bool MakeSymbolicLink(const std::wstring& target, const std::wstring& link, bool folder);
