/*
 * Tests the archive reader on archives assembled byte by byte. The cases cover the signature table
 * and the search for a signature behind a prefix, damaged or hostile 5.0 headers, file header
 * fields and extra records, encryption records, unknown header types, and where a comment may
 * stand, how it is stored and how large it may be. FileBody, BuildHeader and Concat build each
 * archive so that a case changes one field and leaves the rest valid. OpenedArchive writes the
 * bytes to a temporary folder and identifies them. Every call goes through Next, Comment or Open,
 * so the findings reach the EngineTestScope's ui log and CurrentExitCode. Each case gets its own
 * EngineTestScope, so messages and exit codes cannot leak from one case into the next.
 */
#include "archive/ArchiveReader.h"
#include "extract/StatusReport.h"

#include <gtest/gtest.h>

#include "tests/support/EngineFixtures.h"
#include "platform/ErrorState.h"
#include "crypto/Crc32.h"
#include "crypto/Sha256.h"
#include "platform/Text.h"

#include <algorithm>

namespace {

// Texts of the messages the archive reader shows.
const wchar_t* const TEXT_HEADER_BROKEN = L"找到损坏的头";
const wchar_t* const TEXT_FILE_HEADER_BROKEN = L"头被破坏";
const wchar_t* const TEXT_MAIN_HEADER_BROKEN = L"主压缩文件头已损坏";
const wchar_t* const TEXT_UNEXPECTED_END = L"不可预料的压缩文件末端";
const wchar_t* const TEXT_BAD_ARCHIVE = L"这个压缩文件格式未知或者数据已经被损坏";

// The type-specific fields of a file header, written field by field.
struct FileFields {
    uint64_t fileFlags = 0x04;  // CRC32 present
    uint64_t unpackedSize = 3;
    uint64_t attributes = 0x20;
    uint32_t crc = 0x352441C2;  // of "abc"
    uint64_t compression = 0;   // stored
    uint64_t host = 0;
    std::string name = "a.txt";
};

// Writes the fields in the order the reader parses them: flags, sizes and attributes as vints,
// then the optional 4-byte fields, then method, host and the name with a vint length and no
// terminator.
std::vector<uint8_t> FileBody(const FileFields& f)
{
    std::vector<uint8_t> body;
    AppendVint(body, f.fileFlags);
    AppendVint(body, f.unpackedSize);
    AppendVint(body, f.attributes);
    // Flag 0x02 inserts a fixed 4-byte value before the CRC; without it the default fields carry
    // no time at all.
    if (f.fileFlags & 0x02) AppendU32(body, 1600000000);
    // A case that clears flag 0x04 gets no CRC field at all, so the fields after it move up four
    // bytes.
    if (f.fileFlags & 0x04) AppendU32(body, f.crc);
    AppendVint(body, f.compression);
    AppendVint(body, f.host);
    AppendVint(body, f.name.size());
    body.insert(body.end(), f.name.begin(), f.name.end());
    return body;
}

// A type-5 header with a one-byte zero body, no extra area and no data area; cases append it to
// end the archive on a well-formed header.
std::vector<uint8_t> EndHeader()
{
    std::vector<uint8_t> body{0};
    return BuildHeader(5, 0, body, {}, false, 0);
}

// The parts are joined in the order given, with nothing between them, so each offset in the result
// is the sum of the sizes of the parts before it.
std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The reader reports nothing itself: these report its findings as the extraction layer does,
// so the tests see the messages a user would.
size_t Next(ArchiveReader& archive)
{
    size_t size = archive.ReadNextHeader();
    ReportFindings(archive);
    return size;
}

bool Comment(ArchiveReader& archive, std::vector<wchar_t>& text)
{
    bool ok = archive.ReadComment(text);
    ReportFindings(archive);
    return ok;
}

bool Open(ArchiveReader& archive, const wchar_t* name)
{
    bool ok = archive.OpenArchive(name);
    ReportFindings(archive);
    return ok;
}

// Opens `bytes` as an archive (allowing damage) in a fresh folder.
struct OpenedArchive {
    // Declared before archive, so the folder is constructed first and destroyed last; the file
    // still exists for as long as the reader holds it.
    TempFolder folder;
    ArchiveReader archive;
    bool identified = false;
    // EXPECT rather than ASSERT is used here, so a failure is recorded and construction goes on;
    // tests check identified themselves before they read headers.
    explicit OpenedArchive(const std::vector<uint8_t>& bytes, bool allowDamaged = true)
    {
        std::wstring name = folder / L"t.zof";
        EXPECT_TRUE(WriteFileBytes(name, bytes));
        EXPECT_TRUE(archive.OpenOrReport(name.c_str()));
        identified = archive.IdentifyArchive(allowDamaged);
        // Identification can itself produce findings, for example a broken main header, and these
        // must reach the log before the test inspects it.
        ReportFindings(archive);
    }
};

}  // namespace

TEST(ArchiveSignature, TestSignatureTable)
{
    // Each case keeps the first six signature bytes and varies only the seventh byte and the
    // length passed to TestSignature.
    struct Case {
        uint8_t seventh;
        size_t length;
        ArchiveFormat expected;
    };
    const Case cases[] = {
        {0x00, 7, FORMAT_15},     {0x01, 7, FORMAT_50},     {0x02, 7, FORMAT_FUTURE},
        {0x04, 7, FORMAT_FUTURE}, {0x05, 7, FORMAT_NONE},   {0x01, 6, FORMAT_NONE},
    };
    // Traced: seventh byte 0 gives FORMAT_15, 1 gives FORMAT_50, 2 and 4 give FORMAT_FUTURE, 5
    // gives FORMAT_NONE, and the valid 0x01 with only 6 bytes available gives FORMAT_NONE as well.
    for (const Case& c : cases) {
        uint8_t bytes[7] = {'Z', 'o', 'f', '!', 0x1A, 0x07, c.seventh};
        EXPECT_EQ(TestSignature(bytes, c.length), c.expected) << int(c.seventh) << " " << c.length;
    }
    // A difference in a fixed byte, including a change of letter case in the first byte, rules the
    // signature out whatever the seventh byte is.
    const uint8_t wrong[7] = {'Z', 'o', 'f', '?', 0x1A, 0x07, 0x01};
    EXPECT_EQ(TestSignature(wrong, 7), FORMAT_NONE);
    const uint8_t wrongFirst[7] = {'z', 'o', 'f', '!', 0x1A, 0x07, 0x01};
    EXPECT_EQ(TestSignature(wrongFirst, 7), FORMAT_NONE);
}

// The writers take the plain bytes from the masked copy.
TEST(ArchiveSignature, WritersGetThePlainBytes)
{
    // FORMAT_15 yields seven bytes, FORMAT_50 eight with a trailing zero, and FORMAT_NONE only the
    // six bytes both share.
    EXPECT_EQ(ArchiveSignatureBytes(FORMAT_15),
              (std::vector<uint8_t>{'Z', 'o', 'f', '!', 0x1A, 0x07, 0x00}));
    EXPECT_EQ(ArchiveSignatureBytes(FORMAT_50),
              (std::vector<uint8_t>{'Z', 'o', 'f', '!', 0x1A, 0x07, 0x01, 0x00}));
    EXPECT_EQ(ArchiveSignatureBytes(FORMAT_NONE),
              (std::vector<uint8_t>{'Z', 'o', 'f', '!', 0x1A, 0x07}));
}

// Where the archive may start inside its file: at 0 without a search, or anywhere from 7 up to
// SEARCH_LIMIT; the earliest signature wins, and a signature of an unknown version byte is no
// signature at all.
TEST(ArchiveSignature, SearchLimits)
{
    std::vector<uint8_t> archive = ArchiveBuilder().File(L"a.txt", BytesOf("abc")).Finish();
    const uint8_t notSignature[7] = {'Z', 'o', 'f', '!', 0x1A, 0x07, 0x05};
    struct Case {
        const char* name;
        size_t prefix;
        bool decoyFirst;  // a version-5 signature stands at the start of the prefix
        bool found;
    };
    const Case cases[] = {
        {"at the start", 0, false, true},
        {"behind a module image", 4096, false, true},
        {"behind an unknown version byte", 4096, true, true},
        {"last offset searched", SEARCH_LIMIT, false, true},
        {"one byte too far", SEARCH_LIMIT + 1, false, false},
    };
    for (const Case& c : cases) {
        EngineTestScope scope;
        // The filler byte 0x4D contains no signature, so the only signatures present are the real
        // one and, where asked for, the decoy.
        std::vector<uint8_t> bytes(c.prefix, 0x4D);
        // The decoy goes to offset 16, ahead of the real signature at offset 4096; the case still
        // expects SfxSize 4096, so a version-5 signature never counts as the earliest one.
        if (c.decoyFirst) std::copy(notSignature, notSignature + 7, bytes.begin() + 16);
        bytes.insert(bytes.end(), archive.begin(), archive.end());
        TempFolder folder;
        std::wstring name = folder / L"sfx.exe";
        ASSERT_TRUE(WriteFileBytes(name, bytes));
        ArchiveReader reader;
        EXPECT_EQ(Open(reader, name.c_str()), c.found) << c.name;
        if (c.found) {
            // SfxSize is the offset at which the signature starts, which here equals the length of
            // the prefix.
            EXPECT_EQ(reader.SfxSize(), c.prefix) << c.name;
            EXPECT_EQ(reader.format, FORMAT_50) << c.name;
            EXPECT_EQ(Next(reader) != 0 && reader.current_type == HEADER_FILE, true)
                << c.name;
            EXPECT_STREQ(reader.file->name, L"a.txt") << c.name;
        } else {
            // When the signature lies one byte beyond SEARCH_LIMIT, opening fails with the same
            // message as for any unknown file.
            EXPECT_TRUE(scope.ui.Logged(TEXT_BAD_ARCHIVE)) << c.name;
        }
    }
}

TEST(ArchiveSignature, RefusedSignatures)
{
    std::vector<uint8_t> archive = ArchiveBuilder().File(L"a.txt", BytesOf("abc")).Finish();
    std::vector<uint8_t> future = archive;
    // Byte 6 is the version byte; 0x02 is recognised as a later format and still refused.
    future[6] = 0x02;  // a later format
    std::vector<uint8_t> eighth = archive;
    eighth[7] = 0x01;  // the 5.0 signature's eighth byte must be 0
    // The loop runs over pointers, so the two archive copies are not copied again for each pass.
    for (const auto* bytes : {&future, &eighth}) {
        EngineTestScope scope;
        TempFolder folder;
        std::wstring name = folder / L"x.zof";
        ASSERT_TRUE(WriteFileBytes(name, *bytes));
        ArchiveReader reader;
        EXPECT_FALSE(Open(reader, name.c_str()));
        // Exactly one line is allowed, which proves the refusal adds no header-level messages.
        ASSERT_EQ(scope.ui.lines.size(), 1u);  // message 140 only
        EXPECT_TRUE(scope.ui.Logged(TEXT_BAD_ARCHIVE));
    }
}

// Damaged and hostile headers: each case gives the messages and exit code the reader must
// produce, and what the first ReadNextHeader after the main header gives.
TEST(ArchiveHeaders, DamagedHeaders)
{
    // The fifth argument makes the header announce a data area and the sixth gives its size, here
    // 3 for the "abc" that follows.
    std::vector<uint8_t> goodFile = BuildHeader(2, 0, FileBody(FileFields()), {}, true, 3);
    std::vector<uint8_t> badCrc = goodFile;
    // The header begins with its 4-byte CRC, so this flips the stored CRC and leaves every parsed
    // field intact.
    badCrc[0] ^= 0xFF;
    // A size field of four bytes (a header of 2 MiB or more).
    std::vector<uint8_t> fourByteSize = {0, 0, 0, 0, 0x80, 0x80, 0x80, 0x01, 2, 0};
    // An extra area as large as the header itself.
    std::vector<uint8_t> bigExtra = goodFile;
    {
        std::vector<uint8_t> body = FileBody(FileFields());
        std::vector<uint8_t> fields;
        AppendVint(fields, 2);
        // Flags 0x01 and 0x02 announce the extra size and the data size that follow them.
        AppendVint(fields, 0x01 | 0x02);
        AppendVint(fields, 200);  // extra size beyond the header
        AppendVint(fields, 3);
        fields.insert(fields.end(), body.begin(), body.end());
        std::vector<uint8_t> sized;
        AppendVint(sized, fields.size());
        sized.insert(sized.end(), fields.begin(), fields.end());
        bigExtra.clear();
        // The CRC is computed over the real bytes, so it is correct and only the oversized extra
        // area can cause the rejection.
        AppendU32(bigExtra, Crc32Of(sized.data(), sized.size()));
        bigExtra.insert(bigExtra.end(), sized.begin(), sized.end());
    }
    // A data size that makes the next position overflow.
    std::vector<uint8_t> hugeData =
        BuildHeader(2, 0, FileBody(FileFields()), {}, true, 0x7FFFFFFFFFFFFFF0ull);
    // ArchiveStart supplies the signature and main header, so the first ReadNextHeader lands on
    // the header under test.
    std::vector<uint8_t> start = ArchiveStart();
    std::vector<uint8_t> abc = BytesOf("abc");

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool headerRead;
        ZOF_EXIT exitCode;
        std::vector<const wchar_t*> texts;
    };
    const Case cases[] = {
        {"wrong CRC of a plain file header is used anyway", Concat({start, badCrc, abc, EndHeader()}),
         true, ZOF_EXIT_CHECKSUM, {TEXT_HEADER_BROKEN, TEXT_FILE_HEADER_BROKEN}},
        {"four-byte size field", Concat({start, fourByteSize, EndHeader()}), false,
         ZOF_EXIT_CHECKSUM, {TEXT_HEADER_BROKEN}},
        {"extra area not smaller than the header", Concat({start, bigExtra, abc}), false,
         ZOF_EXIT_CHECKSUM, {TEXT_HEADER_BROKEN}},
        {"data size overflowing the next position", Concat({start, hugeData, abc}), false,
         ZOF_EXIT_CHECKSUM, {TEXT_HEADER_BROKEN}},
        {"archive ends inside a header",
         Concat({start, std::vector<uint8_t>(goodFile.begin(), goodFile.begin() + 9)}), false,
         ZOF_EXIT_WARNING, {TEXT_UNEXPECTED_END}},
        {"archive ends inside the first seven bytes",
         Concat({start, std::vector<uint8_t>(goodFile.begin(), goodFile.begin() + 3)}), false,
         ZOF_EXIT_WARNING, {TEXT_UNEXPECTED_END}},
        {"archive ends on a header boundary without end header", Concat({start}), false,
         ZOF_EXIT_OK, {}},
    };
    for (const Case& c : cases) {
        EngineTestScope scope;
        OpenedArchive opened(c.bytes);
        // Every case here damages only what follows the main header, so identification must
        // succeed before the header under test is read.
        ASSERT_TRUE(opened.identified) << c.name;
        size_t size = Next(opened.archive);
        EXPECT_EQ(size != 0, c.headerRead) << c.name;
        if (c.headerRead) {
            EXPECT_EQ(opened.archive.current_type, HEADER_FILE) << c.name;
            EXPECT_STREQ(opened.archive.file->name, L"a.txt") << c.name;
        } else {
            EXPECT_EQ(opened.archive.current_type, HEADER_NONE) << c.name;
        }
        EXPECT_EQ(CurrentExitCode(), c.exitCode) << c.name;
        // The count is compared exactly, so any extra message fails the case as well as a missing
        // one.
        EXPECT_EQ(scope.ui.lines.size(), c.texts.size()) << c.name;
        for (const wchar_t* text : c.texts) EXPECT_TRUE(scope.ui.Logged(text)) << c.name;
    }
}

TEST(ArchiveHeaders, DamagedMainHeader)
{
    std::vector<uint8_t> bytes = ArchiveBuilder().File(L"a.txt", BytesOf("abc")).Finish();
    // The 5.0 signature is eight bytes long, so byte 8 is the first byte of the main header's CRC
    // field.
    bytes[8] ^= 0x55;  // the main header's CRC
    {
        EngineTestScope scope;
        OpenedArchive strict(bytes, false);
        EXPECT_FALSE(strict.identified);
        EXPECT_TRUE(scope.ui.Logged(TEXT_MAIN_HEADER_BROKEN));
    }
    {
        // Damage allowed: the archive still opens so the entries behind can be tried.
        EngineTestScope scope;
        OpenedArchive lenient(bytes, true);
        EXPECT_TRUE(lenient.identified);
        EXPECT_TRUE(scope.ui.Logged(TEXT_MAIN_HEADER_BROKEN));
        EXPECT_NE(Next(lenient.archive), 0u);
        EXPECT_STREQ(lenient.archive.file->name, L"a.txt");
    }
}

// File header fields and extra records as the engine takes them over.
TEST(ArchiveHeaders, FileHeaderFields)
{
    // The record's data is a flag byte and three zero bytes; the case expects no modification time
    // to come from it.
    std::vector<uint8_t> timesOfFour;  // a high-precision time record of exactly four data bytes
    AppendExtraRecord(timesOfFour, 3, {0x03, 0, 0, 0});
    std::vector<uint8_t> version3;
    // Record type 4 with data {0, 3} makes the reader append ";3" to the name, as the "version
    // record" case expects.
    AppendExtraRecord(version3, 4, {0, 3});
    std::vector<uint8_t> unixTimes;  // Unix form with nanoseconds for the modification time
    {
        // The record holds flags, then 1000 seconds and 500 nanoseconds, so the expected time is
        // the epoch plus 1,000,000,000,000 + 500 ns.
        std::vector<uint8_t> data{0x01 | 0x02 | 0x10};
        AppendU32(data, 1000);
        AppendU32(data, 500);
        AppendExtraRecord(unixTimes, 3, data);
    }
    std::vector<uint8_t> blake;
    {
        // A zero byte, then the 32 digest bytes 0 to 31, so digest[31] reads back as 31 only when
        // the bytes are copied in order.
        std::vector<uint8_t> data{0};
        for (int i = 0; i < 32; i++) data.push_back(static_cast<uint8_t>(i));
        AppendExtraRecord(blake, 2, data);
    }

    struct Case {
        const char* name;
        FileFields fields;
        std::vector<uint8_t> extra;
        const wchar_t* expectedName;
        uint32_t unpackVersion;
        int64_t unpackedSize;
    };
    FileFields slashes;
    // Traced: the backslash and the colon each become '_', and '/' becomes the '\\' separator,
    // giving L"a_b_c\\d".
    slashes.name = "a\\b:c/d";
    FileFields unknownSize;
    // Flag 0x08 without 0x04 writes no CRC field, and the reader reports the unpacked size as
    // 0x7FFFFFFF7FFFFFFF instead of the stored 3.
    unknownSize.fileFlags = 0x08;
    FileFields algorithm1;
    algorithm1.compression = 1 | (1 << 7);
    FileFields fileTxt;
    fileTxt.name = "file.txt";
    // "e" followed by a combining acute accent: composed for a Unix host, kept for Windows.
    FileFields unixDecomposed;
    // UTF-8 for 'e' followed by U+0301; only host 1 makes the reader compose this into U+00E9.
    unixDecomposed.name = "caf\x65\xCC\x81.txt";
    unixDecomposed.host = 1;
    FileFields windowsDecomposed = unixDecomposed;
    windowsDecomposed.host = 0;
    const Case cases[] = {
        {"unix name composed", unixDecomposed, {}, L"caf\u00E9.txt", 50, 3},
        {"windows name as stored", windowsDecomposed, {}, L"cafe\u0301.txt", 50, 3},
        {"separators and colons", slashes, {}, L"a_b_c\\d", 50, 3},
        {"unknown unpacked size", unknownSize, {}, L"a.txt", 50, 0x7FFFFFFF7FFFFFFFll},
        {"algorithm version 1", algorithm1, {}, L"a.txt", 9999, 3},
        {"version record", fileTxt, version3, L"file.txt;3", 50, 3},
        {"short time record", FileFields(), timesOfFour, L"a.txt", 50, 3},
        {"unix times", FileFields(), unixTimes, L"a.txt", 50, 3},
        {"blake2sp hash", FileFields(), blake, L"a.txt", 50, 3},
    };
    for (const Case& c : cases) {
        EngineTestScope scope;
        std::vector<uint8_t> header = BuildHeader(2, 0, FileBody(c.fields), c.extra, true, 3);
        OpenedArchive opened(Concat({ArchiveStart(), header, BytesOf("abc"), EndHeader()}));
        ASSERT_NE(Next(opened.archive), 0u) << c.name;
        const EntryRecord& e = *opened.archive.file;
        EXPECT_STREQ(e.name, c.expectedName) << c.name;
        EXPECT_EQ(e.unpack_version, c.unpackVersion) << c.name;
        EXPECT_EQ(e.unpacked_size, c.unpackedSize) << c.name;
        EXPECT_EQ(e.packed_size, 3) << c.name;
        // Only the "unix times" case may set a modification time, because FileFields writes none
        // by default.
        EXPECT_FALSE(e.mtime.IsSet() && std::string(c.name) != "unix times") << c.name;
        if (std::string(c.name) == "unix times") {
            EXPECT_EQ(e.mtime.nanoseconds, UNIX_EPOCH_NANOSECONDS + 1000000000000ull + 500);
        }
        if (std::string(c.name) == "blake2sp hash") {
            EXPECT_EQ(e.hash_value.type, CHECKSUM_BLAKE2SP);
            EXPECT_EQ(e.hash_value.digest[31], 31);
        }
        EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_OK) << c.name;
    }
}

// Encryption records: the check value counts only when its SHA-256 sum matches; a record of
// an unknown version is passed over, a key-derivation count above 24 is reported but kept.
TEST(ArchiveHeaders, EncryptionRecords)
{
    const uint8_t check[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Sha256Context context;
    Sha256Init(context);
    Sha256Update(context, check, sizeof check);
    uint8_t digest[SHA256_DIGEST_SIZE];
    Sha256Final(context, digest);
    auto record = [&](uint8_t version, uint8_t kdf, bool goodSum) {
        // Layout: version, flags 0x01 | 0x02, the derivation count, 32 bytes of salt and IV, 8
        // check bytes, then the first 4 bytes of their SHA-256 sum.
        std::vector<uint8_t> data{version, 0x01 | 0x02, kdf};
        for (int i = 0; i < 32; i++) data.push_back(0xAB);  // salt and initialisation vector
        data.insert(data.end(), check, check + 8);
        data.insert(data.end(), digest, digest + 4);
        // Flipping the last byte of the sum leaves the entry encrypted but makes the reader drop
        // the check value.
        if (!goodSum) data.back() ^= 1;
        std::vector<uint8_t> extra;
        AppendExtraRecord(extra, 1, data);
        return extra;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> extra;
        bool encrypted, checkPresent;
        const wchar_t* message;
    };
    const Case cases[] = {
        {"good check value", record(0, 15, true), true, true, nullptr},
        {"wrong check sum", record(0, 15, false), true, false, nullptr},
        {"unknown version", record(1, 15, true), false, false, L"x1"},
        {"count above 24", record(0, 25, true), true, true, L"xc25"},
    };
    for (const Case& c : cases) {
        EngineTestScope scope;
        std::vector<uint8_t> header = BuildHeader(2, 0, FileBody(FileFields()), c.extra, true, 3);
        OpenedArchive opened(Concat({ArchiveStart(), header, BytesOf("abc"), EndHeader()}));
        ASSERT_NE(Next(opened.archive), 0u) << c.name;
        const EntryRecord& e = *opened.archive.file;
        EXPECT_EQ(e.encrypted, c.encrypted) << c.name;
        EXPECT_EQ(e.check_present, c.checkPresent) << c.name;
        if (c.encrypted) {
            EXPECT_EQ(e.crypt_method, 5u) << c.name;
            EXPECT_TRUE(e.use_mac) << c.name;
            EXPECT_EQ(e.salt[0], 0xAB) << c.name;
        }
        // Only the unknown version and the count of 25 may log anything, and each exactly one
        // line.
        EXPECT_EQ(scope.ui.lines.size(), c.message ? 1u : 0u) << c.name;
        if (c.message) {
            EXPECT_TRUE(scope.ui.Logged(c.message)) << c.name;
        }
    }
}

// An extra area whose declared size points before the fields already read is ignored whole.
TEST(ArchiveHeaders, ExtraAreaBeforeTheFieldsIsIgnored)
{
    EngineTestScope scope;
    std::vector<uint8_t> body = FileBody(FileFields());
    std::vector<uint8_t> version;
    AppendExtraRecord(version, 4, {0, 7});
    // Claim an extra area larger than what follows the fields, so its start falls inside them.
    std::vector<uint8_t> fields;
    AppendVint(fields, 2);
    AppendVint(fields, 0x01 | 0x02);
    // Adding 6 makes the extra area claim to start six bytes before the version record, at the
    // name's length byte, which lies inside the parsed fields.
    AppendVint(fields, version.size() + 6);
    AppendVint(fields, 3);
    fields.insert(fields.end(), body.begin(), body.end());
    fields.insert(fields.end(), version.begin(), version.end());
    std::vector<uint8_t> sized;
    AppendVint(sized, fields.size());
    sized.insert(sized.end(), fields.begin(), fields.end());
    std::vector<uint8_t> header;
    // The CRC is right, so the header is accepted and only the misplaced extra area is at issue.
    AppendU32(header, Crc32Of(sized.data(), sized.size()));
    header.insert(header.end(), sized.begin(), sized.end());
    OpenedArchive opened(Concat({ArchiveStart(), header, BytesOf("abc"), EndHeader()}));
    ASSERT_NE(Next(opened.archive), 0u);
    EXPECT_STREQ(opened.archive.file->name, L"a.txt");
    // Had the record been applied, the name would read "a.txt;7"; the unchanged name and the
    // cleared flag show the whole area was skipped.
    EXPECT_FALSE(opened.archive.file->version_appended);
}

// Headers of unknown types are passed over with their data area.
TEST(ArchiveHeaders, UnknownTypesArePassedOver)
{
    EngineTestScope scope;
    // Type 6 has a 3-byte body and announces 4 data bytes, which the "data" that follows fills.
    std::vector<uint8_t> unknown6 = BuildHeader(6, 0, {1, 2, 3}, {}, true, 4);
    std::vector<uint8_t> unknown0 = BuildHeader(0, 0, {}, {}, false, 0);
    std::vector<uint8_t> file = BuildHeader(2, 0, FileBody(FileFields()), {}, true, 3);
    OpenedArchive opened(Concat({ArchiveStart(), unknown6, BytesOf("data"), unknown0, file,
                                 BytesOf("abc"), EndHeader()}));
    // ReadNextHeader returns the size of the header alone, without its data area.
    EXPECT_EQ(Next(opened.archive), unknown6.size());
    EXPECT_EQ(opened.archive.current_type, 6u);
    // Moves to next_header_pos, past the 4 data bytes; the next read starts at the type-0 header.
    opened.archive.SeekToNextHeader();
    EXPECT_EQ(Next(opened.archive), unknown0.size());
    opened.archive.SeekToNextHeader();
    // SearchHeader returns the size of the file header it stops at, after passing over anything
    // else before it.
    EXPECT_EQ(opened.archive.SearchHeader(HEADER_FILE), file.size());
    EXPECT_STREQ(opened.archive.file->name, L"a.txt");
    EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_OK);
}

// The comment counts when it stands between the main header and the first file only.
TEST(ArchiveComment, PlacementAndText)
{
    const std::wstring text = L"Title=测试\nSilent=1";
    {
        EngineTestScope scope;
        OpenedArchive opened(ArchiveBuilder().Comment(text).File(L"a", BytesOf("x")).Finish());
        EXPECT_TRUE(opened.archive.has_comment);
        std::vector<wchar_t> comment;
        EXPECT_TRUE(Comment(opened.archive, comment));
        EXPECT_EQ(std::wstring(comment.begin(), comment.end()), text);
        // The position is kept: reading goes on behind the main header.
        EXPECT_NE(Next(opened.archive), 0u);
        EXPECT_EQ(opened.archive.current_type, HEADER_SERVICE);
        EXPECT_STREQ(opened.archive.service->name, L"CMT");
    }
    {
        EngineTestScope scope;
        OpenedArchive opened(ArchiveBuilder().File(L"a", BytesOf("x")).Comment(text).Finish());
        // A CMT header placed behind a file header does not count as a comment, and ReadComment
        // returns nothing.
        EXPECT_FALSE(opened.archive.has_comment);
        std::vector<wchar_t> comment;
        EXPECT_FALSE(Comment(opened.archive, comment));
        EXPECT_TRUE(comment.empty());
    }
    {
        // A zero character ends the text.
        EngineTestScope scope;
        ArchiveBuilder builder;
        // Raw service data with a zero third byte; the case expects the text to end before the
        // zero.
        builder.Writer().AddService(L"CMT", {'a', 'b', 0, 'c'});
        OpenedArchive opened(builder.File(L"a", BytesOf("x")).Finish());
        std::vector<wchar_t> comment;
        EXPECT_TRUE(Comment(opened.archive, comment));
        EXPECT_EQ(std::wstring(comment.begin(), comment.end()), L"ab");
    }
}

// Stored and compressed comments give the same text.
TEST(ArchiveComment, StoredAndCompressed)
{
    std::wstring text = L";The comment\n";
    // 200 near-identical lines give the compressor enough repetition to make the compressed
    // archive smaller than the text.
    for (int i = 0; i < 200; i++) text += L"Text=第" + std::to_wstring(i) + L"行 repeated line\n";
    for (bool compress : {false, true}) {
        EngineTestScope scope;
        ArchiveBuilder builder;
        builder.Writer().AddComment(text, compress);
        std::vector<uint8_t> bytes = builder.File(L"a", BytesOf("x")).Finish();
        OpenedArchive opened(bytes);
        std::vector<wchar_t> comment;
        ASSERT_TRUE(Comment(opened.archive, comment)) << compress;
        EXPECT_EQ(std::wstring(comment.begin(), comment.end()), text) << compress;
        // After ReadComment the service record holds the CMT header, and its method is nonzero
        // only when the text was compressed.
        EXPECT_EQ(opened.archive.service->method != 0, compress);
        if (compress) {
            // This compares the byte count of the whole archive with the character count of the
            // text.
            EXPECT_LT(bytes.size(), text.size());
        }
    }
}

TEST(ArchiveComment, SizeLimitAndDamage)
{
    struct Case {
        const char* name;
        size_t size;
        bool damaged;
        bool ok;
    };
    const Case cases[] = {
        {"exactly 16 MiB", 0x1000000, false, true},
        {"one byte more", 0x1000001, false, false},
        {"damaged data", 100, true, false},
    };
    for (const Case& c : cases) {
        EngineTestScope scope;
        std::vector<uint8_t> data(c.size, 'c');
        ArchiveBuilder builder;
        builder.Writer().AddService(L"CMT", data);
        std::vector<uint8_t> bytes = builder.File(L"a", BytesOf("x")).Finish();
        if (c.damaged) {
            // Change one byte of the comment's data, not its header.
            auto it = std::search(bytes.begin(), bytes.end(), data.begin(), data.begin() + 50);
            ASSERT_NE(it, bytes.end());
            // Changes the 11th data byte, so the comment's CRC fails and the exit code becomes
            // ZOF_EXIT_CHECKSUM.
            it[10] = 'd';
        }
        OpenedArchive opened(bytes);
        std::vector<wchar_t> comment;
        EXPECT_EQ(Comment(opened.archive, comment), c.ok) << c.name;
        // The data is all 'c', so a successful read yields one character per byte, and a failed
        // read yields none.
        EXPECT_EQ(comment.size(), c.ok ? c.size : 0) << c.name;
        EXPECT_EQ(CurrentExitCode(), c.damaged ? ZOF_EXIT_CHECKSUM : ZOF_EXIT_OK) << c.name;
    }
}
