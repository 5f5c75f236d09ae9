// A scripted UserInterface for tests: records every line, count, progress report and question,
// and answers questions from queues the test fills. An empty queue gives the interface's
// refusing default. ScopedInterface installs one as the current interface for a test and puts
// the previous one back; it also resets the error state, so every test starts from exit code 0.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/ErrorState.h"
#include "platform/UserInterface.h"

class ScriptedInterface : public UserInterface {
public:
    // What was shown.
    std::vector<std::wstring> lines;          // LogErrorLine texts
    int countedErrors = 0;                    // CountError calls
    std::vector<uint32_t> untextedKinds;      // ShowUntextedMessage kinds
    std::vector<std::wstring> untextedNames;  // and their file (else archive) names
    std::vector<std::wstring> archiveLines;
    std::vector<std::wstring> entryNames;
    std::vector<std::pair<uint64_t, uint64_t>> progress;
    int pumps = 0;
    struct Box {
        std::wstring text, caption;
        uint32_t style;
    };
    std::vector<Box> boxes;
    std::vector<ReplaceQuestion> replaceQuestions;
    std::vector<std::wstring> replaceNames;   // names of the replace questions (copied)
    int passwordRequests = 0;
    int forgottenPasswords = 0;
    uint32_t systemErrorAtBox = 0;            // the last system error seen when a box was shown

    // Answers.
    std::deque<int32_t> boxAnswers;
    std::deque<std::wstring> passwords;       // each answers one request; none: cancel
    std::deque<ReplaceAnswer> replaceAnswers;
    std::deque<std::wstring> renames;
    std::deque<std::wstring> nextVolumes;
    bool cancelled = false;
    int cancelAfterPumps = -1;                // >= 0: cancels once that many pumps were made

    void LogErrorLine(const wchar_t* text) override;
    void CountError() override { countedErrors++; }
    void ShowUntextedMessage(uint32_t kind, const wchar_t* archive, const wchar_t* file) override
    {
        untextedKinds.push_back(kind);
        untextedNames.push_back(file != nullptr ? file : archive != nullptr ? archive : L"");
    }
    void ShowArchiveLine(const wchar_t* archiveName) override { archiveLines.push_back(archiveName); }
    bool ShowEntryName(const wchar_t* name, bool skipping) override;
    void SetProgress(uint64_t done, uint64_t total) override { progress.emplace_back(done, total); }
    void PumpOneMessage() override;
    bool IsCancelled() const override { return cancelled; }
    void SetCancelled() override { cancelled = true; }
    int32_t ShowMessageBox(const wchar_t* text, const wchar_t* caption, uint32_t style) override;
    bool RequestPassword(PasswordKind kind, const wchar_t* fileName, wchar_t* out, size_t capacity) override;
    void ForgetPassword() override { forgottenPasswords++; }
    ReplaceAnswer AskReplace(const ReplaceQuestion& question) override;
    bool AskRename(wchar_t* name, size_t capacity) override;
    bool AskNextVolume(wchar_t* name, size_t capacity) override;
};

class ScopedInterface {
public:
    explicit ScopedInterface(UserInterface& ui);
    ~ScopedInterface();
    ScopedInterface(const ScopedInterface&) = delete;
    ScopedInterface& operator=(const ScopedInterface&) = delete;

private:
    UserInterface* previous;
};
