// Extraction into a destination that holds traps: links planted before the run (by an earlier
// archive or another user), the archive itself, special files, entries that meet under one
// name, folder entries that must not lose their settings. Nothing may be written, deleted or
// changed outside the destination, and every refusal is reported.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "extract/ExtractOptions.h"
#include "extract/Extractor.h"
#include "platform/Directory.h"
#include "platform/ErrorState.h"
#include "platform/Text.h"
#include "tests/support/EngineFixtures.h"

namespace {

ZOF_EXIT Extract(const std::wstring& archive, const std::wstring& destination,
                 uint32_t overwrite = OVERWRITE_ALL)
{
    ExtractOptions options;
    options.archive_names = {archive};
    options.destination = destination;
    options.overwrite_mode = overwrite;
    try {
        Extractor extractor(options);
        extractor.Run();
    } catch (ZOF_EXIT) {
    }
    return CurrentExitCode();
}

std::wstring Save(const std::wstring& path, const std::vector<uint8_t>& bytes)
{
    EXPECT_TRUE(WriteFileBytes(path, bytes));
    return path;
}

std::vector<uint8_t> ContentOf(const std::wstring& name)
{
    std::vector<uint8_t> bytes;
    ReadFileBytes(name, &bytes);
    return bytes;
}

void MakeFolder(const std::wstring& path)
{
    ASSERT_EQ(MakeDirectory(path.c_str(), false, 0), MKDIR_OK);
}

#define LINK_OR_SKIP(target, link, folder)                                                     \
    do {                                                                                       \
        if (!MakeSymbolicLink(target, link, folder)) {                                         \
            GTEST_SKIP() << "no symbolic links from a program here (the tool test plants them)"; \
        }                                                                                      \
    } while (0)

// Names directly inside a folder (ending with a separator), temporary files included.
std::vector<std::wstring> Listing(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    DirectoryScan scan;
    scan.SetMask((folder + L"*").c_str());
    FoundEntry entry;
    while (scan.Next(&entry)) names.push_back(entry.name + folder.size());
    return names;
}

}  // namespace

// A linked folder below the destination is never written through, whatever the overwrite mode:
// entries below it are refused with a message, nothing appears outside.
TEST(HostileDestination, FolderLinkOnTheWayIsRefused)
{
    for (uint32_t mode : {OVERWRITE_ALL, OVERWRITE_NONE, OVERWRITE_ASK}) {
        EngineTestScope scope;
        TempFolder work;
        MakeFolder(work / L"outside");
        MakeFolder(work / L"dest");
        MakeFolder(work / L"dest\\a");
        LINK_OR_SKIP(work / L"outside", work / L"dest\\a\\b", true);
        // No folder entries: the files alone name the folders on their way.
        std::wstring archive = Save(work / L"p.zof", ArchiveBuilder()
                                                          .File(L"a/b/evil.txt", BytesOf("evil"))
                                                          .File(L"a/b/c/deeper.txt", BytesOf("x"))
                                                          .File(L"a/fine.txt", BytesOf("fine"))
                                                          .Finish());
        EXPECT_EQ(Extract(archive, work / L"dest\\", mode), ZOF_EXIT_CREATE) << mode;
        EXPECT_TRUE(Listing(work / L"outside\\").empty()) << mode;
        EXPECT_TRUE(scope.ui.Logged(L"路径中有不是本次解压创建的链接")) << mode;
        EXPECT_EQ(ContentOf(work / L"dest\\a\\fine.txt"), BytesOf("fine")) << mode;
        EXPECT_EQ(ItemKindOf((work / L"dest\\a\\b").c_str()), ITEM_LINK);
    }
}

// A link at a file's output name: replaced by the file when overwriting is allowed, kept
// without; its target (existing or not) is never opened.
TEST(HostileDestination, FileLinkAtTheNameIsReplacedOrKept)
{
    for (bool dangling : {false, true}) {
        for (uint32_t mode : {OVERWRITE_ALL, OVERWRITE_NONE}) {
            EngineTestScope scope;
            TempFolder work;
            MakeFolder(work / L"dest");
            std::wstring victim = work / L"victim.txt";
            if (!dangling) {
                ASSERT_TRUE(WriteFileBytes(victim, BytesOf("precious")));
            }
            LINK_OR_SKIP(victim, work / L"dest\\v.txt", false);
            std::wstring archive =
                Save(work / L"p.zof", ArchiveBuilder().File(L"v.txt", BytesOf("new")).Finish());
            // Kept, the link leaves nothing extracted.
            EXPECT_EQ(Extract(archive, work / L"dest\\", mode),
                      mode == OVERWRITE_ALL ? ZOF_EXIT_OK : ZOF_EXIT_NO_FILES);
            if (dangling) {
                EXPECT_EQ(ItemKindOf(victim.c_str()), ITEM_NONE) << mode;
            } else {
                EXPECT_EQ(ContentOf(victim), BytesOf("precious")) << mode;
            }
            std::wstring out = work / L"dest\\v.txt";
            if (mode == OVERWRITE_ALL) {
                EXPECT_EQ(ItemKindOf(out.c_str()), ITEM_FILE);
                EXPECT_EQ(ContentOf(out), BytesOf("new"));
            } else {
                EXPECT_EQ(ItemKindOf(out.c_str()), ITEM_LINK);
            }
        }
    }
}

// A folder entry at a link: with overwriting the link gives way to a real folder, and neither
// the entry's files nor its times reach the link's target.
TEST(HostileDestination, FolderEntryAtALink)
{
    for (uint32_t mode : {OVERWRITE_ALL, OVERWRITE_NONE}) {
        EngineTestScope scope;
        TempFolder work;
        MakeFolder(work / L"outside");
        MakeFolder(work / L"dest");
        LINK_OR_SKIP(work / L"outside", work / L"dest\\d", true);
        FoundEntry before;
        ASSERT_TRUE(FindOne((work / L"outside").c_str(), &before));
        ArchiveBuilder builder;
        builder.Folder(L"d", 1000000000).File(L"d/in.txt", BytesOf("in"));
        std::wstring archive = Save(work / L"p.zof", builder.Finish());
        ZOF_EXIT code = Extract(archive, work / L"dest\\", mode);
        EXPECT_TRUE(Listing(work / L"outside\\").empty()) << mode;
        FoundEntry after;
        ASSERT_TRUE(FindOne((work / L"outside").c_str(), &after));
        EXPECT_EQ(after.modified.nanoseconds, before.modified.nanoseconds) << mode;
        if (mode == OVERWRITE_ALL) {
            EXPECT_EQ(code, ZOF_EXIT_OK);
            EXPECT_EQ(ItemKindOf((work / L"dest\\d").c_str()), ITEM_FOLDER);
            EXPECT_EQ(ContentOf(work / L"dest\\d\\in.txt"), BytesOf("in"));
        } else {
            EXPECT_EQ(code, ZOF_EXIT_CREATE);
            EXPECT_EQ(ItemKindOf((work / L"dest\\d").c_str()), ITEM_LINK);
        }
    }
}

// A damaged entry under a linked folder: the damaged output is never deleted through the link.
TEST(HostileDestination, DamagedOutputIsNotDeletedThroughALink)
{
    EngineTestScope scope;
    TempFolder work;
    MakeFolder(work / L"outside");
    MakeFolder(work / L"dest");
    ASSERT_TRUE(WriteFileBytes(work / L"outside\\data.bin", BytesOf("outside data")));
    LINK_OR_SKIP(work / L"outside", work / L"dest\\sub", true);
    ArchiveWriterOptions stored;
    stored.level = 0;
    std::vector<uint8_t> bytes =
        ArchiveBuilder(stored).File(L"sub/data.bin", RandomBytes(50000, 3)).Finish();
    bytes[bytes.size() / 2] ^= 0x40;
    std::wstring archive = Save(work / L"p.zof", bytes);
    EXPECT_NE(Extract(archive, work / L"dest\\"), ZOF_EXIT_OK);
    EXPECT_EQ(ContentOf(work / L"outside\\data.bin"), BytesOf("outside data"));
}

// An entry named like the archive, extracted into the archive's own folder: refused with a
// message, the archive stays whole and the later entries still come out.
TEST(HostileDestination, TheArchiveIsNeverOverwritten)
{
    EngineTestScope scope;
    TempFolder work;
    std::vector<uint8_t> bytes = ArchiveBuilder()
                                     .File(L"self.zof", BytesOf("not the archive"))
                                     .File(L"later.txt", BytesOf("later"))
                                     .Finish();
    std::wstring archive = Save(work / L"self.zof", bytes);
    EXPECT_EQ(Extract(archive, work.Path()), ZOF_EXIT_CREATE);
    EXPECT_EQ(ContentOf(archive), bytes);
    EXPECT_EQ(ContentOf(work / L"later.txt"), BytesOf("later"));
    EXPECT_TRUE(scope.ui.Logged(L"它是正在读取的压缩文件"));
}

// Two entries that meet under one output name after the name rules ("name." loses its dot, a
// colon becomes "_") are reported when the second one arrives; nothing is silent.
TEST(HostileDestination, NameCollisionsAreReported)
{
    const wchar_t* pairs[][2] = {{L"name", L"name."}, {L"a_b.txt", L"a:b.txt"}};
    for (const auto& pair : pairs) {
        for (uint32_t mode : {OVERWRITE_ALL, OVERWRITE_NONE}) {
            EngineTestScope scope;
            TempFolder work;
            std::wstring archive = Save(work / L"p.zof", ArchiveBuilder()
                                                              .File(pair[0], BytesOf("first"))
                                                              .File(pair[1], BytesOf("second"))
                                                              .File(L"other", BytesOf("other"))
                                                              .Finish());
            EXPECT_EQ(Extract(archive, work / L"out\\", mode), ZOF_EXIT_WARNING) << mode;
            EXPECT_TRUE(scope.ui.Logged(L"已被本次解压的另一个文件使用")) << mode;
            EXPECT_EQ(ContentOf(work / L"out\\" + pair[0]),
                      BytesOf(mode == OVERWRITE_ALL ? "second" : "first"));
            EXPECT_EQ(ContentOf(work / L"out\\other"), BytesOf("other"));
        }
    }
}

// Output files are written under a temporary name and take their own name only when complete:
// a damaged entry leaves the file it would have replaced alone, and no temporary file stays.
TEST(HostileDestination, OutputTakesItsNameWhenComplete)
{
    EngineTestScope scope;
    TempFolder work;
    MakeFolder(work / L"out");
    ASSERT_TRUE(WriteFileBytes(work / L"out\\keep.bin", BytesOf("old contents")));
    ArchiveWriterOptions stored;
    stored.level = 0;
    std::vector<uint8_t> bytes = ArchiveBuilder(stored)
                                     .File(L"keep.bin", RandomBytes(50000, 5))
                                     .File(L"good.txt", BytesOf("good"))
                                     .Finish();
    bytes[bytes.size() / 3] ^= 0x10;  // inside the stored random data
    std::wstring archive = Save(work / L"p.zof", bytes);
    EXPECT_EQ(Extract(archive, work / L"out\\"), ZOF_EXIT_CHECKSUM);
    EXPECT_EQ(ContentOf(work / L"out\\keep.bin"), BytesOf("old contents"));
    EXPECT_EQ(ContentOf(work / L"out\\good.txt"), BytesOf("good"));
    std::vector<std::wstring> names = Listing(work / L"out\\");
    EXPECT_EQ(names.size(), 2u);
}

// A read-only folder entry gets its attribute, and its time, after the files inside it are
// written: they are extracted, and the folder keeps the entry's time.
TEST(HostileDestination, FolderSettingsWaitForTheirContents)
{
    EngineTestScope scope;
    TempFolder work;
    ArchiveBuilder builder;
    WriterEntry folder;
    folder.name = L"ro";
    folder.directory = true;
    folder.attributes = ATTRIBUTE_DIRECTORY | ATTRIBUTE_READONLY;
    folder.mtime.FromUnixSeconds(1000000000);
    builder.Writer().AddDirectory(folder);
    builder.File(L"ro/inside.txt", BytesOf("inside"));
    std::wstring archive = Save(work / L"p.zof", builder.Finish());
    EXPECT_EQ(Extract(archive, work / L"out\\"), ZOF_EXIT_OK);
    EXPECT_EQ(ContentOf(work / L"out\\ro\\inside.txt"), BytesOf("inside"));
    FoundEntry found;
    ASSERT_TRUE(FindOne((work / L"out\\ro").c_str(), &found));
    EXPECT_EQ(found.modified.nanoseconds, folder.mtime.nanoseconds);
    // Wine keeps no read-only attribute on folders; the attribute is checked where the system
    // holds it for a folder made here.
    std::wstring probe = work / L"probe";
    MakeFolder(probe);
    SetAttributesByName(probe.c_str(), ATTRIBUTE_READONLY);
    if ((GetAttributesByName(probe.c_str()) & ATTRIBUTE_READONLY) != 0) {
        EXPECT_NE(found.attributes & ATTRIBUTE_READONLY, 0u);
    } else {
        std::printf("SKIP: read-only folder attribute: not kept for folders here\n");
    }
    ClearAttributes(probe.c_str());
    ClearAttributes((work / L"out\\ro").c_str());
}

#ifndef _WIN32
// A FIFO at an output name is refused before it is opened, in every overwrite mode (opening it
// for writing would wait for a reader forever).
TEST(HostileDestination, FifoAtTheNameIsRefused)
{
    for (uint32_t mode : {OVERWRITE_ALL, OVERWRITE_NONE, OVERWRITE_ASK}) {
        EngineTestScope scope;
        TempFolder work;
        MakeFolder(work / L"out");
        std::string fifo = ToUtf8((work / L"out/pipe").c_str());
        for (char& c : fifo)
            if (c == '\\') c = '/';
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::wstring archive = Save(work / L"p.zof", ArchiveBuilder()
                                                          .File(L"pipe", BytesOf("data"))
                                                          .File(L"after.txt", BytesOf("after"))
                                                          .Finish());
        EXPECT_EQ(Extract(archive, work / L"out\\", mode), ZOF_EXIT_CREATE) << mode;
        EXPECT_TRUE(scope.ui.Logged(L"不是普通文件")) << mode;
        EXPECT_EQ(ItemKindOf((work / L"out\\pipe").c_str()), ITEM_SPECIAL);
        EXPECT_EQ(ContentOf(work / L"out\\after.txt"), BytesOf("after"));
    }
}
#endif
