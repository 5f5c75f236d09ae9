// Archives of the older 1.5 container made by its writer and read back by the engine: names in
// the compact Unicode form, times to 100 ns, method-4 encryption of data and of headers, the
// comment, and damage that must end in exit code 3 with nothing left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/ArchiveReader.h"
#include "encode/ArchiveWriter15.h"
#include "extract/ExtractOptions.h"
#include "extract/Extractor.h"
#include "extract/PasswordNegotiation.h"
#include "platform/Directory.h"
#include "platform/ErrorState.h"
#include "tests/support/EngineFixtures.h"

namespace {

const wchar_t PASSWORD[] = L"Geheim ключ 7";  // non-ASCII: the key is made from UTF-16
const wchar_t WRONG[] = L"Geheim ключ 8";
const wchar_t ENCRYPTED_CRC_TEXT[] = L"加密的文件";
const wchar_t PLAIN_CRC_TEXT[] = L"校验和错误";

struct Item {
    std::wstring name;
    std::vector<uint8_t> data;
    bool folder = false;
};

// Modification time of an item: whole seconds from its size plus an odd second and a fraction
// in 100-ns steps, so the extended times are needed to restore it.
TimeValue TimeOf(const Item& item)
{
    TimeValue t;
    t.FromUnixSeconds(static_cast<int64_t>(1500000001 + 2 * item.data.size()));
    t.AddNanoseconds(static_cast<int64_t>(1234567 * 100 + item.name.size() * 100));
    return t;
}

std::vector<uint8_t> Text(size_t size)
{
    std::string text;
    for (unsigned i = 0; text.size() < size; i++)
        text += "line " + std::to_string(i * 7919 % 1000) + " of a text that the model predicts well\n";
    text.resize(size);
    return BytesOf(text);
}

std::vector<Item> Tree()
{
    return {
        {L"top.txt", BytesOf("top level\n")},
        {L"empty.bin", {}},
        {L"nested", {}, true},
        {L"nested/deeper", {}, true},
        {L"nested/deeper/data.bin", RandomBytes(300000, 7)},
        {L"nested/block.bin", RandomBytes(16, 3)},
        {L"nested/block_plus_one.bin", RandomBytes(17, 4)},
        {L"名字/文件 ü.txt", BytesOf("unicode names")},
        {L"one", {'1'}},
        {L"text.txt", Text(120000)},
        {L"nested/again.txt", Text(20000)},
    };
}

std::vector<uint8_t> Build(const ArchiveWriterOptions& options, const std::vector<Item>& items,
                           const std::wstring& comment = L"", uint64_t* fallbacks = nullptr)
{
    MemoryArchiveSink sink;
    ArchiveWriter15 writer(sink);
    EXPECT_TRUE(writer.Begin(options));
    if (!comment.empty()) {
        EXPECT_TRUE(writer.AddComment(comment));
    }
    for (const Item& item : items) {
        WriterEntry entry;
        entry.name = item.name;
        entry.mtime = TimeOf(item);
        if (item.folder)
            EXPECT_TRUE(writer.AddDirectory(entry));
        else
            EXPECT_TRUE(writer.AddFile(entry, item.data.data(), item.data.size()));
    }
    EXPECT_TRUE(writer.Finish());
    if (fallbacks != nullptr) *fallbacks = writer.Fallbacks();
    return sink.bytes;
}

ArchiveWriterOptions Encrypted(bool headers)
{
    ArchiveWriterOptions options;
    options.level = 0;
    options.password.Set(PASSWORD);
    options.encryptHeaders = headers;
    return options;
}

ExtractOptions WithPassword(const wchar_t* password)
{
    ExtractOptions options;
    ProtectedPassword given;
    given.Set(password);
    options.SetPassword(given);
    return options;
}

ZOF_EXIT RunExtractor(const std::wstring& archive, const std::wstring& destination,
             ExtractOptions options = ExtractOptions(), wchar_t command = L'X')
{
    options.archive_names = {archive};
    options.destination = destination;
    options.command = command;
    try {
        Extractor extractor(options);
        extractor.Run();
    } catch (ZOF_EXIT) {
    }
    return CurrentExitCode();
}

std::wstring WriteArchive(const TempFolder& folder, const std::vector<uint8_t>& bytes)
{
    std::wstring path = folder / L"old.zof";
    EXPECT_TRUE(WriteFileBytes(path, bytes));
    return path;
}

void CollectNames(const std::wstring& folder, const std::wstring& prefix,
                  std::vector<std::wstring>& names)
{
    DirectoryScan scan;
    scan.SetMask((folder + L"*").c_str());
    FoundEntry entry;
    while (scan.Next(&entry)) {
        std::wstring part = entry.name + folder.size();
        names.push_back(prefix + part);
        if (entry.isDirectory) CollectNames(folder + part + L"/", prefix + part + L"/", names);
    }
}

std::vector<std::wstring> AllNames(const TempFolder& folder)
{
    std::vector<std::wstring> names;
    CollectNames(folder.Path(), L"", names);
    std::sort(names.begin(), names.end());
    return names;
}

void ExpectItems(const TempFolder& out, const std::vector<Item>& items, const char* label)
{
    for (const Item& item : items) {
        FoundEntry found;
        ASSERT_TRUE(FindOne((out / item.name).c_str(), &found)) << label;
        EXPECT_EQ(found.isDirectory, item.folder) << label;
        if (item.folder) continue;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(ReadFileBytes(out / item.name, &bytes)) << label;
        EXPECT_EQ(bytes, item.data) << label;
        EXPECT_EQ(found.modified.nanoseconds, TimeOf(item).nanoseconds) << label;
    }
}

bool Contains(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

}  // namespace

TEST(Format15RoundTrip, StoredTreeExtractsAndTests)
{
    const std::vector<Item> items = Tree();
    EngineTestScope scope;
    TempFolder work, out, tested;
    std::wstring archive = WriteArchive(work, Build(ArchiveWriterOptions(), items));
    EXPECT_EQ(RunExtractor(archive, out.Path()), ZOF_EXIT_OK);
    ExpectItems(out, items, "extract");
    EXPECT_TRUE(scope.ui.lines.empty());
    EXPECT_EQ(RunExtractor(archive, tested.Path(), ExtractOptions(), L'T'), ZOF_EXIT_OK);
    EXPECT_TRUE(AllNames(tested).empty());
}

// Compressed entries (2.9 LZ at the lower levels, PPMd for text at 4 and 5), plain and solid,
// with the entries' method and solid flags as the reader sees them.
TEST(Format15RoundTrip, CompressedTreesAtEveryLevel)
{
    const std::vector<Item> items = Tree();
    struct Case {
        unsigned level;
        bool solid;
        uint32_t dictionary;
    };
    const Case cases[] = {{1, false, 1u << 20}, {3, false, 4u << 20}, {3, true, 64u << 10},
                          {5, true, 4u << 20}, {5, false, 256u << 10}};
    for (const Case& c : cases) {
        EngineTestScope scope;
        TempFolder work, out, tested;
        ArchiveWriterOptions options;
        options.level = c.level;
        options.solid = c.solid;
        options.dictionarySize = c.dictionary;
        uint64_t fallbacks = 0;
        std::vector<uint8_t> bytes = Build(options, items, L"Title=compressed", &fallbacks);
        EXPECT_EQ(fallbacks, 0u) << c.level << c.solid;
        std::wstring archive = WriteArchive(work, bytes);
        EXPECT_EQ(RunExtractor(archive, out.Path()), ZOF_EXIT_OK) << c.level << c.solid;
        ExpectItems(out, items, "compressed");
        EXPECT_EQ(RunExtractor(archive, tested.Path(), ExtractOptions(), L'T'), ZOF_EXIT_OK);

        ArchiveReader reader;
        ASSERT_TRUE(reader.OpenArchive(archive.c_str()));
        EXPECT_EQ(reader.is_solid, c.solid);
        // The comment stays out of the solid stream: stored, and read on its own.
        std::vector<wchar_t> comment;
        EXPECT_TRUE(reader.ReadComment(comment));
        EXPECT_EQ(reader.service->method, 0);
        EXPECT_EQ(std::wstring(comment.begin(), comment.end()), L"Title=compressed");
        bool first = true;
        while (reader.SearchHeader(HEADER_FILE) != 0) {
            const EntryRecord& e = *reader.file;
            if (std::wstring(e.name).find(L"text.txt") != std::wstring::npos) {
                EXPECT_EQ(e.method, c.level) << c.level;
                EXPECT_EQ(e.unpack_version, 29u);
                EXPECT_EQ(e.dictionary_size, std::max(c.dictionary, 0x10000u));
                EXPECT_LT(e.packed_size * 4, e.unpacked_size);
            }
            // The first compressed entry starts the solid stream; the later ones continue it.
            if (e.method != 0) {
                EXPECT_EQ(e.solid, c.solid && !first) << c.level;
                first = false;
            }
            reader.SeekToNextHeader();
        }
    }
}

// Method 4: the right password restores everything; a wrong one given in advance cannot be
// told before decrypting (this format has no check value), so every file fails its checksum
// (message 122, exit code 3) and none is left behind.
TEST(Format15RoundTrip, EncryptedData)
{
    const std::vector<Item> items = Tree();
    std::vector<uint8_t> bytes = Build(Encrypted(false), items);
    EXPECT_FALSE(Contains(bytes, BytesOf("top level")));
    EXPECT_TRUE(Contains(bytes, BytesOf("top.txt")));  // names stay readable
    {
        EngineTestScope scope;
        TempFolder work, out;
        EXPECT_EQ(RunExtractor(WriteArchive(work, bytes), out.Path(), WithPassword(PASSWORD)), ZOF_EXIT_OK);
        ExpectItems(out, items, "right password");
    }
    {
        EngineTestScope scope;
        TempFolder work, out;
        EXPECT_EQ(RunExtractor(WriteArchive(work, bytes), out.Path(), WithPassword(WRONG)),
                  ZOF_EXIT_CHECKSUM);
        EXPECT_TRUE(scope.ui.Logged(ENCRYPTED_CRC_TEXT));
        // Only the folders (which hold no data) are made; the empty file has nothing to fail.
        std::vector<std::wstring> expected = {L"empty.bin", L"nested", L"nested/deeper", L"名字"};
        EXPECT_EQ(AllNames(out), expected);
    }
}

// Encrypted headers: names, sizes and the comment are hidden; the password opens them, typed
// or given; a wrong one stops the archive at its first header and creates nothing.
TEST(Format15RoundTrip, EncryptedHeaders)
{
    const std::vector<Item> items = Tree();
    const std::wstring comment = L"Title=安装\nSilent=1";
    ArchiveWriterOptions options = Encrypted(true);
    options.level = 3;
    options.solid = true;
    std::vector<uint8_t> bytes = Build(options, items, comment);
    EXPECT_FALSE(Contains(bytes, BytesOf("top.txt")));
    {
        EngineTestScope scope;
        TempFolder work, out;
        EXPECT_EQ(RunExtractor(WriteArchive(work, bytes), out.Path(), WithPassword(PASSWORD)), ZOF_EXIT_OK);
        ExpectItems(out, items, "given password");
    }
    {
        EngineTestScope scope;
        scope.ui.passwords = {PASSWORD};
        TempFolder work, out;
        std::wstring archive = WriteArchive(work, bytes);
        EXPECT_EQ(RunExtractor(archive, out.Path()), ZOF_EXIT_OK);
        EXPECT_EQ(scope.ui.passwordRequests, 1);
        ExpectItems(out, items, "typed password");
        ExtractOptions options = WithPassword(PASSWORD);
        PasswordNegotiation passwords(options);
        ArchiveReader reader;
        reader.passwords = &passwords;
        ASSERT_TRUE(reader.OpenArchive(archive.c_str()));
        std::vector<wchar_t> text;
        ASSERT_TRUE(reader.ReadComment(text));
        EXPECT_EQ(std::wstring(text.begin(), text.end()), comment);
    }
    {
        EngineTestScope scope;
        TempFolder work, out;
        EXPECT_EQ(RunExtractor(WriteArchive(work, bytes), out.Path(), WithPassword(WRONG)),
                  ZOF_EXIT_CHECKSUM);
        EXPECT_TRUE(AllNames(out).empty());
    }
}

TEST(Format15RoundTrip, CommentIsReadWithoutPassword)
{
    const std::wstring comment = L";脚本\nTitle=Setup\nText\n{\n<b>x</b>\n}\n";
    for (bool encrypted : {false, true}) {
        EngineTestScope scope;
        TempFolder work;
        ArchiveWriterOptions options = encrypted ? Encrypted(false) : ArchiveWriterOptions();
        std::wstring archive = WriteArchive(work, Build(options, {{L"a.txt", BytesOf("abc")}}, comment));
        ArchiveReader reader;
        ASSERT_TRUE(reader.OpenArchive(archive.c_str()));
        EXPECT_EQ(reader.format, FORMAT_15);
        std::vector<wchar_t> text;
        ASSERT_TRUE(reader.ReadComment(text)) << encrypted;
        EXPECT_EQ(std::wstring(text.begin(), text.end()), comment);
        EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_OK);
    }
}

// Damage: a changed data byte fails the checksum in a test and leaves no file on extraction; a
// changed header byte is reported and fails the run with exit code 3 as well.
TEST(Format15RoundTrip, DamageEndsInExitCode3)
{
    const std::vector<Item> items = {{L"a.txt", BytesOf("first file")},
                                     {L"b.txt", BytesOf("second file, damaged")}};
    std::vector<uint8_t> good = Build(ArchiveWriterOptions(), items);
    std::vector<uint8_t> dataDamage = good;
    auto at = std::search(dataDamage.begin(), dataDamage.end(), items[1].data.begin(),
                          items[1].data.end());
    ASSERT_NE(at, dataDamage.end());
    *(at + 3) ^= 0x20;
    std::vector<uint8_t> headerDamage = good;
    auto name = std::search(headerDamage.begin(), headerDamage.end(), items[1].name.begin(),
                            items[1].name.end());
    ASSERT_NE(name, headerDamage.end());
    *name = 'c';
    for (const auto* bytes : {&dataDamage, &headerDamage}) {
        const char* label = bytes == &dataDamage ? "data" : "header";
        for (wchar_t command : {L'T', L'X'}) {
            EngineTestScope scope;
            TempFolder work, out;
            EXPECT_EQ(RunExtractor(WriteArchive(work, *bytes), out.Path(), ExtractOptions(), command),
                      ZOF_EXIT_CHECKSUM)
                << label;
            EXPECT_TRUE(scope.ui.Logged(PLAIN_CRC_TEXT) || scope.ui.Logged(L"头被破坏")) << label;
            std::vector<std::wstring> expected;
            // A damaged header is still used: its data is sound, so the file is restored under
            // the changed name; damaged data leaves nothing.
            if (command == L'X') expected.push_back(L"a.txt");
            if (command == L'X' && bytes == &headerDamage) expected.push_back(L"c.txt");
            EXPECT_EQ(AllNames(out), expected) << label;
        }
    }
}
