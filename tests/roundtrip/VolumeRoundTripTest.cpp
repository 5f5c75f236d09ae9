// Volume sets made by the writer and read back by the engine: entries split across volumes
// (stored, compressed, solid, encrypted with the split inside a cipher block), the naming
// fall-backs, the missing-volume question, and damaged or foreign volumes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/ArchiveReader.h"
#include "archive/VolumeNames.h"
#include "extract/ExtractOptions.h"
#include "extract/Extractor.h"
#include "platform/Directory.h"
#include "platform/ErrorState.h"
#include "platform/Text.h"
#include "tests/support/EngineFixtures.h"

namespace {

const wchar_t* const TEXT_MISSING_VOLUME = L"缺少必须的分卷";
const wchar_t* const TEXT_CHECKSUM = L"校验和错误";
const wchar_t* const TEXT_BAD_ARCHIVE = L"这个压缩文件格式未知或者数据已经被损坏";

struct SetItem {
    std::wstring name;
    std::vector<uint8_t> data;
};

std::vector<SetItem> SetItems()
{
    return {
        {L"small.txt", BytesOf("before the big one\n")},
        {L"big.bin", RandomBytes(9000, 11)},
        {L"after.txt", BytesOf(std::string(700, 'a') + "end")},
    };
}

// Writes the items as a volume set in memory.
std::vector<std::vector<uint8_t>> BuildSet(const ArchiveWriterOptions& options,
                                           const std::vector<SetItem>& items)
{
    MemoryVolumeSink sink;
    ArchiveWriter writer(sink);
    EXPECT_TRUE(writer.Begin(options));
    for (const SetItem& item : items) {
        WriterEntry entry;
        entry.name = item.name;
        entry.mtime.FromUnixSeconds(1600000000);
        EXPECT_TRUE(writer.AddFile(entry, item.data.data(), item.data.size()));
    }
    EXPECT_TRUE(writer.Finish());
    return sink.volumes;
}

// Stores the volumes as first, NextVolumeName(first), ...; the first volume's path.
std::wstring StoreSet(const TempFolder& folder, const std::vector<std::vector<uint8_t>>& volumes,
                      const wchar_t* firstName = L"set.part1.zof")
{
    std::wstring first = folder / firstName;
    wchar_t name[PATH_CAPACITY];
    CopyBounded(name, first.c_str(), PATH_CAPACITY);
    for (const std::vector<uint8_t>& bytes : volumes) {
        EXPECT_TRUE(WriteFileBytes(name, bytes));
        NextVolumeName(name, PATH_CAPACITY, false);
    }
    return first;
}

std::wstring VolumeName(const std::wstring& first, int index)
{
    wchar_t name[PATH_CAPACITY];
    CopyBounded(name, first.c_str(), PATH_CAPACITY);
    for (int i = 0; i < index; i++) NextVolumeName(name, PATH_CAPACITY, false);
    return name;
}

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

void ExpectItems(const TempFolder& out, const std::vector<SetItem>& items)
{
    for (const SetItem& item : items) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(ReadFileBytes(out / item.name, &bytes));
        EXPECT_EQ(item.data, bytes);
    }
}

// How many volumes the file header of `name` appears in (parts of a split entry).
int PartsOf(const std::wstring& first, size_t volumes, const wchar_t* name)
{
    int parts = 0;
    for (size_t v = 0; v < volumes; v++) {
        ArchiveReader reader;
        if (!reader.OpenArchive(VolumeName(first, static_cast<int>(v)).c_str())) continue;
        while (reader.ReadNextHeader() != 0 && reader.current_type != HEADER_END) {
            if (reader.current_type == HEADER_FILE && wcscmp(reader.file->name, name) == 0) parts++;
            reader.SeekToNextHeader();
        }
    }
    return parts;
}

}  // namespace

TEST(Volumes, SplitEntriesAtEveryLevel)
{
    struct Case {
        unsigned level;
        bool solid;
        bool blake;
    };
    const Case cases[] = {{0, false, false}, {3, false, true}, {3, true, false}};
    for (const Case& c : cases) {
        EngineTestScope scope;
        TempFolder work, out;
        ArchiveWriterOptions options;
        options.level = c.level;
        options.solid = c.solid;
        options.blake2sp = c.blake;
        options.volumeSize = 4000;
        std::vector<SetItem> items = SetItems();
        std::vector<std::vector<uint8_t>> volumes = BuildSet(options, items);
        ASSERT_GE(volumes.size(), 3u);
        for (const std::vector<uint8_t>& v : volumes) EXPECT_LE(v.size(), 4000u);
        std::wstring first = StoreSet(work, volumes);
        // The random entry does not compress, so it spans three volumes at every level.
        EXPECT_GE(PartsOf(first, volumes.size(), L"big.bin"), 3) << "level " << c.level;
        EXPECT_EQ(ZOF_EXIT_OK, Extract(first, out.Path())) << "level " << c.level;
        ExpectItems(out, items);
        // Three archive lines: the first volume and each one switched to.
        EXPECT_EQ(volumes.size(), scope.ui.archiveLines.size());
        EXPECT_TRUE(scope.ui.lines.empty());
    }
}

TEST(Volumes, EncryptedEntrySplitInsideCipherBlocks)
{
    // Several volume sizes, so the splits fall at different offsets within the 16-byte blocks.
    for (uint64_t size = 3001; size <= 3007; size += 3) {
        for (bool headers : {false, true}) {
            EngineTestScope scope;
            TempFolder work, out;
            ArchiveWriterOptions options;
            options.level = 0;
            options.volumeSize = size;
            options.password.Set(L"volume secret");
            options.encryptHeaders = headers;
            options.kdfLog2 = 4;
            std::vector<SetItem> items = SetItems();
            std::vector<std::vector<uint8_t>> volumes = BuildSet(options, items);
            ASSERT_GE(volumes.size(), 3u);
            std::wstring first = StoreSet(work, volumes);
            ExtractOptions extract;
            ProtectedPassword password;
            password.Set(L"volume secret");
            extract.SetPassword(password);
            EXPECT_EQ(ZOF_EXIT_OK, Extract(first, out.Path(), extract))
                << "size " << size << (headers ? " with encrypted headers" : "");
            ExpectItems(out, items);
            EXPECT_TRUE(scope.ui.lines.empty());
        }
    }
}

TEST(Volumes, MissingMiddleVolumeFailsCleanlyOrIsAnsweredWithAnotherFile)
{
    std::vector<SetItem> items = SetItems();
    ArchiveWriterOptions options;
    options.volumeSize = 4000;
    std::vector<std::vector<uint8_t>> volumes = BuildSet(options, items);
    ASSERT_GE(volumes.size(), 3u);
    {
        EngineTestScope scope;
        TempFolder work, out;
        std::wstring first = StoreSet(work, volumes);
        std::wstring second = VolumeName(first, 1);
        // The middle volume lies in another folder, where the next name is looked up after it.
        std::wstring moved = work / L"other";
        ASSERT_EQ(MKDIR_OK, MakeDirectory(moved.c_str(), false, 0));
        moved += L"/disk2.zof";
        ASSERT_TRUE(WriteFileBytes(moved, volumes[1]));
        ASSERT_TRUE(DeleteFileByName(second.c_str()));
        // Nobody answers: the missing-volume message, and the entry that could not be followed
        // to its end fails its checksum test (exit code 3); no partial file.
        EXPECT_EQ(ZOF_EXIT_CHECKSUM, Extract(first, out.Path()));
        EXPECT_TRUE(scope.ui.Logged(TEXT_MISSING_VOLUME));
        EXPECT_FALSE(NameExists((out / L"big.bin").c_str()));
        EXPECT_TRUE(NameExists((out / L"small.txt").c_str()));

        // The question answered with the file under another name: extraction goes on from
        // it; the volume after it is looked for beside it, and asked for once more.
        ResetErrorState();
        scope.ui.lines.clear();
        scope.ui.nextVolumes.push_back(moved);
        scope.ui.nextVolumes.push_back(VolumeName(first, 2));
        TempFolder again;
        EXPECT_EQ(ZOF_EXIT_OK, Extract(first, again.Path()));
        ExpectItems(again, items);
        EXPECT_TRUE(scope.ui.nextVolumes.empty());
    }
}

TEST(Volumes, NoQuestionsMeansNoPrompt)
{
    EngineTestScope scope;
    TempFolder work, out;
    ArchiveWriterOptions options;
    options.volumeSize = 4000;
    std::vector<std::vector<uint8_t>> volumes = BuildSet(options, SetItems());
    std::wstring first = StoreSet(work, volumes);
    ASSERT_TRUE(DeleteFileByName(VolumeName(first, 1).c_str()));
    scope.ui.nextVolumes.push_back(L"never asked");
    ExtractOptions extract;
    extract.no_questions = true;
    EXPECT_EQ(ZOF_EXIT_CHECKSUM, Extract(first, out.Path(), extract));
    EXPECT_TRUE(scope.ui.Logged(TEXT_MISSING_VOLUME));
    EXPECT_EQ(1u, scope.ui.nextVolumes.size());
}

TEST(Volumes, OldNumberingNamesAreTheFallback)
{
    EngineTestScope scope;
    TempFolder work, out;
    ArchiveWriterOptions options;
    options.volumeSize = 4000;
    std::vector<SetItem> items = SetItems();
    std::vector<std::vector<uint8_t>> volumes = BuildSet(options, items);
    ASSERT_EQ(3u, volumes.size());
    // set.part1.zof, then set.part1.z00 (the old-numbering name of the first), set.part1.z01.
    std::wstring first = work / L"set.part1.zof";
    ASSERT_TRUE(WriteFileBytes(first, volumes[0]));
    ASSERT_TRUE(WriteFileBytes(work / L"set.part1.z00", volumes[1]));
    ASSERT_TRUE(WriteFileBytes(work / L"set.part1.z01", volumes[2]));
    EXPECT_EQ(ZOF_EXIT_OK, Extract(first, out.Path()));
    ExpectItems(out, items);
}

TEST(Volumes, InstallerAsFirstVolume)
{
    EngineTestScope scope;
    TempFolder work, out;
    ArchiveWriterOptions options;
    options.volumeSize = 6000;
    options.prefix = std::vector<uint8_t>(2500, 0x90);  // stands in for the module's image
    std::vector<SetItem> items = SetItems();
    std::vector<std::vector<uint8_t>> volumes = BuildSet(options, items);
    ASSERT_GE(volumes.size(), 2u);
    // setup.part1.exe is followed by setup.part2.zof.
    std::wstring first = StoreSet(work, volumes, L"setup.part1.exe");
    EXPECT_TRUE(NameExists((work / L"setup.part2.zof").c_str()));
    EXPECT_EQ(ZOF_EXIT_OK, Extract(first, out.Path()));
    ExpectItems(out, items);
}

TEST(Volumes, DamagedAndForeignVolumes)
{
    std::vector<SetItem> items = SetItems();
    ArchiveWriterOptions options;
    options.volumeSize = 4000;
    std::vector<std::vector<uint8_t>> volumes = BuildSet(options, items);
    ASSERT_EQ(3u, volumes.size());
    std::vector<SetItem> otherItems = items;
    otherItems[1].data = RandomBytes(9000, 99);
    std::vector<std::vector<uint8_t>> other = BuildSet(options, otherItems);
    ASSERT_EQ(3u, other.size());

    struct Case {
        const char* what;
        std::vector<uint8_t> second;
        ZOF_EXIT code;
        const wchar_t* text;
    };
    std::vector<uint8_t> shortened(volumes[1].begin(), volumes[1].begin() + volumes[1].size() / 2);
    const Case cases[] = {
        {"not an archive", std::vector<uint8_t>(3000, 'x'), ZOF_EXIT_FATAL, TEXT_BAD_ARCHIVE},
        {"volume of another set", other[1], ZOF_EXIT_CHECKSUM, TEXT_CHECKSUM},
        {"shorter than its headers say", shortened, ZOF_EXIT_CHECKSUM, nullptr},
    };
    for (const Case& c : cases) {
        EngineTestScope scope;
        TempFolder work, out;
        std::wstring first = StoreSet(work, volumes);
        ASSERT_TRUE(WriteFileBytes(VolumeName(first, 1), c.second));
        EXPECT_EQ(c.code, Extract(first, out.Path())) << c.what;
        if (c.text != nullptr) {
            EXPECT_TRUE(scope.ui.Logged(c.text)) << c.what;
        }
        // The split entry is never left behind half written.
        EXPECT_FALSE(NameExists((out / L"big.bin").c_str())) << c.what;
    }
}

TEST(Volumes, SelectedEntryAfterASkippedSplitEntry)
{
    EngineTestScope scope;
    TempFolder work, out;
    ArchiveWriterOptions options;
    options.volumeSize = 4000;
    std::vector<SetItem> items = SetItems();
    std::wstring first = StoreSet(work, BuildSet(options, items));
    ExtractOptions extract;
    extract.name_masks = {L"after.txt"};
    EXPECT_EQ(ZOF_EXIT_OK, Extract(first, out.Path(), extract));
    ExpectItems(out, {items[2]});
    EXPECT_FALSE(NameExists((out / L"big.bin").c_str()));
}

TEST(Volumes, WriterRefusesVolumesTooSmallForAHeader)
{
    MemoryVolumeSink sink;
    ArchiveWriter writer(sink);
    ArchiveWriterOptions options;
    options.volumeSize = 40;
    ASSERT_TRUE(writer.Begin(options));
    WriterEntry entry;
    entry.name = std::wstring(100, L'n');
    std::vector<uint8_t> data(10, 1);
    EXPECT_FALSE(writer.AddFile(entry, data.data(), data.size()));
}
