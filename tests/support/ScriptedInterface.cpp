/*
 * Implements the scripted interface's recording overrides and its answer queues. Each question
 * records what was asked, then takes the front of its queue. An empty queue either defers to
 * UserInterface's own answer or returns false, and for a password it also marks the run cancelled.
 * ScopedInterface sets the current interface in its constructor and restores the previous one in
 * its destructor. It resets the error state both times, so one test's exit code does not carry
 * into the next.
 */
#include "tests/support/ScriptedInterface.h"

#include "platform/SystemError.h"
#include "platform/Text.h"

void ScriptedInterface::LogErrorLine(const wchar_t* text)
{
    lines.push_back(text);
}

bool ScriptedInterface::ShowEntryName(const wchar_t* name, bool skipping)
{
    entryNames.push_back(name);
    // The name is recorded before the cancel check, so the entry at which a cancel takes effect
    // still appears in entryNames.
    return !cancelled;
}

void ScriptedInterface::PumpOneMessage()
{
    pumps++;
    // With cancelAfterPumps 3, the third pump sets cancelled and every later one leaves it set; -1
    // never cancels.
    if (cancelAfterPumps >= 0 && pumps >= cancelAfterPumps) cancelled = true;
}

int32_t ScriptedInterface::ShowMessageBox(const wchar_t* text, const wchar_t* caption, uint32_t style)
{
    // This is captured before the reset below, so a test can see which system error was current
    // when the box appeared.
    systemErrorAtBox = LastSystemError();
    boxes.push_back(Box{text, caption, style});
    // A box may change the thread's last error (as a real dialog does); callers must not rely on it.
    SetLastSystemError(0);
    if (boxAnswers.empty()) return UserInterface::ShowMessageBox(text, caption, style);
    int32_t answer = boxAnswers.front();
    boxAnswers.pop_front();
    return answer;
}

bool ScriptedInterface::RequestPassword(PasswordKind kind, const wchar_t* fileName, wchar_t* out, size_t capacity)
{
    passwordRequests++;
    if (passwords.empty()) {
        // Running out of passwords acts as a user cancel, not only a refusal of this one request.
        cancelled = true;
        return false;
    }
    CopyBounded(out, passwords.front().c_str(), capacity);
    passwords.pop_front();
    return true;
}

ReplaceAnswer ScriptedInterface::AskReplace(const ReplaceQuestion& question)
{
    replaceQuestions.push_back(question);
    // A null name is recorded as an empty string, so replaceNames stays parallel to
    // replaceQuestions.
    replaceNames.push_back(question.name != nullptr ? question.name : L"");
    if (replaceAnswers.empty()) return UserInterface::AskReplace(question);
    ReplaceAnswer answer = replaceAnswers.front();
    replaceAnswers.pop_front();
    return answer;
}

bool ScriptedInterface::AskRename(wchar_t* name, size_t capacity)
{
    if (renames.empty()) return false;
    CopyBounded(name, renames.front().c_str(), capacity);
    renames.pop_front();
    return true;
}

bool ScriptedInterface::AskNextVolume(wchar_t* name, size_t capacity)
{
    if (nextVolumes.empty()) return false;
    CopyBounded(name, nextVolumes.front().c_str(), capacity);
    nextVolumes.pop_front();
    return true;
}

ScopedInterface::ScopedInterface(UserInterface& ui) : previous(SetCurrentInterface(&ui))
{
    ResetErrorState();
}

ScopedInterface::~ScopedInterface()
{
    SetCurrentInterface(previous);
    ResetErrorState();
}
