// Archives that attack the reader's resources or its file rather than its parsing: a solid run
// stepping the dictionary up to the largest window, encrypted entries that each need a key at
// the largest derivation count, a size field that points far past the end of the file. Each
// must finish within bounded work and say what it refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/ArchiveCipher.h"
#include "extract/ExtractOptions.h"
#include "extract/Extractor.h"
#include "platform/ErrorState.h"
#include "tests/support/EngineFixtures.h"
#include "tests/support/HostileArchives.h"

namespace {

ZOF_EXIT RunArchive(const std::wstring& archive, ExtractOptions options, const std::wstring& out = L"")
{
    options.archive_names = {archive};
    options.destination = out;
    try {
        Extractor extractor(options);
        extractor.Run();
    } catch (ZOF_EXIT) {
    }
    return CurrentExitCode();
}

int CountKind(const ScriptedInterface& ui, MessageKind kind)
{
    int n = 0;
    for (uint32_t k : ui.untextedKinds) n += k == uint32_t(kind);
    return n;
}

}  // namespace

TEST(HostileInput, SteppedDictionaryArchiveTestsClean)
{
    EngineTestScope scope;
    TempFolder folder;
    uint32_t top = LargestTestDictionaryExponent();
    std::wstring path = folder / L"stepped.zof";
    ASSERT_TRUE(WriteFileBytes(path, BuildSteppedArchive(top)));
    ExtractOptions options;
    options.command = L'T';
    EXPECT_EQ(RunArchive(path, options), ZOF_EXIT_OK);
    EXPECT_TRUE(scope.ui.lines.empty());
    EXPECT_EQ(scope.ui.entryNames.size(), top);
}

TEST(HostileInput, KeyDerivationWorkIsBoundedPerPassword)
{
    EngineTestScope scope;
    TempFolder folder;
    std::wstring path = folder / L"bomb.zof";
    // The bomb at a small count with an allowance scaled to it: the same bound, cheap keys.
    // (The tool's test meets the bomb at the largest count with the real allowance.)
    const uint32_t entries = 12, kdf = 8;
    ASSERT_TRUE(WriteFileBytes(path, BuildKeyDerivationBomb(entries, L"right", kdf)));
    ExtractOptions options;
    options.command = L'T';
    options.kdf_work_budget = KDF_WORK_BUDGET >> (MAX_KDF_LOG2 - kdf);
    ProtectedPassword given;
    given.Set(L"wrong");
    options.SetPassword(given);
    EXPECT_EQ(RunArchive(path, options), ZOF_EXIT_PASSWORD);
    // Keys are made while the allowance lasts (each of them refuses the password); every
    // later entry is passed over by name without a derivation.
    const uint32_t derived = uint32_t(options.kdf_work_budget >> kdf);
    EXPECT_EQ(CountKind(scope.ui, MK_KEY_WORK_LIMIT), int(entries - derived));
    ASSERT_FALSE(scope.ui.untextedNames.empty());
    EXPECT_EQ(scope.ui.untextedNames.back(), L"bomb11.bin");
}

TEST(HostileInput, EntriesWithSaltsOfTheirOwnStillOpen)
{
    // Salts per entry at a usual count stay far inside the allowance.
    EngineTestScope scope;
    TempFolder folder;
    ArchiveWriterOptions writer;
    writer.level = 3;
    writer.password.Set(L"right");
    writer.kdfLog2 = 4;
    writer.entrySalt = ArchiveWriterOptions::SALT_PER_ENTRY;
    ArchiveBuilder builder(writer);
    for (int i = 0; i < 20; i++) builder.File(L"f" + std::to_wstring(i), RandomBytes(100, i));
    std::wstring path = folder / L"salts.zof";
    ASSERT_TRUE(WriteFileBytes(path, builder.Finish()));
    ExtractOptions options;
    options.command = L'T';
    ProtectedPassword given;
    given.Set(L"right");
    options.SetPassword(given);
    EXPECT_EQ(RunArchive(path, options), ZOF_EXIT_OK);
    EXPECT_TRUE(scope.ui.untextedKinds.empty());
}

TEST(HostileInput, DataSizePastTheEndEndsWithASeekMessage)
{
    EngineTestScope scope;
    TempFolder folder;
    // A stored file whose header claims 2^62 bytes of data; the next header would lie there.
    std::vector<uint8_t> body;
    AppendVint(body, 0x04);  // a CRC32 follows
    AppendVint(body, 5);     // unpacked size
    AppendVint(body, 0x20);  // attributes
    AppendU32(body, 0);
    AppendVint(body, 0);     // stored
    AppendVint(body, 0);     // Windows
    AppendVint(body, 1);
    body.push_back('a');
    std::vector<uint8_t> bytes = ArchiveStart();
    std::vector<uint8_t> header = BuildHeader(2, 0, body, {}, true, uint64_t(1) << 62);
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.insert(bytes.end(), {'h', 'e', 'l', 'l', 'o'});
    std::wstring path = folder / L"far.zof";
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    ExtractOptions options;
    options.command = L'T';
    EXPECT_EQ(RunArchive(path, options), ZOF_EXIT_FATAL);
    ASSERT_EQ(CountKind(scope.ui, MK_SEEK_ERROR), 1);
    EXPECT_EQ(scope.ui.untextedNames.back(), path);
}
