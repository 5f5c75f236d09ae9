// Volume sets made by the writers and read back by the engine: entries split across volumes
// (stored, compressed, solid, encrypted with the split inside a cipher block; both formats and
// both numberings), service data split across volumes, the naming fall-backs, the
// missing-volume question, damaged or foreign volumes, and a run started at a later volume.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive/ArchiveReader.h"
#include "archive/VolumeNames.h"
#include "encode/ArchiveWriter15.h"
#include "extract/ExtractOptions.h"
#include "extract/Extractor.h"
#include "platform/Directory.h"
#include "platform/ErrorState.h"
#include "platform/FileSecurity.h"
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

// Writes the items (each followed by its service headers, if any) as a volume set in memory,
// in the 5.0 format or (with a Writer of ArchiveWriter15) the 1.5 format.
template <typename Writer = ArchiveWriter>
std::vector<std::vector<uint8_t>> BuildSet(const ArchiveWriterOptions& options,
                                           const std::vector<SetItem>& items)
{
    MemoryVolumeSink sink;
    Writer writer(sink);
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
                      const wchar_t* firstName = L"set.part1.zof", bool oldNumbering = false)
{
    std::wstring first = folder / firstName;
    wchar_t name[PATH_CAPACITY];
    CopyBounded(name, first.c_str(), PATH_CAPACITY);
    for (const std::vector<uint8_t>& bytes : volumes) {
        EXPECT_TRUE(WriteFileBytes(name, bytes));
        NextVolumeName(name, PATH_CAPACITY, oldNumbering);
    }
    return first;
}

std::wstring VolumeName(const std::wstring& first, int index, bool oldNumbering = false)
{
    wchar_t name[PATH_CAPACITY];
    CopyBounded(name, first.c_str(), PATH_CAPACITY);
    for (int i = 0; i < index; i++) NextVolumeName(name, PATH_CAPACITY, oldNumbering);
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

// How many volumes the file (or service) header of `name` appears in (parts of a split entry).
int PartsOf(const std::wstring& first, size_t volumes, const wchar_t* name,
            uint32_t type = HEADER_FILE, bool oldNumbering = false)
{
    int parts = 0;
    for (size_t v = 0; v < volumes; v++) {
        ArchiveReader reader;
        if (!reader.OpenArchive(VolumeName(first, static_cast<int>(v), oldNumbering).c_str()))
            continue;
        while (reader.ReadNextHeader() != 0 && reader.current_type != HEADER_END) {
            const EntryRecord* record = type == HEADER_FILE ? reader.file.get() : reader.service.get();
            if (reader.current_type == type && wcscmp(record->name, name) == 0) parts++;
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

// Given a later volume, the run starts there: the entry that began in an earlier volume is not
// written (its beginning is not here), the entries that begin here are, and reading goes on into
// the volumes after it.
TEST(Volumes, StartingFromALaterVolume)
{
    EngineTestScope scope;
    TempFolder work, out;
    ArchiveWriterOptions options;
    options.volumeSize = 4000;
    std::vector<SetItem> items = SetItems();
    std::vector<std::vector<uint8_t>> volumes = BuildSet(options, items);
    ASSERT_EQ(3u, volumes.size());
    std::wstring first = StoreSet(work, volumes);
    EXPECT_EQ(ZOF_EXIT_OK, Extract(VolumeName(first, 1), out.Path()));
    EXPECT_FALSE(NameExists((out / L"small.txt").c_str()));
    EXPECT_FALSE(NameExists((out / L"big.bin").c_str()));
    ExpectItems(out, {items[2]});
    EXPECT_EQ(2u, scope.ui.archiveLines.size());
    EXPECT_TRUE(scope.ui.lines.empty());
}

// The 1.5 format in both numberings: name.zof, name.z00, ... (the flag clear) and
// name.part1.zof, ... (the flag set); stored, compressed and encrypted entries, each split
// across three volumes. A damaged part is caught by its packed-part CRC.
TEST(Volumes, Format15SetsInBothNumberings)
{
    struct Case {
        bool newNumbering;
        unsigned level;
        bool encrypted;
    };
    const Case cases[] = {{false, 0, false}, {true, 0, false}, {false, 3, false},
                          {true, 0, true}, {false, 0, true}};
    for (const Case& c : cases) {
        std::string what = std::string(c.newNumbering ? "new" : "old") + " numbering, level " +
                           std::to_string(c.level) + (c.encrypted ? ", encrypted" : "");
        ArchiveWriterOptions options;
        options.level = c.level;
        options.volumeSize = 4003;  // odd, so a split falls inside a cipher block
        options.newNumbering = c.newNumbering;
        if (c.encrypted) options.password.Set(L"old secret");
        std::vector<SetItem> items = SetItems();
        std::vector<std::vector<uint8_t>> volumes = BuildSet<ArchiveWriter15>(options, items);
        ASSERT_EQ(3u, volumes.size()) << what;
        for (const std::vector<uint8_t>& v : volumes) EXPECT_LE(v.size(), 4003u) << what;
        const wchar_t* firstName = c.newNumbering ? L"set.part1.zof" : L"set.zof";
        ExtractOptions extract;
        if (c.encrypted) {
            ProtectedPassword password;
            password.Set(L"old secret");
            extract.SetPassword(password);
        }
        {
            EngineTestScope scope;
            TempFolder work, out;
            std::wstring first = StoreSet(work, volumes, firstName, !c.newNumbering);
            if (!c.newNumbering) {
                EXPECT_TRUE(NameExists((work / L"set.z01").c_str())) << what;
            }
            EXPECT_EQ(3, PartsOf(first, volumes.size(), L"big.bin", HEADER_FILE, !c.newNumbering))
                << what;
            EXPECT_EQ(ZOF_EXIT_OK, Extract(first, out.Path(), extract)) << what;
            ExpectItems(out, items);
            EXPECT_EQ(3u, scope.ui.archiveLines.size()) << what;
            EXPECT_TRUE(scope.ui.lines.empty()) << what;
        }
        {
            // One byte of the middle part changed.
            EngineTestScope scope;
            TempFolder work, out;
            std::vector<std::vector<uint8_t>> damaged = volumes;
            damaged[1][damaged[1].size() / 2] ^= 0x40;
            std::wstring first = StoreSet(work, damaged, firstName, !c.newNumbering);
            EXPECT_EQ(ZOF_EXIT_CHECKSUM, Extract(first, out.Path(), extract)) << what;
            EXPECT_TRUE(scope.ui.Logged(L"中压缩的数据校验和错误")) << what;
            EXPECT_FALSE(NameExists((out / L"big.bin").c_str())) << what;
        }
    }
}

// Service data (here a stream) continues across volumes as file data does: it is read whole
// from its parts, its parts' checksums are checked, and the header that continues it in the
// next volume is not taken for a new one.
TEST(Volumes, ServiceDataAcrossVolumes)
{
    const std::vector<uint8_t> side = RandomBytes(9000, 21);
    auto build = [&](bool format15) {
        ArchiveWriterOptions options;
        options.volumeSize = 4000;
        options.newNumbering = true;  // for the 1.5 set; the 5.0 format always numbers parts
        MemoryVolumeSink sink;
        WriterEntry entry;
        entry.name = L"a.txt";
        std::vector<uint8_t> a = BytesOf("base file");
        std::vector<uint8_t> after = BytesOf("after");
        if (format15) {
            ArchiveWriter15 writer(sink);
            EXPECT_TRUE(writer.Begin(options));
            EXPECT_TRUE(writer.AddFile(entry, a.data(), a.size()));
            EXPECT_TRUE(writer.AddService(L"STM", side, 0, {':', 0, 's', 0, 0, 0}));
            entry.name = L"after.txt";
            EXPECT_TRUE(writer.AddFile(entry, after.data(), after.size()));
            EXPECT_TRUE(writer.Finish());
        } else {
            ArchiveWriter writer(sink);
            EXPECT_TRUE(writer.Begin(options));
            EXPECT_TRUE(writer.AddFile(entry, a.data(), a.size()));
            EXPECT_TRUE(writer.AddService(L"STM", side, false, BytesOf(":s")));
            entry.name = L"after.txt";
            EXPECT_TRUE(writer.AddFile(entry, after.data(), after.size()));
            EXPECT_TRUE(writer.Finish());
        }
        return sink.volumes;
    };
    for (bool format15 : {false, true}) {
        const char* what = format15 ? "1.5" : "5.0";
        std::vector<std::vector<uint8_t>> volumes = build(format15);
        ASSERT_EQ(3u, volumes.size()) << what;
        {
            // Tested: the stream's data is read through its checksum, across the volumes.
            EngineTestScope scope;
            TempFolder work;
            std::wstring first = StoreSet(work, volumes);
            EXPECT_EQ(3, PartsOf(first, volumes.size(), L"STM", HEADER_SERVICE)) << what;
            ExtractOptions test;
            test.command = L'T';
            EXPECT_EQ(ZOF_EXIT_OK, Extract(first, L"", test)) << what;
            EXPECT_TRUE(scope.ui.lines.empty()) << what;
        }
        {
            EngineTestScope scope;
            TempFolder work, out;
            std::wstring first = StoreSet(work, volumes);
            EXPECT_EQ(ZOF_EXIT_OK, Extract(first, out.Path())) << what;
            EXPECT_EQ(BytesOf("after"), [&] {
                std::vector<uint8_t> b;
                ReadFileBytes(out / L"after.txt", &b);
                return b;
            }()) << what;
            if (SystemHasStreams()) {
                std::vector<uint8_t> got;
                if (ReadFileBytes(out / L"a.txt:s", &got)) {
                    EXPECT_EQ(side, got) << what;
                } else {
                    std::printf("[ SKIPPED  ] %s stream across volumes: this file system "
                                "refused a named stream (a.txt:s)\n", what);
                }
            } else {
                // Said once: the continuation in the next volumes is not a stream of its own.
                size_t said = 0;
                for (const std::wstring& line : scope.ui.lines)
                    if (line.find(L"的数据流不适用于此系统") != std::wstring::npos) said++;
                EXPECT_EQ(1u, said) << what;
            }
        }
        {
            EngineTestScope scope;
            TempFolder work;
            std::vector<std::vector<uint8_t>> damaged = volumes;
            damaged[1][damaged[1].size() / 2] ^= 0x40;
            std::wstring first = StoreSet(work, damaged);
            ExtractOptions test;
            test.command = L'T';
            EXPECT_EQ(ZOF_EXIT_CHECKSUM, Extract(first, L"", test)) << what;
            EXPECT_TRUE(scope.ui.Logged(L"中压缩的数据校验和错误")) << what;
        }
    }
}
