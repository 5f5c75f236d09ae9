// Encrypted archives made by the writer and read by the engine: data only or headers too, every
// way the password arrives (in advance, typed, typed wrongly, refused), and damage that the
// keyed checksums and the check value must catch. Small iteration counts keep key derivation
// quick; the writer's default count is used once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/ArchiveReader.h"
#include "extract/PasswordNegotiation.h"
#include "extract/ExtractOptions.h"
#include "extract/Extractor.h"
#include "platform/Directory.h"
#include "platform/ErrorState.h"
#include "tests/support/EngineFixtures.h"

namespace {

const wchar_t PASSWORD[] = L"Geheim ключ 7";  // non-ASCII: the key is made from UTF-8
const wchar_t WRONG[] = L"Geheim ключ 8";
constexpr uint32_t TEST_KDF = 2;

const wchar_t WRONG_PRESET_TEXT[] = L"的密码不正确";       // message 202
const wchar_t WRONG_TYPED_TEXT[] = L"指定的密码不正确。";  // box 201
const wchar_t ENCRYPTED_CRC_TEXT[] = L"加密的文件";        // message 122
const wchar_t PLAIN_CRC_TEXT[] = L"校验和错误";            // message 123 (and part of 122)

struct Item {
    std::wstring name;
    std::vector<uint8_t> data;
    bool folder = false;
};

std::vector<uint8_t> Repeated(size_t size)
{
    std::string text;
    while (text.size() < size) text += "line of plain text that repeats, ";
    text.resize(size);
    return BytesOf(text);
}

// Sizes around the cipher block: the padding must never reach the output.
std::vector<Item> Items()
{
    return {
        {L"docs", {}, true},
        {L"docs/empty.txt", {}},
        {L"docs/one.bin", {'1'}},
        {L"block.bin", RandomBytes(16, 3)},
        {L"block_plus_one.bin", RandomBytes(17, 4)},
        {L"random.bin", RandomBytes(70000, 5)},
        {L"text.txt", Repeated(50000)},
    };
}

ArchiveWriterOptions Encrypted(unsigned level, bool solid, bool headers, bool blake)
{
    ArchiveWriterOptions options;
    options.level = level;
    options.solid = solid;
    options.encryptHeaders = headers;
    options.blake2sp = blake;
    options.password.Set(PASSWORD);
    options.kdfLog2 = TEST_KDF;
    return options;
}

std::vector<uint8_t> Build(const ArchiveWriterOptions& options, const std::vector<Item>& items,
                           const std::wstring& comment = L"")
{
    ArchiveBuilder builder(options);
    if (!comment.empty()) builder.Comment(comment);
    for (const Item& item : items) {
        if (item.folder)
            builder.Folder(item.name);
        else
            builder.File(item.name, item.data);
    }
    return builder.Finish();
}

std::wstring WriteArchive(const TempFolder& folder, const std::vector<uint8_t>& bytes)
{
    std::wstring path = folder / L"secret.zof";
    EXPECT_TRUE(WriteFileBytes(path, bytes));
    return path;
}

ExtractOptions WithPassword(const wchar_t* password)
{
    ExtractOptions options;
    ProtectedPassword given;
    given.Set(password);
    options.SetPassword(given);
    return options;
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

// Everything found below a folder (relative names, recursively), so "nothing created" is
// checked for the whole tree.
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
    }
}

bool Contains(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

struct FlowCase {
    const char* name;
    bool headers;
    bool solid;
};
const FlowCase FLOW_CASES[] = {
    {"data encrypted", false, false},
    {"data encrypted, solid", false, true},
    {"headers encrypted", true, false},
};

}  // namespace

TEST(EncryptedRoundTrip, RightPasswordRestoresEveryEntry)
{
    struct Case {
        const char* name;
        unsigned level;
        bool solid, headers, blake;
    } const cases[] = {
        {"stored, data only, CRC32", 0, false, false, false},
        {"compressed, data only, BLAKE2sp", 3, false, false, true},
        {"solid, data only", 3, true, false, false},
        {"headers too, BLAKE2sp", 3, false, true, true},
        {"headers too, solid, level 5", 5, true, true, false},
    };
    const std::vector<Item> items = Items();
    for (const Case& c : cases) {
        EngineTestScope scope;
        TempFolder work, out;
        std::vector<uint8_t> bytes =
            Build(Encrypted(c.level, c.solid, c.headers, c.blake), items, L"Title=secret");
        ASSERT_FALSE(bytes.empty()) << c.name;
        // Neither data nor (with encrypted headers) names may appear in the clear.
        EXPECT_FALSE(Contains(bytes, RandomBytes(70000, 5))) << c.name;
        EXPECT_FALSE(Contains(bytes, BytesOf("line of plain text"))) << c.name;
        EXPECT_EQ(Contains(bytes, BytesOf("block_plus_one.bin")), !c.headers) << c.name;
        EXPECT_EQ(Contains(bytes, BytesOf("Title=secret")), !c.headers) << c.name;

        std::wstring archive = WriteArchive(work, bytes);
        EXPECT_EQ(Extract(archive, out.Path(), WithPassword(PASSWORD)), ZOF_EXIT_OK) << c.name;
        EXPECT_TRUE(scope.ui.lines.empty()) << c.name;
        EXPECT_EQ(scope.ui.passwordRequests, 0) << c.name;
        ExpectItems(out, items, c.name);
    }
}

// Plain headers list without a password; encrypted headers ask once and then show names and
// the encrypted comment.
TEST(EncryptedRoundTrip, ListingNeedsThePasswordOnlyWithEncryptedHeaders)
{
    for (bool headers : {false, true}) {
        EngineTestScope scope;
        scope.ui.passwords = {PASSWORD};
        TempFolder work;
        std::wstring archive =
            WriteArchive(work, Build(Encrypted(3, false, headers, false), Items(), L"Title=T"));
        ExtractOptions options;
        PasswordNegotiation passwords(options);
        ArchiveReader reader;
        reader.passwords = &passwords;
        ASSERT_TRUE(reader.OpenArchive(archive.c_str())) << headers;
        std::vector<std::wstring> names;
        std::vector<bool> encrypted;
        while (reader.ReadNextHeader() != 0 && reader.current_type != HEADER_END) {
            if (reader.current_type == HEADER_FILE) {
                names.push_back(reader.file->name);
                encrypted.push_back(reader.file->encrypted);
            }
            reader.SeekToNextHeader();
        }
        std::vector<wchar_t> comment;
        EXPECT_TRUE(reader.ReadComment(comment)) << headers;
        EXPECT_EQ(std::wstring(comment.begin(), comment.end()), L"Title=T") << headers;
        EXPECT_EQ(scope.ui.passwordRequests, headers ? 1 : 0);
        EXPECT_EQ(names, (std::vector<std::wstring>{L"docs", L"docs\\empty.txt", L"docs\\one.bin",
                                                    L"block.bin", L"block_plus_one.bin",
                                                    L"random.bin", L"text.txt"}));
        // Folders carry no data and so no encryption record.
        EXPECT_EQ(encrypted, (std::vector<bool>{false, true, true, true, true, true, true}));
        EXPECT_TRUE(scope.ui.lines.empty()) << headers;
    }
}

TEST(EncryptedRoundTrip, WrongPresetPasswordCreatesNothing)
{
    for (const FlowCase& c : FLOW_CASES) {
        EngineTestScope scope;
        TempFolder work, out;
        std::wstring archive = WriteArchive(work, Build(Encrypted(3, c.solid, c.headers, false),
                                                        Items()));
        EXPECT_EQ(Extract(archive, out.Path(), WithPassword(WRONG)), ZOF_EXIT_PASSWORD) << c.name;
        EXPECT_TRUE(scope.ui.Logged(WRONG_PRESET_TEXT)) << c.name;
        EXPECT_TRUE(scope.ui.boxes.empty()) << c.name;
        EXPECT_EQ(scope.ui.passwordRequests, 0) << c.name;
        // With plain headers the folder is made (it holds no secret); no file is.
        std::vector<std::wstring> expected;
        if (!c.headers) expected.push_back(L"docs");
        EXPECT_EQ(AllNames(out), expected) << c.name;
    }
}

TEST(EncryptedRoundTrip, TypedWrongPasswordShowsBoxAndAsksAgain)
{
    const std::vector<Item> items = Items();
    for (const FlowCase& c : FLOW_CASES) {
        EngineTestScope scope;
        scope.ui.passwords = {WRONG, PASSWORD};
        TempFolder work, out;
        std::wstring archive = WriteArchive(work, Build(Encrypted(3, c.solid, c.headers, false),
                                                        items));
        EXPECT_EQ(Extract(archive, out.Path()), ZOF_EXIT_OK) << c.name;
        ASSERT_EQ(scope.ui.boxes.size(), 1u) << c.name;
        EXPECT_EQ(scope.ui.boxes[0].text, WRONG_TYPED_TEXT) << c.name;
        EXPECT_EQ(scope.ui.boxes[0].caption, L"错误") << c.name;
        EXPECT_EQ(scope.ui.forgottenPasswords, 1) << c.name;
        // Once right, the password serves every later entry without asking.
        EXPECT_EQ(scope.ui.passwordRequests, 2) << c.name;
        ExpectItems(out, items, c.name);
    }
}

TEST(EncryptedRoundTrip, CancelledPromptEndsRunWith255)
{
    for (const FlowCase& c : FLOW_CASES) {
        EngineTestScope scope;  // no scripted password: the request is cancelled
        TempFolder work, out;
        std::wstring archive = WriteArchive(work, Build(Encrypted(0, false, c.headers, false),
                                                        {{L"a.txt", BytesOf("secret")}}));
        EXPECT_EQ(Extract(archive, out.Path()), ZOF_EXIT_CANCEL) << c.name;
        EXPECT_EQ(scope.ui.passwordRequests, 1) << c.name;
        EXPECT_TRUE(AllNames(out).empty()) << c.name;
        // The archive prompt counts the cancel as one error, as the module's log shows it.
        EXPECT_EQ(scope.ui.countedErrors, c.headers ? 1 : 0) << c.name;
    }
}

// Changed ciphertext: with a check value the password is known right, so the keyed checksum
// reports plain damage (123); without one the message names the password as a possible cause
// (122). A changed encrypted header cannot be trusted at all and ends the archive.
TEST(EncryptedRoundTrip, DamageFailsKeyedChecksums)
{
    struct Case {
        const char* name;
        bool passwordCheck, headers;
        const wchar_t* password;
        bool flip;
        const wchar_t* text;         // expected in the log
        const wchar_t* absentText;   // must not be in the log, or null
    } const cases[] = {
        {"data changed, check value", true, false, PASSWORD, true, PLAIN_CRC_TEXT, ENCRYPTED_CRC_TEXT},
        {"data changed, no check value", false, false, PASSWORD, true, ENCRYPTED_CRC_TEXT, nullptr},
        {"wrong password, no check value", false, false, WRONG, false, ENCRYPTED_CRC_TEXT, nullptr},
        {"encrypted header changed", true, true, PASSWORD, true, ENCRYPTED_CRC_TEXT, nullptr},
    };
    for (const Case& c : cases) {
        EngineTestScope scope;
        TempFolder work, out;
        ArchiveWriterOptions options = Encrypted(0, false, c.headers, false);
        options.passwordCheck = c.passwordCheck;
        std::vector<uint8_t> bytes = Build(options, {{L"x.bin", RandomBytes(64, 9)}});
        if (c.flip) {
            // Plain headers: the 64 data bytes (whole blocks, no padding) end just before the
            // 8-byte end header. Encrypted headers: signature 8, encryption header 38, main
            // header IV + one block 32, the file header's IV 16; its second block starts at
            // 110 and holds fields behind the size, so the header's CRC must fail.
            size_t at = c.headers ? 8 + 38 + 32 + 16 + 16 + 3 : bytes.size() - 8 - 30;
            bytes[at] ^= 0x40;
        }
        std::wstring archive = WriteArchive(work, bytes);
        EXPECT_EQ(Extract(archive, out.Path(), WithPassword(c.password)), ZOF_EXIT_CHECKSUM)
            << c.name;
        EXPECT_TRUE(scope.ui.Logged(c.text)) << c.name;
        if (c.absentText != nullptr) {
            EXPECT_FALSE(scope.ui.Logged(c.absentText)) << c.name;
        }
        EXPECT_TRUE(AllNames(out).empty()) << c.name;
    }
}

// Iteration exponents: the smallest ones work, the writer's default works (once: it is the slow
// one), one above the limit is refused by the writer, and an entry whose record asks for more
// than the reader derives is reported and passed over while its neighbours are extracted.
TEST(EncryptedRoundTrip, KdfExponentEdges)
{
    for (int kdf : {0, 1, -1}) {
        EngineTestScope scope;
        TempFolder work, out;
        ArchiveWriterOptions options = Encrypted(3, false, true, false);
        options.kdfLog2 = kdf >= 0 ? static_cast<uint32_t>(kdf) : DEFAULT_KDF_LOG2;
        std::vector<Item> items = {{L"a.txt", Repeated(3000)}};
        std::wstring archive = WriteArchive(work, Build(options, items));
        EXPECT_EQ(Extract(archive, out.Path(), WithPassword(PASSWORD)), ZOF_EXIT_OK) << kdf;
        ExpectItems(out, items, "kdf");
    }
    {
        ArchiveWriterOptions options = Encrypted(3, false, false, false);
        options.kdfLog2 = MAX_KDF_LOG2 + 1;
        MemoryArchiveSink sink;
        ArchiveWriter writer(sink);
        EXPECT_FALSE(writer.Begin(options));
    }
    {
        EngineTestScope scope;
        TempFolder work, out;
        std::vector<uint8_t> record{0, 0, 30};  // version 0, no flags, count 2^30
        for (int i = 0; i < 32; i++) record.push_back(0x11);  // salt and IV
        std::vector<uint8_t> extra;
        AppendExtraRecord(extra, 1, record);
        std::vector<uint8_t> body;
        AppendVint(body, 0);  // no CRC, no time
        AppendVint(body, 16);
        AppendVint(body, 0x20);
        AppendVint(body, 0);  // stored
        AppendVint(body, 0);
        AppendVint(body, 10);
        for (char ch : std::string("costly.bin")) body.push_back(static_cast<uint8_t>(ch));
        ArchiveBuilder builder;
        builder.File(L"before.txt", BytesOf("before"));
        builder.Raw(BuildHeader(2, 0, body, extra, true, 16));
        builder.Raw(std::vector<uint8_t>(16, 0x5A));
        builder.File(L"after.txt", BytesOf("after"));
        std::wstring archive = WriteArchive(work, builder.Finish());
        EXPECT_EQ(Extract(archive, out.Path(), WithPassword(PASSWORD)), ZOF_EXIT_WARNING);
        EXPECT_TRUE(scope.ui.Logged(L"xc30"));
        EXPECT_EQ(AllNames(out), (std::vector<std::wstring>{L"after.txt", L"before.txt"}));
    }
}
