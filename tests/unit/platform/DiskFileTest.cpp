/*
 * Exercises DiskFile against a real temporary folder: creating, writing, reading, seeking, sizing,
 * truncating, closing, the destructor's cleanup, the reporting forms of Open and Create, staged
 * files, and long or trailing-dot names. Each test gets a fresh fixture whose ScriptedInterface
 * records shown lines and boxes and supplies scripted box answers, and whose scope member makes it
 * the current interface. FaultyFile injects write and read failures at chosen call numbers, so the
 * retry, cancel and lock paths can be driven. Fatal paths throw ZOF_EXIT, and CurrentExitCode
 * shows the code the run would end with.
 */
#include "platform/DiskFile.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Directory.h"
#include "platform/SystemError.h"
#include "tests/support/FaultyFile.h"
#include "tests/support/ScriptedInterface.h"
#include "tests/support/TempFolder.h"

class DiskFileTest : public testing::Test {
protected:
    ScriptedInterface ui;
    // Members are built in declaration order, so ui exists before scope refers to it. They are
    // destroyed in reverse, so scope goes away before ui does.
    ScopedInterface scope{ui};
    TempFolder folder;
};

TEST_F(DiskFileTest, CreateWriteReadSeekAndSize)
{
    std::wstring name = folder / L"data.bin";
    DiskFile file;
    ASSERT_TRUE(file.Create(name.c_str(), FILE_MODE_SHARE_READ | 0x01));
    // A file made by Create counts as created here. The destructor test below relies on this flag
    // to decide what to delete.
    EXPECT_TRUE(file.CreatedHere());
    std::string bytes(100, '\0');
    for (int i = 0; i < 100; i++) bytes[i] = static_cast<char>(i);
    EXPECT_TRUE(file.Write(bytes.data(), bytes.size()));
    // A zero-length write with a null buffer succeeds and changes nothing.
    EXPECT_TRUE(file.Write(nullptr, 0));
    EXPECT_EQ(file.QuerySize(), 100);
    EXPECT_EQ(file.Tell(), 100);  // the size query leaves the position alone
    file.Seek(-10, FILE_FROM_END);
    EXPECT_EQ(file.Tell(), 90);
    // Byte i holds the value i, so the byte at offset 90 reads as 90 and the position moves to 91.
    // Seeking back 5 from there gives 86.
    EXPECT_EQ(file.ReadByte(), 90);
    file.Seek(-5, FILE_FROM_CURRENT);
    EXPECT_EQ(file.Tell(), 86);
    char tail[32];
    // From offset 86 only 14 of the 100 bytes remain, so a 32-byte read returns 14. At the end of
    // the file Read returns 0 rather than failing.
    EXPECT_EQ(file.Read(tail, sizeof tail), 14);
    EXPECT_EQ(file.Read(tail, sizeof tail), 0);
    EXPECT_EQ(file.ReadByte(), 0);  // nothing read gives 0
    EXPECT_TRUE(file.Close());
    EXPECT_TRUE(file.Close());  // closing a closed file is fine
    EXPECT_EQ(ReadWholeFile(name), bytes);
    EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_OK);
}

TEST_F(DiskFileTest, ClosedFileRules)
{
    DiskFile file;
    EXPECT_FALSE(file.HasHandle());
    file.Seek(5, FILE_FROM_BEGIN);  // nothing happens
    EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_OK);
    // Unlike Seek, Tell needs a handle. It ends the run by throwing ZOF_EXIT and records the fatal
    // code.
    EXPECT_THROW(file.Tell(), ZOF_EXIT);
    EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_FATAL);
    EXPECT_TRUE(ui.lines.empty());  // the seek error shows no text
}

TEST_F(DiskFileTest, DestructorDeletesOnlyUnfinishedCreatedFiles)
{
    std::wstring interrupted = folder / L"interrupted.bin";
    std::wstring finished = folder / L"finished.bin";
    std::wstring existing = folder / L"existing.bin";
    ASSERT_TRUE(WriteWholeFile(existing, "keep"));
    {
        // a is still open when the block ends, so its destructor deletes the file it created. b is
        // closed first, which keeps its file.
        DiskFile a;
        ASSERT_TRUE(a.Create(interrupted.c_str(), FILE_MODE_WRITE_ONLY));
        a.Write("x", 1);
        DiskFile b;
        ASSERT_TRUE(b.Create(finished.c_str(), FILE_MODE_WRITE_ONLY));
        b.Write("y", 1);
        b.Close();
        DiskFile c;
        ASSERT_TRUE(c.Open(existing.c_str(), 0));  // opened, not created: never deleted
    }
    EXPECT_FALSE(NameExists(interrupted.c_str()));
    EXPECT_TRUE(NameExists(finished.c_str()));
    EXPECT_EQ(ReadWholeFile(existing), "keep");
}

TEST_F(DiskFileTest, SetFileSizeReservesAndRewinds)
{
    std::wstring name = folder / L"sized.bin";
    DiskFile file;
    ASSERT_TRUE(file.Create(name.c_str(), FILE_MODE_SHARE_READ));
    // SetFileSize extends the new file to 4096 bytes and leaves the position at 0, so the next
    // write lands at the start.
    file.SetFileSize(4096);
    EXPECT_EQ(file.Tell(), 0);
    EXPECT_EQ(file.QuerySize(), 4096);
    file.Write("abc", 3);
    file.Seek(2, FILE_FROM_BEGIN);
    // Truncating at position 2 drops the 'c' just written and all of the reserved space after it.
    EXPECT_TRUE(file.CutAtPosition());
    EXPECT_EQ(file.QuerySize(), 2);
    file.Close();
    EXPECT_EQ(ReadWholeFile(name), "ab");
}

TEST_F(DiskFileTest, OpenAndCreateFailuresAreReportedByTheReportingForms)
{
    // The parent folder does not exist, so both opening and creating this name fail.
    std::wstring missing = folder / L"missing\\x.bin";
    DiskFile file;
    // Plain Open fails without showing any text.
    EXPECT_FALSE(file.Open(missing.c_str(), 0));
    EXPECT_TRUE(ui.lines.empty());
    // OpenOrReport shows the open-error line and records ZOF_EXIT_OPEN. It returns false instead
    // of throwing.
    EXPECT_FALSE(file.OpenOrReport(missing.c_str()));
    EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_OPEN);
    // Of open and create, the later code is kept, so ZOF_EXIT_CREATE replaces ZOF_EXIT_OPEN here.
    EXPECT_FALSE(file.CreateOrReport(missing.c_str(), FILE_MODE_WRITE_ONLY));
    EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_CREATE);
    ASSERT_EQ(ui.lines.size(), 2u);
    EXPECT_EQ(ui.lines[0], L"无法打开 " + missing);
    EXPECT_EQ(ui.lines[1], L"无法创建 " + missing);
    EXPECT_STREQ(file.Name(), missing.c_str());  // kept even though creation failed
    // A folder is not a file.
    EXPECT_FALSE(file.Open(folder.Path().substr(0, folder.Path().size() - 1).c_str(), 0));
}

TEST_F(DiskFileTest, RetriedWriteLeavesTheFileAsIfWrittenOnce)
{
    std::wstring name = folder / L"retry.bin";
    // The second Write call fails twice in a row, and each time 3 bytes of the block reach the
    // disk first. Each failure asks the interface, and the two scripted retries let the third
    // attempt through.
    FaultyFile file;
    file.failWriteNumber = 2;
    file.failWriteCount = 2;   // two failures in a row, then success
    file.partialBytes = 3;     // each failure writes part of the block first
    ui.boxAnswers = {UI_IDRETRY, UI_IDRETRY};
    ASSERT_TRUE(file.Create(name.c_str(), FILE_MODE_SHARE_READ));
    ASSERT_TRUE(file.Write("head-", 5));
    ASSERT_TRUE(file.Write("0123456789", 10));
    ASSERT_TRUE(file.Write("-tail", 5));
    file.Close();
    // The exact content shows that each retry rewrites the block from its original offset instead
    // of appending after the partial bytes.
    EXPECT_EQ(ReadWholeFile(name), "head-0123456789-tail");
    // One box appears per failed attempt.
    EXPECT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_OK);
}

TEST_F(DiskFileTest, CancelledWriteEndsTheRunWithExitCode5)
{
    std::wstring name = folder / L"cancel.bin";
    {
        FaultyFile file;
        // The first write fails, and the single scripted answer cancels.
        file.failWriteNumber = 1;
        ui.boxAnswers = {UI_IDCANCEL};
        ASSERT_TRUE(file.Create(name.c_str(), FILE_MODE_WRITE_ONLY));
        try {
            // The cancelled write throws ZOF_EXIT carrying ZOF_EXIT_WRITE and shows one
            // write-error line naming the file.
            file.Write("data", 4);
            ADD_FAILURE() << "a cancelled write must end the run";
        } catch (ZOF_EXIT code) {
            EXPECT_EQ(code, ZOF_EXIT_WRITE);
        }
    }
    // The recorded code outlives the catch and the destruction of the object.
    EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_WRITE);
    ASSERT_EQ(ui.lines.size(), 1u);
    EXPECT_EQ(ui.lines[0], L"在文件 " + name + L" 中写入错误。磁盘可能已满");
    EXPECT_FALSE(NameExists(name.c_str()));  // the unfinished file went with its object
}

TEST_F(DiskFileTest, ReadFailures)
{
    std::wstring name = folder / L"read.bin";
    ASSERT_TRUE(WriteWholeFile(name, std::string(70000, 'r')));
    std::string buffer(70000, '\0');
    {
        // A lock refusing a large read gives a short count of 32768 instead of failing.
        FaultyFile file;
        file.failReadNumber = 1;
        // Only reads larger than LOCKED_READ_SIZE fail with a lock violation, so the retry at
        // LOCKED_READ_SIZE succeeds. readSizes holds the refused size first and the retried size
        // second.
        file.failReadsAbove = LOCKED_READ_SIZE;
        file.readError = SYSTEM_ERROR_LOCK_VIOLATION;
        ASSERT_TRUE(file.Open(name.c_str(), 0));
        EXPECT_EQ(file.Read(&buffer[0], buffer.size()), 32768);
        ASSERT_EQ(file.readSizes.size(), 2u);
        EXPECT_EQ(file.readSizes[1], LOCKED_READ_SIZE);
    }
    {
        // Any other read failure is reported and ends the run; it is never retried.
        FaultyFile file;
        file.failReadNumber = 1;
        file.readError = SYSTEM_ERROR_FILE_NOT_FOUND;
        ASSERT_TRUE(file.Open(name.c_str(), 0));
        // ReadRaw signals the failure only by returning -1. It shows nothing, as the single line
        // checked below proves.
        EXPECT_EQ(file.ReadRaw(&buffer[0], 100), -1);
        // Failing the second read call makes the following Read fail. That failure is reported and
        // fatal.
        file.failReadNumber = 2;
        EXPECT_THROW(file.Read(&buffer[0], 100), ZOF_EXIT);
        EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_FATAL);
        ASSERT_EQ(ui.lines.size(), 1u);
        EXPECT_EQ(ui.lines[0], L"在文件 " + name + L" 中读取错误");
    }
}

TEST_F(DiskFileTest, TrailingDotAndSpaceNamesAndTimes)
{
    // On Windows the plain call would drop the trailing character; the long-path form keeps it.
    const std::wstring NAMES[] = {folder / L"dot.", folder / L"space "};
    for (const std::wstring& name : NAMES) {
        DiskFile file;
        ASSERT_TRUE(file.Create(name.c_str(), FILE_MODE_SHARE_READ));
        file.Write("z", 1);
        file.Close();
        FoundEntry found;
        // FindOne returns the entry as the file system lists it, so an equal name proves the
        // trailing character was kept.
        ASSERT_TRUE(FindOne(name.c_str(), &found));
        EXPECT_EQ(std::wstring(found.name), name);
        EXPECT_EQ(found.size, 1u);
        EXPECT_TRUE(DeleteFileByName(name.c_str()));
    }

    std::wstring name = folder / L"timed.bin";
    DiskFile file;
    ASSERT_TRUE(file.Create(name.c_str(), FILE_MODE_SHARE_READ));
    file.Write("t", 1);
    TimeValue modified;
    modified.FromUnixSeconds(1000000000);
    modified.AddNanoseconds(5000);
    TimeValue absent;
    // The second and third times are passed as a default TimeValue and as null. Only the modified
    // time is checked afterwards.
    file.ApplyTimes(&modified, &absent, nullptr);
    file.Close();
    FoundEntry found;
    ASSERT_TRUE(FindOne(name.c_str(), &found));
    // Comparing nanoseconds checks that the 5000 ns added below the whole second survive.
    EXPECT_EQ(found.modified.nanoseconds, modified.nanoseconds);
}

TEST_F(DiskFileTest, LongNamesWork)
{
    // A path well beyond the classic 260-character limit: on Windows only the long-path retry
    // makes this work.
    std::wstring path = folder.Path();
    // Six folder levels of 60 characters, each followed by a separator, add 366 characters, so the
    // final name passes 300 whatever the folder path is.
    for (int i = 0; i < 6; i++) {
        path += std::wstring(60, static_cast<wchar_t>(L'a' + i));
        // The current path length is streamed on failure to show how long a path was refused.
        ASSERT_EQ(MakeDirectory(path.c_str(), false, 0), MKDIR_OK) << path.size();
        path += L"\\";
    }
    std::wstring name = path + L"file.bin";
    ASSERT_GT(name.size(), 300u);
    DiskFile file;
    // On Windows a refusal skips the test; on other systems it is a failure.
    if (!file.Create(name.c_str(), FILE_MODE_SHARE_READ)) {
#ifdef _WIN32
        GTEST_SKIP() << "this system refuses long paths even in their long-path form";
#else
        FAIL() << "cannot create a long name";
#endif
    }
    EXPECT_STREQ(file.Name(), name.c_str());  // the stored name is the plain one
    file.Write("long", 4);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadWholeFile(name), "long");
    EXPECT_TRUE(NameExists(name.c_str()));
    EXPECT_TRUE(DeleteFileByName(name.c_str()));
}

// A staged file lives under a temporary name beside its final name until it is committed; the
// item at the final name (a file or a link, whose target stays untouched) is replaced only then,
// and an uncommitted staged file disappears with its object.
TEST_F(DiskFileTest, StagedFilesTakeTheirNameOnCommit)
{
    std::wstring finalName = folder / L"out.txt";
    ASSERT_TRUE(WriteWholeFile(finalName, "old"));
    {
        DiskFile file;
        ASSERT_TRUE(file.CreateStaged(finalName.c_str(), FILE_MODE_WRITE_ONLY));
        EXPECT_STREQ(file.Name(), finalName.c_str());  // messages name the final file
        std::wstring staged = file.StagedName();
        // The staged file sits in the same folder under a '~zof' prefix. Comparing
        // folder.Path().size()+4 characters covers exactly the folder and that prefix.
        EXPECT_EQ(staged.substr(0, folder.Path().size() + 4), folder / L"~zof");
        ASSERT_TRUE(file.Write("new", 3));
        // Until commit, the final name still holds the old content.
        EXPECT_EQ(ReadWholeFile(finalName), "old");
        EXPECT_EQ(ItemKindOf(staged.c_str()), ITEM_FILE);
        // Committing closes the handle and moves the staged file onto the final name, so nothing
        // stays at the staged name.
        ASSERT_TRUE(file.CommitStaged());
        EXPECT_FALSE(file.HasHandle());
        EXPECT_EQ(ItemKindOf(staged.c_str()), ITEM_NONE);
    }
    EXPECT_EQ(ReadWholeFile(finalName), "new");

    std::wstring staged;
    {
        DiskFile file;
        ASSERT_TRUE(file.CreateStaged(finalName.c_str(), FILE_MODE_WRITE_ONLY));
        staged = file.StagedName();
        ASSERT_TRUE(file.Write("partial", 7));
    }
    EXPECT_EQ(ItemKindOf(staged.c_str()), ITEM_NONE);
    EXPECT_EQ(ReadWholeFile(finalName), "new");

    std::wstring target = folder / L"target.txt";
    ASSERT_TRUE(WriteWholeFile(target, "target"));
    std::wstring link = folder / L"link.txt";
    // The link part needs symbolic links, so the test skips when they cannot be made.
    if (!MakeSymbolicLink(target, link, false))
        GTEST_SKIP() << "symbolic links cannot be made here (Wine without reparse point support)";
    DiskFile file;
    ASSERT_TRUE(file.CreateStaged(link.c_str(), FILE_MODE_WRITE_ONLY));
    ASSERT_TRUE(file.Write("replaced", 8));
    ASSERT_TRUE(file.CommitStaged());
    // Commit replaces the link itself with a regular file, so the link's target keeps its own
    // content.
    EXPECT_EQ(ItemKindOf(link.c_str()), ITEM_FILE);
    EXPECT_EQ(ReadWholeFile(link), "replaced");
    EXPECT_EQ(ReadWholeFile(target), "target");
}
