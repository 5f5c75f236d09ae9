// Entries read from a source a window at a time, their packed bytes waiting in a spool that
// moves to a temporary file: the archive is the same as from whole buffers, every kind of
// entry (stored, compressed, encrypted, split into volumes) comes back whole, the temporary
// file is gone after each entry, and a source that changes between readings is refused.
// Both container formats' writers are held to this. With two threads the check of the packed
// bytes runs beside the packing; it must catch what the check after it catches.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/VolumeNames.h"
#include "encode/ArchiveWriter15.h"
#include "extract/ExtractOptions.h"
#include "extract/Extractor.h"
#include "platform/Directory.h"
#include "platform/ErrorState.h"
#include "platform/Text.h"
#include "tests/support/EngineFixtures.h"

namespace {

const wchar_t* const PASSWORD = L"streamed secret";

// Gives its bytes in uneven small reads; with `shrinkAfter`, every reading after that many
// starts loses the last byte (a file cut while it is archived).
class ChoppySource : public EntrySource {
public:
    ChoppySource(const std::vector<uint8_t>& bytes, int shrinkAfter = -1)
        : bytes(bytes), shrinkAfter(shrinkAfter) {}
    bool Read(uint8_t* buffer, size_t capacity, size_t* got) override
    {
        size_t end = bytes.size() - (shrinkAfter >= 0 && starts > shrinkAfter && !bytes.empty() ? 1 : 0);
        size_t n = std::min({capacity, end - std::min(end, position), size_t(777 + position % 300)});
        std::copy(bytes.begin() + position, bytes.begin() + position + n, buffer);
        position += n;
        *got = n;
        return true;
    }
    bool SeekTo(uint64_t offset) override
    {
        if (offset > bytes.size()) return false;
        if (offset == 0) starts++;
        position = static_cast<size_t>(offset);
        return true;
    }

private:
    const std::vector<uint8_t>& bytes;
    int shrinkAfter;
    int starts = 0;
    size_t position = 0;
};

struct Item {
    std::wstring name;
    std::vector<uint8_t> data;
};

std::vector<Item> Items()
{
    std::string text;
    for (int i = 0; text.size() < 300000; i++) text += "line " + std::to_string(i * 7 % 1000) + " of the text\n";
    return {{L"text.txt", BytesOf(text)}, {L"noise.bin", RandomBytes(200000, 3)}, {L"empty", {}},
            {L"small.txt", BytesOf("small")}};
}

// Gives one byte differently the second time it is read (a flaky disk, or a file written to
// while it is archived); every other reading gives the bytes as they are.
class FlakySource : public EntrySource {
public:
    FlakySource(const std::vector<uint8_t>& bytes, size_t flaky) : bytes(bytes), flaky(flaky) {}
    bool Read(uint8_t* buffer, size_t capacity, size_t* got) override
    {
        size_t n = std::min({capacity, bytes.size() - position, size_t(5000)});
        std::copy(bytes.begin() + position, bytes.begin() + position + n, buffer);
        if (flaky >= position && flaky < position + n && ++flakyReads == 2) buffer[flaky - position] ^= 0x20;
        position += n;
        *got = n;
        return true;
    }
    bool SeekTo(uint64_t offset) override
    {
        if (offset > bytes.size()) return false;
        position = static_cast<size_t>(offset);
        return true;
    }
    int flakyReads = 0;

private:
    const std::vector<uint8_t>& bytes;
    size_t flaky;
    size_t position = 0;
};

// Extracts the archive (or the volume set) whose first volume is `first` into `out`.
bool ExtractInto(const std::wstring& first, const TempFolder& out, const wchar_t* password = nullptr)
{
    ExtractOptions extract;
    if (password) {
        ProtectedPassword given;
        given.Set(password);
        extract.SetPassword(given);
    }
    extract.archive_names = {first};
    extract.destination = out.Path();
    try {
        Extractor extractor(extract);
        extractor.Run();
    } catch (ZOF_EXIT) {
    }
    return CurrentExitCode() == ZOF_EXIT_OK;
}

size_t SpoolFilesIn(const TempFolder& folder)
{
    size_t count = 0;
    DirectoryScan scan;
    scan.SetMask((folder / L"~zof*").c_str());
    FoundEntry entry;
    while (scan.Next(&entry)) count++;
    return count;
}

}  // namespace

template <class Writer>
void ExpectSameArchiveAsFromMemory()
{
    struct Case {
        const char* name;
        unsigned level;
        bool solid, encrypted;
        uint64_t volumeSize;
        unsigned threads = 1;  // of the streamed archive; the one from memory has one
    };
    const Case cases[] = {
        {"stored", 0, false, false, 0},      {"level 3", 3, false, false, 0},
        {"level 5 solid", 5, true, false, 0}, {"stored, encrypted", 0, false, true, 0},
        {"level 3, encrypted", 3, false, true, 0}, {"level 1, volumes", 1, false, false, 60000},
        {"stored, encrypted volumes", 0, false, true, 70000},
        {"level 3, two threads", 3, false, false, 0, 2}, {"level 5 solid, two threads", 5, true, false, 0, 2},
        {"level 2, encrypted volumes, two threads", 2, false, true, 90000, 2},
    };
    const std::vector<Item> items = Items();
    for (const Case& c : cases) {
        EngineTestScope scope;
        TempFolder work, out;
        ArchiveWriterOptions options;
        options.level = c.level;
        options.solid = c.solid;
        options.volumeSize = c.volumeSize;
        options.dictionarySize = 1u << 20;
        options.newNumbering = true;  // the older format's sets named as the newer one's
        if (c.encrypted) {
            options.password.Set(PASSWORD);
            options.kdfLog2 = 2;
        }
        // From whole buffers, with the spool in memory.
        MemoryVolumeSink reference;
        {
            Writer writer(reference);
            ASSERT_TRUE(writer.Begin(options)) << c.name;
            for (const Item& item : items) {
                WriterEntry entry;
                entry.name = item.name;
                ASSERT_TRUE(writer.AddFile(entry, item.data.data(), item.data.size())) << c.name;
            }
            ASSERT_TRUE(writer.Finish());
        }
        // From sources, with a spool that moves to a file beyond 4 KiB.
        FileSpool spool(work / L"set.zof", 4096);
        options.spool = &spool;
        options.threads = c.threads;
        MemoryVolumeSink streamed;
        Writer writer(streamed);
        ASSERT_TRUE(writer.Begin(options)) << c.name;
        for (const Item& item : items) {
            WriterEntry entry;
            entry.name = item.name;
            ChoppySource source(item.data);
            ASSERT_TRUE(writer.AddFile(entry, source, item.data.size())) << c.name;
            EXPECT_EQ(SpoolFilesIn(work), 0u) << c.name;
        }
        ASSERT_TRUE(writer.Finish());
        // A plain stored entry is copied from its source; everything else goes through the spool.
        EXPECT_EQ(spool.FilesMade() > 0, c.level != 0 || c.encrypted) << c.name;
        EXPECT_GT(streamed.volumes.size(), c.volumeSize ? 1u : 0u) << c.name;
        // Encryption draws fresh IVs, so only the plain archives can be compared byte for byte.
        if (!c.encrypted) EXPECT_EQ(streamed.volumes, reference.volumes) << c.name;
        else EXPECT_EQ(streamed.volumes.size(), reference.volumes.size()) << c.name;

        wchar_t name[PATH_CAPACITY];
        std::wstring first = work / (c.volumeSize ? L"set.part1.zof" : L"set.zof");
        CopyBounded(name, first.c_str(), PATH_CAPACITY);
        for (const std::vector<uint8_t>& volume : streamed.volumes) {
            ASSERT_TRUE(WriteFileBytes(name, volume));
            NextVolumeName(name, PATH_CAPACITY, false);
        }
        EXPECT_TRUE(ExtractInto(first, out, c.encrypted ? PASSWORD : nullptr)) << c.name;
        for (const Item& item : items) {
            std::vector<uint8_t> back;
            EXPECT_TRUE(ReadFileBytes(out / item.name, &back)) << c.name;
            EXPECT_EQ(back, item.data) << c.name;
        }
    }
}

TEST(StreamedEntries, SameArchiveAsFromMemoryAndEveryKindComesBack)
{
    ExpectSameArchiveAsFromMemory<ArchiveWriter>();
}

TEST(StreamedEntries, OlderFormatSameArchiveAsFromMemoryAndEveryKindComesBack)
{
    ExpectSameArchiveAsFromMemory<ArchiveWriter15>();
}

// A file that is shorter when it is read again than when it was compressed cannot be
// written as it was checked: the entry is refused, whatever the level.
TEST(StreamedEntries, SourceChangingBetweenReadingsIsRefused)
{
    const std::vector<uint8_t> data = RandomBytes(50000, 9);
    for (unsigned level : {0u, 3u}) {
        EngineTestScope scope;
        MemoryArchiveSink sink;
        ArchiveWriter writer(sink);
        ArchiveWriterOptions options;
        options.level = level;
        ASSERT_TRUE(writer.Begin(options));
        WriterEntry entry;
        entry.name = L"moving.bin";
        ChoppySource source(data, 1);
        EXPECT_FALSE(writer.AddFile(entry, source, data.size())) << level;
    }
    // The older writer reads a file first for its checksum, then to compress it: a file cut
    // after either reading is refused.
    const std::pair<int, unsigned> cuts[] = {{1, 0u}, {1, 3u}, {2, 3u}};
    for (auto [shrinkAfter, level] : cuts) {
        {
            EngineTestScope scope;
            MemoryArchiveSink sink;
            ArchiveWriter15 writer(sink);
            ArchiveWriterOptions options;
            options.level = level;
            ASSERT_TRUE(writer.Begin(options));
            WriterEntry entry;
            entry.name = L"moving.bin";
            ChoppySource source(data, shrinkAfter);
            EXPECT_FALSE(writer.AddFile(entry, source, data.size())) << level << " " << shrinkAfter;
        }
    }
}

// A check that fails sends the entry through a fresh packing, checked again, whether the check
// ran after the packing or beside it: the entry then comes back as the source really is.
TEST(StreamedEntries, FailedCheckPacksTheEntryAfresh)
{
    const std::vector<uint8_t> data = Items()[0].data;
    for (unsigned level : {3u, 5u}) {
        for (unsigned threads : {1u, 2u}) {
            EngineTestScope scope;
            TempFolder work, out;
            MemoryArchiveSink sink;
            ArchiveWriter writer(sink);
            ArchiveWriterOptions options;
            options.level = level;
            options.threads = threads;
            options.dictionarySize = 1u << 20;
            ASSERT_TRUE(writer.Begin(options));
            WriterEntry entry;
            entry.name = L"flaky.txt";
            FlakySource source(data, 150001);
            ASSERT_TRUE(writer.AddFile(entry, source, data.size())) << level << " " << threads;
            ASSERT_TRUE(writer.Finish());
            EXPECT_EQ(writer.Fallbacks(), 1u) << level << " " << threads;
            EXPECT_GE(source.flakyReads, 3) << level << " " << threads;
            const std::wstring name = work / L"flaky.zof";
            ASSERT_TRUE(WriteFileBytes(name, sink.bytes));
            ASSERT_TRUE(ExtractInto(name, out)) << level << " " << threads;
            std::vector<uint8_t> back;
            EXPECT_TRUE(ReadFileBytes(out / L"flaky.txt", &back));
            EXPECT_EQ(back, data) << level << " " << threads;
        }
    }
}
