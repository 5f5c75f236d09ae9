/*
 * Tests the process-wide error state: which exit code wins when several are recorded, and the
 * report functions that show a text and either record a code or end the run by throwing ZOF_EXIT.
 * It also covers how ShowMessage maps message kinds to texts and parameters, the bounded ShowText,
 * the write-retry question, the default interface's refusals, user-break polling and replaceable
 * text sources. ResetErrorState clears the recorded code between cases, and a ScriptedInterface
 * held in scope captures lines and boxes.
 */
#include "platform/ErrorState.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/MessageText.h"
#include "platform/SystemError.h"
#include "platform/Text.h"
#include "tests/support/ScriptedInterface.h"
#include "ui/portable/StringTable.h"

namespace {

// Each case holds a label for failure output, the codes recorded in order, and the code expected
// to win.
struct PrecedenceCase {
    const char* name;
    std::vector<int32_t> codes;
    int32_t expected;
};

}  // namespace

TEST(ErrorState, ExitCodePrecedence)
{
    // Read from the cases: write (5) replaces any earlier code, and fatal (2) replaces a warning
    // (1) but not a checksum (3). A cancel (255) neither replaces a warning nor is replaced by
    // one, yet a checksum replaces it. Between open (6) and create (9) the later wins, and memory
    // (8) replaces fatal.
    const PrecedenceCase CASES[] = {
        {"warning after checksum keeps checksum", {3, 1}, 3},
        {"checksum after wrong password keeps password", {11, 3}, 11},
        {"fatal after warning", {1, 2}, 2},
        {"fatal does not replace checksum", {3, 2}, 3},
        {"write after anything", {11, 5}, 5},
        {"write after checksum", {3, 5}, 5},
        {"cancel after warning keeps warning", {1, 255}, 1},
        {"cancel alone", {255}, 255},
        {"warning after cancel keeps cancel", {255, 1}, 255},
        {"checksum replaces cancel", {255, 3}, 3},
        {"open then create: the later one", {6, 9}, 9},
        {"memory after fatal", {2, 8}, 8},
        {"nothing recorded", {}, 0},
    };
    for (const PrecedenceCase& c : CASES) {
        // Each case starts from a cleared state, which is also what makes the empty case yield 0.
        ResetErrorState();
        for (int32_t code : c.codes) SetExitCode(code);
        EXPECT_EQ(CurrentExitCode(), c.expected) << c.name;
    }
    // The state is global and outlives this test, so it is cleared for the tests that follow.
    ResetErrorState();
}

TEST(ErrorState, ReportOperationsShowTheirTextsAndCodes)
{
    ScriptedInterface ui;
    ScopedInterface scope(ui);

    // Open and create reports return normally. The shown line names only the file, not the archive
    // passed first.
    ReportOpenError(L"arc", L"a.txt");
    EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_OPEN);
    ReportCreateError(L"arc", L"b.txt");
    EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_CREATE);
    ReportCloseError(L"c.txt");
    ReportUnknownMethod(L"arc", L"d.bin");
    ASSERT_EQ(ui.lines.size(), 4u);
    EXPECT_EQ(ui.lines[0], L"无法打开 a.txt");
    EXPECT_EQ(ui.lines[1], L"无法创建 b.txt");
    EXPECT_EQ(ui.lines[2], L"文件关闭错误");
    EXPECT_EQ(ui.lines[3], L"未知方式于 d.bin");
    // A later fatal code does not replace the create error.
    EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_CREATE);

    // Every report in this table ends the run. A null text means the report shows no line.
    struct Ending {
        const char* name;
        void (*report)();
        int32_t code;
        const wchar_t* text;  // null: nothing is shown
    };
    const Ending ENDINGS[] = {
        {"read", [] { ReportReadError(L"arc", L"r.bin"); }, 2, L"在文件 r.bin 中读取错误"},
        {"seek shows nothing", [] { ReportSeekError(L"s.bin"); }, 2, nullptr},
        {"write", [] { ReportWriteError(L"arc", L"w.bin"); }, 5, L"在文件 w.bin 中写入错误。磁盘可能已满"},
        {"memory", [] { ReportMemoryError(); }, 8, L"没有足够的内存"},
    };
    for (const Ending& e : ENDINGS) {
        // Resetting the code and clearing the lines makes each check see only this report's own
        // effects.
        ResetErrorState();
        ui.lines.clear();
        try {
            e.report();
            ADD_FAILURE() << e.name << ": did not end the run";
        } catch (ZOF_EXIT code) {
            EXPECT_EQ(code, e.code) << e.name;
        }
        EXPECT_EQ(CurrentExitCode(), e.code) << e.name;
        if (e.text == nullptr) {
            EXPECT_TRUE(ui.lines.empty()) << e.name;
        } else {
            ASSERT_EQ(ui.lines.size(), 1u) << e.name;
            EXPECT_EQ(ui.lines[0], e.text) << e.name;
        }
    }
}

TEST(ErrorState, MessageKindsPassTheParametersTheirTextsName)
{
    ScriptedInterface ui;
    ScopedInterface scope(ui);
    // Each kind uses only the parameters its text names: the checksum text takes the entry but not
    // the archive, and the copy text takes both file names.
    ShowMessage(MK_CHECKSUM_ERROR, L"archive", L"entry");
    ShowMessage(MK_COPY_ERROR, L"archive", L"from", L"to");
    ShowMessage(MK_CANNOT_CREATE_HARDLINK, L"link");
    // MK_TEXT shows its argument verbatim, so the '%s' inside it is not expanded.
    ShowMessage(MK_TEXT, L"100% literal %s");
    ShowMessage(MK_UNKNOWN_ENCRYPTION, L"archive", L"x.bin", L"code 9");
    ShowMessage(MK_MAIN_HEADER_BROKEN, L"archive");
    // MK_COUNT_ERROR shows no line; it raises the interface's countedErrors, which is checked
    // below.
    ShowMessage(MK_COUNT_ERROR);
    // Kinds without a text in the table show nothing.
    ShowMessage(MK_SEEK_ERROR, L"a", L"b");
    ShowMessage(MK_NO_FILES, L"a");
    // A kind value outside the defined kinds also shows nothing.
    ShowMessage(static_cast<MessageKind>(77), L"a", L"b");
    const std::vector<std::wstring> expected = {
        L"entry 校验和错误",
        L"无法复制 from 到 to。",
        L"无法创建硬链接 link",
        L"100% literal %s",
        L"在 x.bin 里未知的加密模式: code 9",
        L"主压缩文件头已损坏",
    };
    EXPECT_EQ(ui.lines, expected);
    EXPECT_EQ(ui.countedErrors, 1);

    // The wrong-password kind is a box; showing it forgets nothing (the password negotiation
    // does that itself).
    ShowMessage(MK_WRONG_PASSWORD, L"archive", L"entry");
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, L"指定的密码不正确。");
    EXPECT_EQ(ui.boxes[0].caption, L"错误");
    EXPECT_EQ(ui.boxes[0].style, static_cast<uint32_t>(UI_MB_OK));
    EXPECT_EQ(ui.forgottenPasswords, 0);

    // Nothing is logged once the user has cancelled.
    ui.cancelled = true;
    ShowMessage(MK_CHECKSUM_ERROR, L"archive", L"late");
    // The line count stays at the six expected above.
    EXPECT_EQ(ui.lines.size(), expected.size());
}

TEST(ErrorState, ShowTextCutsAt1023Characters)
{
    ScriptedInterface ui;
    ScopedInterface scope(ui);
    std::wstring longText(1500, L'x');
    // The 1500 characters plus '!' are cut to 1023, so the '!' is lost.
    ShowText(L"%s!", longText.c_str());
    ASSERT_EQ(ui.lines.size(), 1u);
    EXPECT_EQ(ui.lines[0], std::wstring(1023, L'x'));
    ShowText(L"Maximum allowed array size (%u) is exceeded", 5u);
    EXPECT_EQ(ui.lines[1], L"Maximum allowed array size (5) is exceeded");
}

TEST(ErrorState, AskRetryWriteKeepsTheSystemErrorAndReadsTheAnswer)
{
    ScriptedInterface ui;
    ScopedInterface scope(ui);
    ui.boxAnswers = {UI_IDRETRY, UI_IDCANCEL};
    SetLastSystemError(SYSTEM_ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(AskRetryWrite(L"out.bin"));
    // The system error set before the question is still there after the box, so later code can
    // still read it.
    EXPECT_EQ(LastSystemError(), SYSTEM_ERROR_FILE_NOT_FOUND);  // restored after the box
    // The second scripted answer is a cancel, which makes the call return false.
    EXPECT_FALSE(AskRetryWrite(L"out.bin"));
    ASSERT_EQ(ui.boxes.size(), 2u);
    // The text starts with the write-error text; the system's text follows on its own line.
    EXPECT_EQ(ui.boxes[0].text.rfind(L"在文件 out.bin 中写入错误。磁盘可能已满\r\n", 0), 0u);
    EXPECT_GT(ui.boxes[0].text.size(), std::wstring(L"在文件 out.bin 中写入错误。磁盘可能已满\r\n").size());
    EXPECT_EQ(ui.boxes[0].caption, L"错误");
    EXPECT_EQ(ui.boxes[0].style, 0x35u);
}

TEST(ErrorState, SilentSinkRefusesEveryQuestion)
{
    // With no interface installed nobody can answer: a failed write is not retried forever.
    SetCurrentInterface(nullptr);
    EXPECT_FALSE(AskRetryWrite(L"out.bin"));
    UserInterface sink;
    // For each box style tested, the base UserInterface returns the negative choice: OK for
    // OK-only, No for yes/no, Cancel for OK/cancel.
    EXPECT_EQ(sink.ShowMessageBox(L"", L"", UI_MB_OK), UI_IDOK);
    EXPECT_EQ(sink.ShowMessageBox(L"", L"", UI_MB_YESNO), UI_IDNO);
    EXPECT_EQ(sink.ShowMessageBox(L"", L"", UI_MB_OKCANCEL), UI_IDCANCEL);
    wchar_t buffer[8] = L"old";
    // Password, next-volume and replace questions are declined, and the buffer keeps its old
    // content.
    EXPECT_FALSE(sink.RequestPassword(PASSWORD_FOR_ENTRY, L"a", buffer, 8));
    EXPECT_FALSE(sink.AskNextVolume(buffer, 8));
    EXPECT_EQ(sink.AskReplace(ReplaceQuestion()), REPLACE_NO);
    EXPECT_STREQ(buffer, L"old");
}

TEST(ErrorState, PollUserBreakEndsWith255AfterCancelAndOpenErrorsFollowIt)
{
    ScriptedInterface ui;
    ScopedInterface scope(ui);
    // Without a cancel, a poll only pumps the interface once.
    PollUserBreak();
    EXPECT_EQ(ui.pumps, 1);
    SetExitCode(ZOF_EXIT_WARNING);
    ui.cancelled = true;
    try {
        // With the cancel flag set, PollUserBreak throws the cancel code.
        PollUserBreak();
        ADD_FAILURE() << "a cancel must end the run";
    } catch (ZOF_EXIT code) {
        EXPECT_EQ(code, ZOF_EXIT_CANCEL);
    }
    EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_WARNING);  // a cancel after a warning leaves 1

    // An open failure right after a cancel ends with 255 instead of being reported.
    ResetErrorState();
    ui.lines.clear();
    EXPECT_THROW(ReportOpenError(nullptr, L"x"), ZOF_EXIT);
    EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_CANCEL);
    EXPECT_TRUE(ui.lines.empty());
}

TEST(ErrorState, TextsComeFromTheInstalledSource)
{
    ScriptedInterface ui;
    ScopedInterface scope(ui);
    // The source fills out and returns true for a kind it has a text for; returning false leaves
    // the kind without text. Here the '%s' receives the file, the kind's second parameter.
    SetMessageTextSource([](MessageKind kind, wchar_t* out, size_t capacity) {
        if (kind != MK_CANNOT_OPEN) return false;
        CopyBounded(out, L"open? %s", capacity);
        return true;
    });
    ShowMessage(MK_CANNOT_OPEN, L"archive", L"file");
    ShowMessage(MK_CHECKSUM_ERROR, L"archive", L"entry");  // no text in this source
    ShowMessage(MK_TEXT, L"plain");                          // its own text
    SetMessageTextSource(nullptr);
    ShowMessage(MK_CANNOT_OPEN, L"archive", L"file");  // no source: nothing shown
    // The source is shared state that outlives this test, so module texts are installed again
    // before it ends.
    InstallModuleMessageTexts();
    const std::vector<std::wstring> expected = {L"open? file", L"plain"};
    EXPECT_EQ(ui.lines, expected);
}
