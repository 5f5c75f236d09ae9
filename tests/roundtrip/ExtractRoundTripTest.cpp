// Archives made by the writer, extracted by the engine, compared byte for byte; plus the
// engine's answers to damaged archives, hostile names and existing files, with exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "extract/ExtractOptions.h"
#include "extract/Extractor.h"
#include "platform/Directory.h"
#include "platform/ErrorState.h"
#include "platform/WorkerPool.h"
#include "tests/support/EngineFixtures.h"

namespace {

struct Item {
    std::wstring name;
    std::vector<uint8_t> data;
    bool folder = false;
};

// Extracts `archive` (a file) into `destination` with the given command; the run's exit code.
ZOF_EXIT Extract(const std::wstring& archive, const std::wstring& destination,
                 ExtractOptions options = ExtractOptions())
{
    options.archive_names = {archive};
    options.destination = destination;
    try {
        Extractor extractor(options);
        extractor.Run();
    } catch (ZOF_EXIT) {
    }
    return CurrentExitCode();
}

std::wstring WriteArchive(const TempFolder& folder, const std::vector<uint8_t>& bytes,
                          const wchar_t* name = L"test.zof")
{
    std::wstring path = folder / name;
    EXPECT_TRUE(WriteFileBytes(path, bytes));
    return path;
}

std::vector<uint8_t> ContentOf(const std::wstring& name)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ReadFileBytes(name, &bytes)) << name.size();
    return bytes;
}

// Names of everything directly inside a folder (which must end with a separator).
std::vector<std::wstring> Listing(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    DirectoryScan scan;
    scan.SetMask((folder + L"*").c_str());
    FoundEntry entry;
    while (scan.Next(&entry)) names.push_back(entry.name + folder.size());
    return names;
}

std::vector<Item> Tree()
{
    return {
        {L"top.txt", BytesOf("top level\n")},
        {L"empty.bin", {}},
        {L"nested", {}, true},
        {L"nested/deeper", {}, true},
        {L"nested/deeper/data.bin", RandomBytes(300000, 7)},
        {L"nested/text.txt", BytesOf(std::string(5000, 'x') + "tail")},
        {L"名字/文件 ü.txt", BytesOf("unicode names")},
        {L"one", {'1'}},
    };
}

std::vector<uint8_t> BuildTree(const ArchiveWriterOptions& options, const std::vector<Item>& items)
{
    ArchiveBuilder builder(options);
    for (const Item& item : items) {
        if (item.folder)
            builder.Folder(item.name);
        else
            builder.File(item.name, item.data, 1500000000 + item.data.size());
    }
    return builder.Finish();
}

void ExpectTree(const TempFolder& out, const std::vector<Item>& items)
{
    for (const Item& item : items) {
        FoundEntry found;
        ASSERT_TRUE(FindOne((out / item.name).c_str(), &found)) << std::string(item.name.begin(), item.name.end());
        EXPECT_EQ(found.isDirectory, item.folder);
        if (item.folder) continue;
        EXPECT_EQ(ContentOf(out / item.name), item.data);
        TimeValue expected;
        expected.FromUnixSeconds(static_cast<int64_t>(1500000000 + item.data.size()));
        EXPECT_EQ(found.modified.nanoseconds, expected.nanoseconds);
    }
}

}  // namespace

TEST(RoundTrip, TreesAtEveryLevel)
{
    const std::vector<Item> items = Tree();
    struct Case {
        unsigned level;
        bool solid;
    };
    const Case cases[] = {{0, false}, {1, false}, {3, false}, {3, true}, {5, true}};
    for (const Case& c : cases) {
        EngineTestScope scope;
        TempFolder work, out;
        ArchiveWriterOptions options;
        options.level = c.level;
        options.solid = c.solid;
        options.dictionarySize = 1u << 20;
        std::wstring archive = WriteArchive(work, BuildTree(options, items));
        EXPECT_EQ(Extract(archive, out.Path()), ZOF_EXIT_OK) << c.level << c.solid;
        ExpectTree(out, items);
        EXPECT_TRUE(scope.ui.lines.empty());
    }
}

// A small entry followed by a larger text, at the strongest level with small dictionaries,
// solid and not: every entry comes back whole.
TEST(RoundTrip, EntrySequencesAtLevelFive)
{
    std::string numbers;
    for (int i = 1; i <= 30000; i++) numbers += std::to_string(i) + "\n";
    for (bool solid : {false, true}) {
        for (uint32_t dictionary : {0x20000u, 0x40000u, 0x400000u}) {
            EngineTestScope scope;
            TempFolder work, out;
            ArchiveWriterOptions options;
            options.level = 5;
            options.solid = solid;
            options.dictionarySize = dictionary;
            std::vector<Item> items = {{L"a.txt", BytesOf("hello\n")},
                                       {L"numbers.txt", BytesOf(numbers)},
                                       {L"random.bin", RandomBytes(150000, 11)}};
            std::wstring archive = WriteArchive(work, BuildTree(options, items));
            EXPECT_EQ(Extract(archive, out.Path()), ZOF_EXIT_OK) << solid << " " << dictionary;
            ExpectTree(out, items);
        }
    }
}

// Entries with BLAKE2sp digests verify, and a changed byte is found.
TEST(RoundTrip, Blake2spDigests)
{
    const std::vector<Item> items = Tree();
    ArchiveWriterOptions options;
    options.level = 3;
    options.blake2sp = true;
    std::vector<uint8_t> bytes = BuildTree(options, items);
    {
        EngineTestScope scope;
        TempFolder work, out;
        EXPECT_EQ(Extract(WriteArchive(work, bytes), out.Path()), ZOF_EXIT_OK);
        ExpectTree(out, items);
    }
    options.level = 0;
    std::vector<uint8_t> stored = BuildTree(options, items);
    stored[stored.size() / 2] ^= 0x01;  // inside the stored random data
    EngineTestScope scope;
    TempFolder work, out;
    EXPECT_EQ(Extract(WriteArchive(work, stored), out.Path()), ZOF_EXIT_CHECKSUM);
    EXPECT_TRUE(scope.ui.Logged(L"校验和错误"));
}

// The writer's output is the same for the same input.
TEST(RoundTrip, DeterministicOutput)
{
    ArchiveWriterOptions options;
    options.level = 3;
    options.solid = true;
    EXPECT_EQ(BuildTree(options, Tree()), BuildTree(options, Tree()));
}

// Whatever an entry calls itself, nothing lands outside the destination.
TEST(RoundTrip, HostileNamesStayInside)
{
    EngineTestScope scope;
    TempFolder work;
    std::wstring dest = work / L"dest\\";
    ASSERT_EQ(MakeDirectory(dest.substr(0, dest.size() - 1).c_str(), false, 0), MKDIR_OK);
    const wchar_t* names[] = {
        L"../evil1.txt", L"../../evil2.txt", L"/abs.txt", L"C:/drive.txt", L"//server/share/unc.txt",
        L"a/../../evil3.txt", L"a\\..\\..\\evil4.txt", L"c:evil5.txt", L".. /evil6.txt",
        L"x/.../evil7.txt", L"..",
    };
    ArchiveBuilder builder;
    for (const wchar_t* name : names) builder.File(name, BytesOf("payload"));
    std::wstring archive = WriteArchive(work, builder.Finish());
    EXPECT_EQ(Extract(archive, dest), ZOF_EXIT_OK);
    // The work folder holds only the archive and the destination.
    std::vector<std::wstring> top = Listing(work.Path());
    EXPECT_EQ(top.size(), 2u);
    // What was extracted is inside, under cleaned names.
    std::vector<std::wstring> inside = Listing(dest);
    EXPECT_FALSE(inside.empty());
    for (const wchar_t* expected : {L"evil1.txt", L"evil2.txt", L"abs.txt", L"evil3.txt",
                                    L"evil4.txt", L"evil6.txt", L"unc.txt", L"x\\evil7.txt"})
        EXPECT_EQ(ContentOf(dest + expected), BytesOf("payload")) << expected[4];
    // ":" is a name character in this format: it ends up as "_".
    EXPECT_EQ(ContentOf(dest + L"C_\\drive.txt"), BytesOf("payload"));
    EXPECT_EQ(ContentOf(dest + L"c_evil5.txt"), BytesOf("payload"));
}

TEST(RoundTrip, OverwriteAnswers)
{
    struct Case {
        const char* name;
        std::vector<ReplaceAnswer> answers;
        uint32_t overwriteMode;
        std::vector<std::string> expected;  // contents of a.txt, b.txt afterwards
        size_t questions;
        ZOF_EXIT exitCode;
    };
    const Case cases[] = {
        {"no, yes", {REPLACE_NO, REPLACE_YES}, OVERWRITE_ASK, {"old a", "new b"}, 2, ZOF_EXIT_OK},
        {"all", {REPLACE_ALL}, OVERWRITE_ASK, {"new a", "new b"}, 1, ZOF_EXIT_OK},
        {"never", {REPLACE_NONE}, OVERWRITE_ASK, {"old a", "old b"}, 1, ZOF_EXIT_NO_FILES},
        {"overwrite mode all", {}, OVERWRITE_ALL, {"new a", "new b"}, 0, ZOF_EXIT_OK},
        {"overwrite mode none", {}, OVERWRITE_NONE, {"old a", "old b"}, 0, ZOF_EXIT_NO_FILES},
        {"cancel", {REPLACE_CANCEL}, OVERWRITE_ASK, {"old a", "old b"}, 1, ZOF_EXIT_CANCEL},
    };
    for (const Case& c : cases) {
        EngineTestScope scope;
        TempFolder work, out;
        std::wstring archive = WriteArchive(
            work, ArchiveBuilder().File(L"a.txt", BytesOf("new a")).File(L"b.txt", BytesOf("new b")).Finish());
        ASSERT_TRUE(WriteFileBytes(out / L"a.txt", BytesOf("old a")));
        ASSERT_TRUE(WriteFileBytes(out / L"b.txt", BytesOf("old b")));
        for (ReplaceAnswer a : c.answers) scope.ui.replaceAnswers.push_back(a);
        ExtractOptions options;
        options.overwrite_mode = c.overwriteMode;
        EXPECT_EQ(Extract(archive, out.Path(), options), c.exitCode) << c.name;
        EXPECT_EQ(ContentOf(out / L"a.txt"), BytesOf(c.expected[0])) << c.name;
        EXPECT_EQ(ContentOf(out / L"b.txt"), BytesOf(c.expected[1])) << c.name;
        EXPECT_EQ(scope.ui.replaceQuestions.size(), c.questions) << c.name;
    }
}

TEST(RoundTrip, RenameAsksAgainForAnExistingName)
{
    EngineTestScope scope;
    TempFolder work, out;
    std::wstring archive = WriteArchive(work, ArchiveBuilder().File(L"a.txt", BytesOf("new")).Finish());
    ASSERT_TRUE(WriteFileBytes(out / L"a.txt", BytesOf("old a")));
    ASSERT_TRUE(WriteFileBytes(out / L"taken.txt", BytesOf("taken")));
    scope.ui.replaceAnswers = {REPLACE_RENAME, REPLACE_RENAME};
    scope.ui.renames = {L"taken.txt", L"free.txt"};
    EXPECT_EQ(Extract(archive, out.Path()), ZOF_EXIT_OK);
    EXPECT_EQ(ContentOf(out / L"a.txt"), BytesOf("old a"));
    EXPECT_EQ(ContentOf(out / L"taken.txt"), BytesOf("taken"));
    EXPECT_EQ(ContentOf(out / L"free.txt"), BytesOf("new"));
    // A rename that names a place outside is cleaned like an entry name.
    scope.ui.replaceAnswers = {REPLACE_RENAME};
    scope.ui.renames = {L"..\\..\\outside.txt"};
    EXPECT_EQ(Extract(archive, out.Path()), ZOF_EXIT_OK);
    EXPECT_EQ(ContentOf(out / L"outside.txt"), BytesOf("new"));
}

TEST(RoundTrip, FreshenAndUpdate)
{
    // The entry's time is 1500000003 (three bytes of data).
    struct Case {
        const char* name;
        bool freshen, update, exists;
        uint64_t existingTime;
        bool replaced;
    };
    const Case cases[] = {
        {"update, equal time", false, true, true, 1500000003, false},
        {"update, older file", false, true, true, 1400000000, true},
        {"update, newer file", false, true, true, 1600000000, false},
        {"update, missing file", false, true, false, 0, true},
        {"freshen, missing file", true, false, false, 0, false},
        {"freshen, older file", true, false, true, 1400000000, true},
    };
    for (const Case& c : cases) {
        EngineTestScope scope;
        TempFolder work, out;
        std::wstring archive = WriteArchive(
            work, ArchiveBuilder().File(L"f.txt", BytesOf("new"), 1500000003).Finish());
        std::wstring target = out / L"f.txt";
        if (c.exists) {
            ASSERT_TRUE(WriteFileBytes(target, BytesOf("old")));
            TimeValue t;
            t.FromUnixSeconds(static_cast<int64_t>(c.existingTime));
            SetTimesByName(target.c_str(), &t, nullptr, nullptr);
        }
        ExtractOptions options;
        options.freshen = c.freshen;
        options.update = c.update;
        options.overwrite_mode = OVERWRITE_ALL;
        Extract(archive, out.Path(), options);
        std::vector<uint8_t> now;
        bool present = ReadFileBytes(target, &now);
        if (c.replaced)
            EXPECT_EQ(now, BytesOf("new")) << c.name;
        else if (c.exists)
            EXPECT_EQ(now, BytesOf("old")) << c.name;
        else
            EXPECT_FALSE(present) << c.name;
    }
}

// Damage and selection: the exit code and what is left on disk.
TEST(RoundTrip, ExitCodesAndLeftovers)
{
    std::vector<uint8_t> good = ArchiveBuilder().File(L"a.txt", BytesOf("hello world")).Finish();
    std::vector<uint8_t> badData = good;
    std::string hello = "hello world";
    auto dataAt = std::search(badData.begin(), badData.end(), hello.begin(), hello.end());
    ASSERT_NE(dataAt, badData.end());
    dataAt[0] = 'j';
    std::vector<uint8_t> badHeaderCrc = good;
    badHeaderCrc[8 + 7] ^= 0xFF;  // the file header's CRC, behind signature and main header
    std::vector<uint8_t> onlyFolder = ArchiveBuilder().Folder(L"dir").Finish();
    std::vector<uint8_t> noEnd(good.begin(), good.end() - BuildHeader(5, 0, {0}, {}, false, 0).size());
    std::vector<uint8_t> cutData(good.begin(), good.begin() + (dataAt - badData.begin()) + 4);  // inside the data

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        ExtractOptions options;
        ZOF_EXIT exitCode;
        bool fileLeft;
        std::string content;
    };
    ExtractOptions keep;
    keep.keep_broken = true;
    ExtractOptions test;
    test.command = L'T';
    ExtractOptions otherMask;
    otherMask.name_masks = {L"b.txt"};
    const Case cases[] = {
        {"good", good, ExtractOptions(), ZOF_EXIT_OK, true, "hello world"},
        {"data checksum wrong: file removed", badData, ExtractOptions(), ZOF_EXIT_CHECKSUM, false, ""},
        {"data checksum wrong, kept", badData, keep, ZOF_EXIT_CHECKSUM, true, "jello world"},
        {"header CRC wrong: extracted anyway", badHeaderCrc, ExtractOptions(), ZOF_EXIT_CHECKSUM, true,
         "hello world"},
        {"test command writes nothing", good, test, ZOF_EXIT_OK, false, ""},
        {"test command finds damage", badData, test, ZOF_EXIT_CHECKSUM, false, ""},
        {"nothing selected", good, otherMask, ZOF_EXIT_NO_FILES, false, ""},
        {"only a folder counts as extracted", onlyFolder, ExtractOptions(), ZOF_EXIT_OK, false, ""},
        {"ends on a header boundary", noEnd, ExtractOptions(), ZOF_EXIT_OK, true, "hello world"},
        {"ends inside the data", cutData, ExtractOptions(), ZOF_EXIT_CHECKSUM, false, ""},
        {"not an archive", BytesOf("just some text"), ExtractOptions(), ZOF_EXIT_WARNING, false, ""},
    };
    for (const Case& c : cases) {
        EngineTestScope scope;
        TempFolder work, out;
        std::wstring archive = WriteArchive(work, c.bytes);
        EXPECT_EQ(Extract(archive, out.Path(), c.options), c.exitCode) << c.name;
        std::vector<uint8_t> content;
        EXPECT_EQ(ReadFileBytes(out / L"a.txt", &content), c.fileLeft) << c.name;
        if (c.fileLeft) {
            EXPECT_EQ(content, BytesOf(c.content)) << c.name;
        }
    }
    EngineTestScope scope;
    TempFolder out;
    EXPECT_EQ(Extract(out / L"missing.zof", out.Path()), ZOF_EXIT_OPEN);
}

// An unselected entry of a solid archive is decoded without being written, so the next one
// can be; in a plain archive it is simply passed over.
TEST(RoundTrip, SolidSkipping)
{
    for (bool solid : {false, true}) {
        EngineTestScope scope;
        TempFolder work, out;
        ArchiveWriterOptions options;
        options.level = 3;
        options.solid = solid;
        std::vector<uint8_t> text = BytesOf(std::string(20000, 'a') + "first");
        std::vector<uint8_t> text2 = BytesOf(std::string(20000, 'a') + "second");
        std::wstring archive =
            WriteArchive(work, ArchiveBuilder(options).File(L"one.txt", text).File(L"two.txt", text2).Finish());
        ExtractOptions extract;
        extract.name_masks = {L"two.txt"};
        EXPECT_EQ(Extract(archive, out.Path(), extract), ZOF_EXIT_OK) << solid;
        EXPECT_EQ(ContentOf(out / L"two.txt"), text2) << solid;
        std::vector<uint8_t> none;
        EXPECT_FALSE(ReadFileBytes(out / L"one.txt", &none)) << solid;
        ASSERT_EQ(scope.ui.entryNames.size(), solid ? 2u : 1u);
        if (solid) {
            EXPECT_TRUE(scope.ui.skipped[0]);
            EXPECT_FALSE(scope.ui.skipped[1]);
        }
    }
}

// Masks: a literal file name stops the archive early once found; a folder name selects the
// folder and everything inside it.
TEST(RoundTrip, MaskSelection)
{
    struct Case {
        std::vector<std::wstring> masks;
        std::vector<std::wstring> present, absent;
        size_t shown;
    };
    const Case cases[] = {
        {{L"dir"}, {L"dir\\a.txt", L"dir\\sub\\b.txt"}, {L"top.txt", L"last.txt"}, 3},
        {{L"top.txt"}, {L"top.txt"}, {L"dir\\a.txt", L"last.txt"}, 1},
        {{L"*.txt"}, {L"top.txt", L"dir\\a.txt", L"last.txt"}, {}, 4},
    };
    for (const Case& c : cases) {
        EngineTestScope scope;
        TempFolder work, out;
        std::wstring archive = WriteArchive(work, ArchiveBuilder()
                                                      .File(L"top.txt", BytesOf("t"))
                                                      .Folder(L"dir")
                                                      .File(L"dir/a.txt", BytesOf("a"))
                                                      .File(L"dir/sub/b.txt", BytesOf("b"))
                                                      .File(L"last.txt", BytesOf("l"))
                                                      .Finish());
        ExtractOptions options;
        options.name_masks = c.masks;
        EXPECT_EQ(Extract(archive, out.Path(), options), ZOF_EXIT_OK);
        std::vector<uint8_t> content;
        for (const std::wstring& name : c.present) EXPECT_TRUE(ReadFileBytes(out / name, &content));
        for (const std::wstring& name : c.absent) EXPECT_FALSE(ReadFileBytes(out / name, &content));
        EXPECT_EQ(scope.ui.entryNames.size(), c.shown);
    }
}

// An entry of an algorithm the engine does not know is reported and passed over, and the
// entries around it are still extracted.
TEST(RoundTrip, UndecodableEntriesArePassedOver)
{
    std::vector<uint8_t> body;
    AppendVint(body, 0);  // no CRC, no time
    AppendVint(body, 16);
    AppendVint(body, 0x20);
    AppendVint(body, 1 | (3 << 7));  // algorithm version 1, method 3
    AppendVint(body, 0);
    const std::string name = "future.bin";
    AppendVint(body, name.size());
    body.insert(body.end(), name.begin(), name.end());
    EngineTestScope scope;
    TempFolder work, out;
    ArchiveBuilder builder;
    builder.File(L"before.txt", BytesOf("before"));
    builder.Raw(BuildHeader(2, 0, body, {}, true, 16));
    builder.Raw(std::vector<uint8_t>(16, 0x5A));
    std::wstring archive = WriteArchive(work, builder.File(L"after.txt", BytesOf("after")).Finish());
    EXPECT_EQ(Extract(archive, out.Path()), ZOF_EXIT_FATAL);
    EXPECT_TRUE(scope.ui.Logged(L"未知方式于"));
    EXPECT_EQ(ContentOf(out / L"before.txt"), BytesOf("before"));
    EXPECT_EQ(ContentOf(out / L"after.txt"), BytesOf("after"));
}

// A file header written field by field: stored, no checksum, with the given compression
// field, data size and extra area.
std::vector<uint8_t> RawFileHeader(const std::string& name, uint64_t compression,
                                   uint64_t dataSize, const std::vector<uint8_t>& extra)
{
    std::vector<uint8_t> body;
    AppendVint(body, 0);  // no CRC, no time
    AppendVint(body, dataSize);
    AppendVint(body, 0x20);
    AppendVint(body, compression);
    AppendVint(body, 0);
    AppendVint(body, name.size());
    body.insert(body.end(), name.begin(), name.end());
    return BuildHeader(2, 0, body, extra, true, dataSize);
}

// A symbolic link or a file copy between compressed entries moves no data: in a solid archive
// the entries after it still extract from the same solid stream, and the link or copy itself
// leads to (or holds) the earlier file.
TEST(RoundTrip, LinkEntriesDoNotEndASolidArchive)
{
    for (bool solid : {false, true}) {
        for (uint64_t type : {1u, 5u}) {
            std::vector<uint8_t> record;
            AppendVint(record, type);  // 1 a symbolic link, 5 a file copy
            AppendVint(record, 0);
            AppendVint(record, 10);
            for (char ch : std::string("before.txt")) record.push_back(static_cast<uint8_t>(ch));
            std::vector<uint8_t> extra;
            AppendExtraRecord(extra, 5, record);
            EngineTestScope scope;
            TempFolder work, out;
            ArchiveWriterOptions options;
            options.level = 3;
            options.solid = solid;
            const std::vector<uint8_t> text = BytesOf(std::string(4000, 'q') + "before");
            const std::vector<uint8_t> later = BytesOf(std::string(4000, 'q') + "after");
            ArchiveBuilder builder(options);
            builder.File(L"before.txt", text);
            builder.Raw(RawFileHeader("copy.txt", 0, 0, extra));
            std::wstring archive =
                WriteArchive(work, builder.File(L"after.txt", later).Finish());
#ifdef _WIN32
            // Symbolic links need a privilege and reparse points that Wine may not offer.
            if (type == 1) continue;
#endif
            EXPECT_EQ(Extract(archive, out.Path()), ZOF_EXIT_OK) << solid << type;
            EXPECT_EQ(ContentOf(out / L"before.txt"), text) << solid << type;
            EXPECT_EQ(ContentOf(out / L"after.txt"), later) << solid << type;
            EXPECT_EQ(ContentOf(out / L"copy.txt"), text) << solid << type;
        }
    }
}

// A dictionary size of 0 (the largest size field, which overflows the window sizes) cannot be
// served by any window: the run ends as out of memory, before any output of the entry is made.
TEST(RoundTrip, ZeroDictionaryIsOutOfMemory)
{
    EngineTestScope scope;
    TempFolder work, out;
    ArchiveBuilder builder;
    builder.File(L"before.txt", BytesOf("before"));
    builder.Raw(RawFileHeader("huge.bin", (3u << 7) | (15u << 10), 16, {}));
    builder.Raw(std::vector<uint8_t>(16, 0x5A));
    std::wstring archive = WriteArchive(work, builder.File(L"after.txt", BytesOf("after")).Finish());
    EXPECT_EQ(Extract(archive, out.Path()), ZOF_EXIT_MEMORY);
    EXPECT_EQ(ContentOf(out / L"before.txt"), BytesOf("before"));
    std::vector<uint8_t> none;
    EXPECT_FALSE(ReadFileBytes(out / L"huge.bin", &none));
}

// Checksums and the decoder run on as many threads as the process has processors.
TEST(RoundTrip, ThreadCountDefaultsToTheProcessors)
{
    EXPECT_EQ(ExtractOptions().thread_count, ProcessorCount());
}

// A name the system refuses is reported once and created with "_" in place of the refused
// characters; where the system takes it, it is created as it is.
TEST(RoundTrip, RefusedNameIsCleaned)
{
    EngineTestScope scope;
    TempFolder work, out;
    std::wstring archive = WriteArchive(work, ArchiveBuilder().File(L"what?.txt", BytesOf("q")).Finish());
    ZOF_EXIT code = Extract(archive, out.Path());
    std::vector<uint8_t> content;
#ifdef _WIN32
    EXPECT_EQ(code, ZOF_EXIT_CREATE);
    EXPECT_EQ(scope.ui.lines.size(), 1u);
    EXPECT_TRUE(scope.ui.Logged(L"无法创建"));
    EXPECT_TRUE(ReadFileBytes(out / L"what_.txt", &content));
#else
    EXPECT_EQ(code, ZOF_EXIT_OK);
    EXPECT_TRUE(ReadFileBytes(out / L"what?.txt", &content));
#endif
    EXPECT_EQ(content, BytesOf("q"));
}

// The module's archive behind its executable image.
TEST(RoundTrip, SelfExtractingPrefix)
{
    EngineTestScope scope;
    TempFolder work, out;
    ArchiveWriterOptions options;
    options.prefix = RandomBytes(70000, 3);
    std::wstring archive =
        WriteArchive(work, ArchiveBuilder(options).Comment(L";comment").File(L"x.txt", BytesOf("sfx")).Finish(),
                     L"setup.exe");
    EXPECT_EQ(Extract(archive, out.Path()), ZOF_EXIT_OK);
    EXPECT_EQ(ContentOf(out / L"x.txt"), BytesOf("sfx"));
}
