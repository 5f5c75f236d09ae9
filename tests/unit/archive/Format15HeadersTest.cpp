// The 1.5-format header reader: the compact Unicode names, field-by-field header layouts with
// their flags, sizes, hosts and times, the CRC rules with their exceptions, damaged headers,
// both comment forms and encrypted headers. Headers are written field by field here, so the
// reader is checked against the layout, not against our own writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/ArchiveReader.h"
#include "archive/Format15Headers.h"
#include "crypto/Crc32.h"
#include "encode/ArchiveEncryptor.h"
#include "encode/ArchiveWriter15.h"
#include "extract/ExtractOptions.h"
#include "extract/PasswordNegotiation.h"
#include "extract/StatusReport.h"
#include "platform/ErrorState.h"
#include "tests/support/EngineFixtures.h"

namespace {

const wchar_t* const TEXT_HEADER_BROKEN = L"找到损坏的头";
const wchar_t* const TEXT_FILE_HEADER_BROKEN = L"头被破坏";
const wchar_t* const TEXT_MAIN_HEADER_BROKEN = L"主压缩文件头已损坏";
const wchar_t* const TEXT_ENCRYPTED_CRC = L"损坏的文件或错误的密码";

const std::vector<uint8_t> SIGNATURE = ArchiveSignatureBytes(FORMAT_15);

// 2020-05-17 13:45:30 local time as a DOS time.
constexpr uint32_t DOS_TIME = (40u << 25) | (5u << 21) | (17u << 16) | (13u << 11) | (45u << 5) | 15u;

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> MainHeader(uint16_t flags = 0)
{
    std::vector<uint8_t> body;
    AppendU16(body, 0);
    AppendU32(body, 0);
    return BuildHeader15(TYPE15_MAIN, flags, body);
}

std::vector<uint8_t> Start(uint16_t mainFlags = 0)
{
    return Concat({SIGNATURE, MainHeader(mainFlags)});
}

std::vector<uint8_t> EndHeader()
{
    return BuildHeader15(TYPE15_END, 0, {});
}

// The fields of a file or service header, written in their order.
struct Entry15 {
    uint16_t flags = BLOCK15_DATA_SIZE;
    uint32_t packedLow = 3, unpackedLow = 3;
    uint8_t host = HOST15_WIN32;
    uint32_t crc = 0x352441C2;  // of "abc"
    uint32_t dosTime = DOS_TIME;
    uint8_t version = 29, method = 0x30;
    std::vector<uint8_t> name = BytesOf("a.txt");
    uint32_t attributes = 0x20;
    uint32_t packedHigh = 0, unpackedHigh = 0;
    std::vector<uint8_t> tail;  // service data, salt, extended times
};

std::vector<uint8_t> EntryBody(const Entry15& e)
{
    std::vector<uint8_t> body;
    AppendU32(body, e.packedLow);
    AppendU32(body, e.unpackedLow);
    body.push_back(e.host);
    AppendU32(body, e.crc);
    AppendU32(body, e.dosTime);
    body.push_back(e.version);
    body.push_back(e.method);
    AppendU16(body, static_cast<uint16_t>(e.name.size()));
    AppendU32(body, e.attributes);
    if (e.flags & ENTRY15_LARGE) {
        AppendU32(body, e.packedHigh);
        AppendU32(body, e.unpackedHigh);
    }
    body.insert(body.end(), e.name.begin(), e.name.end());
    body.insert(body.end(), e.tail.begin(), e.tail.end());
    return body;
}

std::vector<uint8_t> FileHeader(const Entry15& e, uint8_t type = TYPE15_FILE)
{
    return BuildHeader15(type, e.flags, EntryBody(e));
}

// Opens `bytes` as an archive (damage allowed unless told) in a fresh folder.
struct Opened {
    TempFolder folder;
    ExtractOptions options;
    PasswordNegotiation passwords{options};
    ArchiveReader archive;
    bool identified = false;
    explicit Opened(const std::vector<uint8_t>& bytes, bool allowDamaged = true,
                    const wchar_t* password = nullptr)
    {
        if (password != nullptr) {
            ProtectedPassword p;
            p.Set(password);
            options.SetPassword(p);
        }
        archive.passwords = &passwords;
        std::wstring name = folder / L"t.zof";
        EXPECT_TRUE(WriteFileBytes(name, bytes));
        EXPECT_TRUE(archive.OpenOrReport(name.c_str()));
        identified = archive.IdentifyArchive(allowDamaged);
        ReportFindings(archive);
    }
};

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

LocalTimeFields Fields(const TimeValue& t)
{
    return t.ToLocalFields();
}

}  // namespace

// Every code of the compact form, its bounds and what it does with missing bytes.
TEST(UnicodeName15, DecodeTable)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> plain;     // the plain form, zero byte and encoded part follow
        std::vector<uint8_t> encoded;
        size_t capacity;
        std::u16string expected;
    };
    const Case cases[] = {
        {"code 0: low bytes", BytesOf("ab"), {0x00, 0x00, 'a', 'b'}, 16, u"ab"},
        {"code 1: under the high byte", BytesOf("__"), {0x4E, 0x50, 0x2D, 0x8C}, 16, u"\u4E2D\u4E8C"},
        {"code 2: full units", BytesOf("__"), {0x00, 0xA0, 0x2D, 0x4E, 0xE9, 0x00}, 16, u"\u4E2D\u00E9"},
        {"code 3: plain run from the name bytes", BytesOf("abcd"), {0x00, 0xC0, 0x02}, 16, u"abcd"},
        {"code 3: corrected run", BytesOf("ABC"), {0x4E, 0xC0, 0x81, 0x10}, 16,
         u"\u4E51\u4E52\u4E53"},
        {"code 3: run stops at the name field's end", BytesOf("ab"), {0x00, 0xC0, 0x10}, 16, u"ab"},
        {"code 3: name byte above 0x7F is its own unit", {'a', 0xE9, 'c'}, {0x00, 0xC0, 0x01}, 16,
         u"a\u00E9c"},
        {"code 2 with one byte missing stops", BytesOf("ab"), {0x00, 0x20, 'a', 0x2D}, 16, u"a"},
        {"flag byte without items", BytesOf("ab"), {0x00, 0x00}, 16, u""},
        {"no encoded bytes at all", BytesOf("ab"), {}, 16, u""},
        {"output capacity keeps the terminator", BytesOf("abcd"), {0x00, 0xC0, 0x02}, 3, u"ab"},
        {"codes continue over a second flag byte", BytesOf("abcde"),
         {0x00, 0x00, 'a', 'b', 'c', 'd', 0x40, 'e'}, 16, u"abcde"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> field = c.plain;
        field.push_back(0);
        field.insert(field.end(), c.encoded.begin(), c.encoded.end());
        std::vector<wchar_t> out(c.capacity, L'#');
        size_t n = DecodeUnicodeName(field.data(), field.size(), field.data() + c.plain.size() + 1,
                                     c.encoded.size(), out.data(), c.capacity);
        // A run may copy the plain form's zero byte; the name ends at the first zero.
        std::u16string got;
        for (size_t i = 0; i < n && out[i] != 0; i++) got.push_back(static_cast<char16_t>(out[i]));
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(out[n], 0) << c.name;
    }
}

// Whatever the writer encodes decodes to the same name: ASCII runs longer than one copy run,
// Latin-1, several high bytes, names made only of units above 0xFF.
TEST(UnicodeName15, WriterFormDecodesBack)
{
    const std::wstring names[] = {
        L"plain.txt",
        L"名字\\文件 ü.txt",
        std::wstring(300, L'x') + L"\u00E9" + std::wstring(5, L'y'),
        L"\u4E2D\u6587\u0436\u0416\u3042-\u00FF\u0100",
        L"\u00E9",
        L"ab\u4E2Dcd\u4E2Defg",
    };
    for (const std::wstring& name : names) {
        bool unicode = false;
        std::vector<uint8_t> field = EncodeName15(name, &unicode);
        bool ascii = true;
        for (wchar_t c : name) ascii = ascii && c < 0x80;
        EXPECT_EQ(unicode, !ascii);
        if (!unicode) {
            EXPECT_EQ(std::string(field.begin(), field.end()), std::string(name.begin(), name.end()));
            continue;
        }
        size_t zero = 0;
        while (field[zero] != 0) zero++;
        EXPECT_EQ(zero, name.size());  // one stand-in byte per unit
        wchar_t out[NAME_CAPACITY];
        DecodeUnicodeName(field.data(), field.size(), field.data() + zero + 1,
                          field.size() - zero - 1, out, NAME_CAPACITY);
        EXPECT_EQ(std::wstring(out), name);
    }
}

TEST(Format15Headers, TypeNormalisation)
{
    const std::pair<uint8_t, uint32_t> cases[] = {
        {0x73, HEADER_MAIN}, {0x74, HEADER_FILE}, {0x7A, HEADER_SERVICE}, {0x7B, HEADER_END},
        {0x75, 0x75},        {0x76, 0x76},        {0x79, 0x79},           {0x01, 0x01},
    };
    for (const auto& c : cases) EXPECT_EQ(NormaliseType15(c.first), c.second) << int(c.first);
}

// File header fields as the engine takes them over.
TEST(Format15Headers, FileHeaderFields)
{
    struct Case {
        const char* name;
        Entry15 e;
        std::wstring expectedName;
        bool directory;
        uint32_t dictionary;
        int64_t packed, unpacked;
        bool unknownSize;
        HostClass host;
        uint32_t redirection;
        uint32_t cryptMethod;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, Entry15 e) {
        Case c{name, e, L"a.txt", false, 0x10000, 3, 3, false, HOST_WINDOWS, 0, 0};
        cases.push_back(c);
        return &cases.back();
    };
    Entry15 e;
    e.flags |= 0x00E0;
    add("all dictionary bits: directory", e)->directory = true;
    cases.back().dictionary = 0;
    e = Entry15();
    e.flags |= 0x0080;
    add("dictionary bits 4: 1 MiB", e)->dictionary = 0x100000;
    e = Entry15();
    e.flags |= 0x00C0;
    add("dictionary bits 6: 4 MiB", e)->dictionary = 0x400000;
    e = Entry15();
    e.version = 15;
    e.attributes = 0x10;
    add("old version, folder attribute: directory", e)->directory = true;
    e = Entry15();
    e.version = 29;
    e.attributes = 0x10;
    add("version 29, folder attribute only: a file", e);
    e = Entry15();
    e.flags |= ENTRY15_LARGE;
    e.packedHigh = 1;
    e.unpackedHigh = 2;
    {
        Case* c = add("high size halves", e);
        c->packed = (int64_t(1) << 32) | 3;
        c->unpacked = (int64_t(2) << 32) | 3;
    }
    e = Entry15();
    e.unpackedLow = 0xFFFFFFFF;
    {
        Case* c = add("unknown size without high halves", e);
        c->unknownSize = true;
        c->unpacked = UNKNOWN_UNPACKED_SIZE;
    }
    e = Entry15();
    e.flags |= ENTRY15_LARGE;
    e.unpackedLow = 0xFFFFFFFF;
    e.unpackedHigh = 0;
    add("all-ones low half with a zero high half is a size", e)->unpacked = 0xFFFFFFFFll;
    e.unpackedHigh = 0xFFFFFFFF;
    {
        Case* c = add("unknown size with high halves", e);
        c->unknownSize = true;
        c->unpacked = UNKNOWN_UNPACKED_SIZE;
    }
    e = Entry15();
    e.host = HOST15_UNIX;
    e.attributes = 0xA1FF;
    {
        Case* c = add("unix symbolic link", e);
        c->host = HOST_UNIX;
        c->redirection = 1;
    }
    e.host = HOST15_BEOS;
    e.attributes = 0x81A4;
    add("unix-like host, regular file", e)->host = HOST_UNIX;
    e.host = HOST15_WIN32;
    e.attributes = 0xA000;
    add("windows host with the link bits: no link", e);
    e.host = 6;
    add("unknown host", e)->host = HOST_OTHER;
    const std::pair<uint8_t, uint32_t> methods[] = {{13, 1}, {15, 2}, {20, 3}, {26, 3}, {29, 4}, {36, 4}};
    for (const auto& m : methods) {
        e = Entry15();
        e.flags |= ENTRY15_ENCRYPTED;
        e.version = m.first;
        add("encrypted: method by version", e)->cryptMethod = m.second;
    }
    e = Entry15();
    e.name = BytesOf("dir/x:y\\z");
    add("separators and colons", e)->expectedName = L"dir\\x_y\\z";
    e = Entry15();
    e.flags |= ENTRY15_UNICODE_NAME;
    e.name = BytesOf("abc");
    e.name.insert(e.name.end(), {0, 0x00, 0x00});  // an encoded part that yields nothing
    add("unicode form yielding nothing: plain bytes", e)->expectedName = L"abc";
    e = Entry15();
    e.flags |= ENTRY15_UNICODE_NAME;
    e.name = {'_', '.', 't', 0, 0x4E, 0x70, 0x2D, 0x00};  // code 1, then a run of two
    add("unicode form", e)->expectedName = L"\u4E2D.t";

    for (const Case& c : cases) {
        EngineTestScope scope;
        Opened opened(Concat({Start(), FileHeader(c.e), BytesOf("abc"), EndHeader()}));
        ASSERT_TRUE(opened.identified) << c.name;
        ASSERT_NE(Next(opened.archive), 0u) << c.name;
        ASSERT_EQ(opened.archive.current_type, HEADER_FILE) << c.name;
        const EntryRecord& r = *opened.archive.file;
        EXPECT_EQ(std::wstring(r.name), c.expectedName) << c.name;
        EXPECT_EQ(r.directory, c.directory) << c.name;
        EXPECT_EQ(r.dictionary_size, c.dictionary) << c.name;
        EXPECT_EQ(r.packed_size, c.packed) << c.name;
        EXPECT_EQ(r.unpacked_size, c.unpacked) << c.name;
        EXPECT_EQ(r.unknown_size, c.unknownSize) << c.name;
        EXPECT_EQ(r.host_class, c.host) << c.name;
        EXPECT_EQ(r.redirection_type, c.redirection) << c.name;
        EXPECT_EQ(r.crypt_method, c.cryptMethod) << c.name;
        EXPECT_EQ(r.method, 0) << c.name;
        EXPECT_EQ(r.unpack_version, c.e.version) << c.name;
        EXPECT_EQ(r.hash_value.type, CHECKSUM_CRC32) << c.name;
        EXPECT_EQ(r.hash_value.crc32, 0x352441C2u) << c.name;
        if (c.packed < (int64_t(1) << 32)) {
            EXPECT_EQ(opened.archive.next_header_pos,
                      opened.archive.header_pos + static_cast<int64_t>(FileHeader(c.e).size()) + 3)
                << c.name;
        }
        EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_OK) << c.name;
        EXPECT_TRUE(scope.ui.lines.empty()) << c.name;
    }
}

// The flags' booleans, the salt and the version suffix.
TEST(Format15Headers, EntryFlags)
{
    Entry15 e;
    e.flags |= ENTRY15_SPLIT_BEFORE | ENTRY15_SPLIT_AFTER | ENTRY15_SOLID | ENTRY15_SALT |
               ENTRY15_VERSION | ENTRY15_ENCRYPTED;
    e.name = BytesOf("f.txt;12");
    e.tail = {1, 2, 3, 4, 5, 6, 7, 8};
    EngineTestScope scope;
    Opened opened(Concat({Start(), FileHeader(e), BytesOf("abc"), EndHeader()}));
    ASSERT_NE(Next(opened.archive), 0u);
    const EntryRecord& r = *opened.archive.file;
    EXPECT_TRUE(r.split_before && r.split_after && r.solid && r.encrypted && r.salt_present);
    EXPECT_TRUE(r.version_appended);
    EXPECT_EQ(r.version_number, 12u);
    for (int i = 0; i < 8; i++) EXPECT_EQ(r.salt[i], i + 1);
    EXPECT_EQ(r.crypt_method, 4u);
    EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_OK);
}

// DOS times, then the extended times' odd second and sub-second remainders; the archive time's
// group and anything behind it are not read.
TEST(Format15Headers, Times)
{
    Entry15 e;
    e.flags |= ENTRY15_EXTENDED_TIME;
    // Modification: present, odd second, 3 remainder bytes. Creation: present, 1 byte. Access:
    // absent. Archive time: present, which must not make the reader take more bytes.
    AppendU16(e.tail, 0xF908);
    e.tail.insert(e.tail.end(), {0x01, 0x02, 0x03});
    uint32_t createdDos = (30u << 25) | (1u << 21) | (2u << 16) | (3u << 11) | (4u << 5) | 5u;
    AppendU32(e.tail, createdDos);
    e.tail.push_back(0x80);
    EngineTestScope scope;
    Opened opened(Concat({Start(), FileHeader(e), BytesOf("abc"), EndHeader()}));
    ASSERT_NE(Next(opened.archive), 0u);
    const EntryRecord& r = *opened.archive.file;
    LocalTimeFields m = Fields(r.mtime);
    EXPECT_EQ(m.year, 2020u);
    EXPECT_EQ(m.month, 5u);
    EXPECT_EQ(m.day, 17u);
    EXPECT_EQ(m.hour, 13u);
    EXPECT_EQ(m.minute, 45u);
    EXPECT_EQ(m.second, 31u);
    EXPECT_EQ(m.fraction, 0x030201u * 100);
    LocalTimeFields c = Fields(r.ctime);
    EXPECT_EQ(c.year, 2010u);
    EXPECT_EQ(c.month, 1u);
    EXPECT_EQ(c.day, 2u);
    EXPECT_EQ(c.second, 10u);
    EXPECT_EQ(c.fraction, 0x800000u * 100);
    EXPECT_FALSE(r.atime.IsSet());
    EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_OK);

    // Without extended times only the DOS time counts; an impossible DOS date is no time.
    Entry15 plain;
    plain.dosTime = (40u << 25) | (2u << 21) | (30u << 16);  // February 30
    EngineTestScope scope2;
    Opened second(Concat({Start(), FileHeader(plain), BytesOf("abc"), EndHeader()}));
    ASSERT_NE(Next(second.archive), 0u);
    EXPECT_FALSE(second.archive.file->mtime.IsSet());
}

// The CRC rules: a plain header with a wrong CRC is reported and still used; types 0x76 and
// 0x79 are never verified; a header with an old comment is checked over its parsed fields; an
// end header in reserved space passes when the bytes before the position are zero.
TEST(Format15Headers, CrcRules)
{
    std::vector<uint8_t> badFile = FileHeader(Entry15());
    badFile[0] ^= 0x5A;
    Entry15 withComment;
    withComment.flags |= ENTRY15_OLD_COMMENT;
    std::vector<uint8_t> body = EntryBody(withComment);
    size_t parsed = body.size();
    body.insert(body.end(), {0xAA, 0xBB, 0xCC, 0xDD});  // the comment, outside the CRC
    std::vector<uint8_t> commentFile = BuildHeader15(TYPE15_FILE, withComment.flags, body, parsed);
    std::vector<uint8_t> wholeCrcComment = BuildHeader15(TYPE15_FILE, withComment.flags, body);
    auto unverified = [](uint8_t type) {
        std::vector<uint8_t> h = BuildHeader15(type, 0, {1, 2, 3});
        h[0] ^= 0xFF;
        return h;
    };
    auto reservedEnd = [](uint8_t fill) {
        std::vector<uint8_t> h = BuildHeader15(TYPE15_END, END15_RESERVED_SPACE,
                                               std::vector<uint8_t>(7, fill));
        h[1] ^= 0xFF;
        return h;
    };
    std::vector<uint8_t> badEnd = EndHeader();
    badEnd[0] ^= 1;
    std::vector<uint8_t> abc = BytesOf("abc");

    struct Case {
        const char* name;
        std::vector<uint8_t> header;
        std::vector<uint8_t> data;
        ZOF_EXIT exitCode;
        std::vector<const wchar_t*> texts;
        bool broken;
    };
    const Case cases[] = {
        {"wrong CRC of a plain file header", badFile, abc, ZOF_EXIT_CHECKSUM,
         {TEXT_FILE_HEADER_BROKEN, TEXT_HEADER_BROKEN}, true},
        {"old comment outside the CRC", commentFile, abc, ZOF_EXIT_OK, {}, false},
        {"old comment, CRC over the whole header", wholeCrcComment, abc, ZOF_EXIT_CHECKSUM,
         {TEXT_FILE_HEADER_BROKEN, TEXT_HEADER_BROKEN}, true},
        {"type 0x76 is not verified", unverified(0x76), {}, ZOF_EXIT_OK, {}, false},
        {"type 0x79 is not verified", unverified(0x79), {}, ZOF_EXIT_OK, {}, false},
        {"type 0x77 is verified", unverified(0x77), {}, ZOF_EXIT_CHECKSUM, {TEXT_HEADER_BROKEN},
         true},
        {"end header in zeroed reserved space", reservedEnd(0), {}, ZOF_EXIT_OK, {}, false},
        {"end header in used reserved space", reservedEnd(1), {}, ZOF_EXIT_CHECKSUM,
         {TEXT_HEADER_BROKEN}, true},
        {"end header without the reserved-space flag", badEnd, {}, ZOF_EXIT_CHECKSUM,
         {TEXT_HEADER_BROKEN}, true},
    };
    for (const Case& c : cases) {
        EngineTestScope scope;
        Opened opened(Concat({Start(), c.header, c.data, EndHeader()}));
        ASSERT_TRUE(opened.identified) << c.name;
        EXPECT_NE(Next(opened.archive), 0u) << c.name;
        EXPECT_EQ(opened.archive.BrokenHeader(), c.broken) << c.name;
        EXPECT_EQ(CurrentExitCode(), c.exitCode) << c.name;
        EXPECT_EQ(scope.ui.lines.size(), c.texts.size()) << c.name;
        for (const wchar_t* text : c.texts) EXPECT_TRUE(scope.ui.Logged(text)) << c.name;
        if (c.header[2] == TYPE15_FILE) {
            EXPECT_STREQ(opened.archive.file->name, L"a.txt") << c.name;
        }
    }
}

// Damaged headers that stop reading, and the main header's damage.
TEST(Format15Headers, DamagedHeaders)
{
    std::vector<uint8_t> tooSmall = {0, 0, TYPE15_FILE, 0, 0, 6, 0};
    std::vector<uint8_t> unknownWithData = BuildHeader15(0x7C, BLOCK15_DATA_SIZE, {5, 0, 0, 0});
    {
        EngineTestScope scope;
        Opened opened(Concat({Start(), tooSmall, EndHeader()}));
        EXPECT_EQ(Next(opened.archive), 0u);
        EXPECT_EQ(opened.archive.current_type, HEADER_NONE);
        EXPECT_TRUE(scope.ui.Logged(TEXT_HEADER_BROKEN));
        EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_CHECKSUM);
    }
    {
        // An unknown type with a data size: its data is passed over.
        EngineTestScope scope;
        Opened opened(Concat({Start(), unknownWithData, BytesOf("12345"), EndHeader()}));
        ASSERT_NE(Next(opened.archive), 0u);
        EXPECT_EQ(opened.archive.current_type, 0x7Cu);
        opened.archive.SeekToNextHeader();
        ASSERT_NE(Next(opened.archive), 0u);
        EXPECT_EQ(opened.archive.current_type, HEADER_END);
        EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_OK);
    }
    {
        // Packed size beyond the file: the next read finds the archive's end too early.
        EngineTestScope scope;
        Entry15 e;
        e.packedLow = 1000;
        Opened opened(Concat({Start(), FileHeader(e), BytesOf("abc")}));
        ASSERT_NE(Next(opened.archive), 0u);
        opened.archive.SeekToNextHeader();
        EXPECT_EQ(Next(opened.archive), 0u);
        EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_WARNING);
    }
    std::vector<uint8_t> damagedMain = Start();
    damagedMain[7] ^= 0x11;
    std::vector<uint8_t> bytes = Concat({damagedMain, FileHeader(Entry15()), BytesOf("abc"), EndHeader()});
    {
        EngineTestScope scope;
        Opened strict(bytes, false);
        EXPECT_FALSE(strict.identified);
        EXPECT_TRUE(scope.ui.Logged(TEXT_MAIN_HEADER_BROKEN));
    }
    {
        EngineTestScope scope;
        Opened lenient(bytes, true);
        EXPECT_TRUE(lenient.identified);
        EXPECT_TRUE(scope.ui.Logged(TEXT_MAIN_HEADER_BROKEN));
        ASSERT_NE(Next(lenient.archive), 0u);
        EXPECT_STREQ(lenient.archive.file->name, L"a.txt");
    }
}

TEST(Format15Headers, MainAndEndHeaders)
{
    EngineTestScope scope;
    std::vector<uint8_t> end = BuildHeader15(
        TYPE15_END, END15_NEXT_VOLUME | END15_DATA_CRC | END15_VOLUME_NUMBER,
        {0x78, 0x56, 0x34, 0x12, 3, 0});
    Opened opened(Concat({Start(MAIN15_VOLUME | MAIN15_SOLID | MAIN15_NEW_NUMBERING |
                                MAIN15_LOCKED | MAIN15_RECOVERY),
                          end}));
    ASSERT_TRUE(opened.identified);
    EXPECT_EQ(opened.archive.format, FORMAT_15);
    EXPECT_EQ(opened.archive.SignatureSize(), 7u);
    EXPECT_TRUE(opened.archive.is_volume && opened.archive.is_solid && opened.archive.new_numbering);
    EXPECT_TRUE(opened.archive.IsLocked() && opened.archive.HasRecovery());
    EXPECT_FALSE(opened.archive.encrypted_headers || opened.archive.has_comment);
    EXPECT_EQ(opened.archive.PositionAfterMainHeader(), 20);
    ASSERT_NE(Next(opened.archive), 0u);
    EXPECT_EQ(opened.archive.current_type, HEADER_END);
    EXPECT_TRUE(opened.archive.end.next_volume);
    EXPECT_EQ(opened.archive.end.data_crc, 0x12345678u);
    EXPECT_EQ(opened.archive.VolumeNumber(), 3u);
    EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_OK);
}

// The old comment block inside the main header is recognised, its fixed fields checked, and no
// text is given; the reading goes on behind the whole main header.
TEST(Format15Comment, OldStyleBlock)
{
    std::vector<uint8_t> comment = {4, 0, 15, 0x30, 0x12, 0x34, 'a', 'b', 'c', 'd'};
    std::vector<uint8_t> block = BuildHeader15(TYPE15_OLD_COMMENT, 0, comment, OLD_COMMENT15_FIXED);
    std::vector<uint8_t> mainBody;
    AppendU16(mainBody, 0);
    AppendU32(mainBody, 0);
    size_t fixed = mainBody.size();
    mainBody.insert(mainBody.end(), block.begin(), block.end());
    std::vector<uint8_t> main = BuildHeader15(TYPE15_MAIN, MAIN15_OLD_COMMENT, mainBody, fixed);
    std::vector<uint8_t> prefix(100, 0x4D);
    for (bool damaged : {false, true}) {
        std::vector<uint8_t> bytes = Concat({prefix, SIGNATURE,
                                             main, FileHeader(Entry15()), BytesOf("abc"), EndHeader()});
        if (damaged) bytes[100 + 20 + 3] ^= 1;  // a flag of the comment block
        EngineTestScope scope;
        Opened opened(bytes);
        ASSERT_TRUE(opened.identified);
        EXPECT_TRUE(opened.archive.main.old_comment);
        EXPECT_TRUE(opened.archive.has_comment);
        std::vector<wchar_t> text;
        EXPECT_FALSE(Comment(opened.archive, text));
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(opened.archive.current_type, 0x75u) << damaged;
        EXPECT_EQ(CurrentExitCode(), damaged ? ZOF_EXIT_CHECKSUM : ZOF_EXIT_OK);
        ASSERT_NE(Next(opened.archive), 0u);
        EXPECT_EQ(opened.archive.current_type, HEADER_FILE);
        EXPECT_STREQ(opened.archive.file->name, L"a.txt");
    }
}

// "CMT" text: UTF-16 with attribute bit 0, ANSI without (which stops at the first zero byte);
// a "CMT" behind the first file is no comment.
TEST(Format15Comment, ServiceHeaderText)
{
    auto cmt = [](uint32_t attributes, const std::vector<uint8_t>& data) {
        Entry15 e;
        e.name = BytesOf("CMT");
        e.attributes = attributes;
        e.packedLow = e.unpackedLow = static_cast<uint32_t>(data.size());
        e.crc = Crc32Of(data.data(), data.size());
        return Concat({FileHeader(e, TYPE15_SERVICE), data});
    };
    const std::vector<uint8_t> ab = {0x41, 0x00, 0x42, 0x00};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool found;
        std::wstring text;
    };
    const Case cases[] = {
        {"UTF-16 text", Concat({Start(), cmt(1, ab), EndHeader()}), true, L"AB"},
        {"ANSI text stops at the zero", Concat({Start(), cmt(0, ab), EndHeader()}), true, L"A"},
        {"ANSI text", Concat({Start(), cmt(0, BytesOf("Title=x")), EndHeader()}), true,
         L"Title=x"},
        {"after the first file", Concat({Start(), FileHeader(Entry15()), BytesOf("abc"), cmt(1, ab),
                                         EndHeader()}),
         false, L""},
    };
    for (const Case& c : cases) {
        EngineTestScope scope;
        Opened opened(c.bytes);
        ASSERT_TRUE(opened.identified) << c.name;
        EXPECT_EQ(opened.archive.has_comment, c.found) << c.name;
        std::vector<wchar_t> text;
        EXPECT_EQ(Comment(opened.archive, text), c.found) << c.name;
        EXPECT_EQ(std::wstring(text.begin(), text.end()), c.text) << c.name;
        EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_OK) << c.name;
        // The position stays behind the main header.
        ASSERT_NE(Next(opened.archive), 0u) << c.name;
    }
}

// Service header layout: the data inside the header sits between the name and the salt.
TEST(Format15Headers, ServiceHeaderData)
{
    Entry15 e;
    e.name = BytesOf("ACL");
    e.flags |= ENTRY15_SALT;
    e.packedLow = e.unpackedLow = 0;
    e.tail = {9, 8, 7, 1, 2, 3, 4, 5, 6, 7, 8};  // 3 bytes of data, then the salt
    EngineTestScope scope;
    Opened opened(Concat({Start(), FileHeader(e, TYPE15_SERVICE), EndHeader()}));
    ASSERT_NE(Next(opened.archive), 0u);
    ASSERT_EQ(opened.archive.current_type, HEADER_SERVICE);
    const EntryRecord& r = *opened.archive.service;
    EXPECT_STREQ(r.name, L"ACL");
    EXPECT_EQ(r.service_data, (std::vector<uint8_t>{9, 8, 7}));
    EXPECT_EQ(r.salt[0], 1);
    EXPECT_EQ(r.salt[7], 8);
    EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_OK);
}

// Encrypted headers: behind the plain main header each header is a salt and AES blocks. The
// right password reads them; a wrong one fails the first header's CRC and stops the archive.
TEST(Format15Headers, EncryptedHeaders)
{
    ArchiveWriterOptions options;
    options.password.Set(L"secret");
    options.encryptHeaders = true;
    MemoryArchiveSink sink;
    ArchiveWriter15 writer(sink);
    ASSERT_TRUE(writer.Begin(options));
    WriterEntry entry;
    entry.name = L"hidden.txt";
    std::vector<uint8_t> abc = BytesOf("abc");
    ASSERT_TRUE(writer.AddComment(L"script"));
    ASSERT_TRUE(writer.AddFile(entry, abc.data(), abc.size()));
    ASSERT_TRUE(writer.Finish());
    const std::vector<uint8_t>& bytes = sink.bytes;
    {
        EngineTestScope scope;
        Opened opened(bytes, false, L"secret");
        ASSERT_TRUE(opened.identified);
        EXPECT_TRUE(opened.archive.encrypted_headers);
        EXPECT_TRUE(opened.archive.has_comment);
        std::vector<wchar_t> text;
        EXPECT_TRUE(Comment(opened.archive, text));
        EXPECT_EQ(std::wstring(text.begin(), text.end()), L"script");
        size_t size = opened.archive.SearchHeader(HEADER_FILE);
        ReportFindings(opened.archive);
        ASSERT_NE(size, 0u);
        EXPECT_STREQ(opened.archive.file->name, L"hidden.txt");
        EXPECT_TRUE(opened.archive.file->encrypted);
        // Salt, then the header in whole blocks, then the data in whole blocks.
        EXPECT_EQ(opened.archive.next_header_pos - opened.archive.header_pos,
                  static_cast<int64_t>(8 + (opened.archive.block.size + 15) / 16 * 16 + 16));
        opened.archive.SeekToNextHeader();
        ASSERT_NE(Next(opened.archive), 0u);
        EXPECT_EQ(opened.archive.current_type, HEADER_END);
        EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_OK);
    }
    {
        EngineTestScope scope;
        Opened opened(bytes, true, L"wrong");
        ASSERT_TRUE(opened.identified);  // the main header is plain
        EXPECT_EQ(Next(opened.archive), 0u);
        // Deciphered with the wrong key the header is noise: its CRC fails and reading stops
        // (or, once in 9362 salts, its size field is below 7 and it is a broken header).
        EXPECT_TRUE(scope.ui.Logged(TEXT_HEADER_BROKEN));
        if (opened.archive.FatalError()) {
            EXPECT_TRUE(scope.ui.Logged(TEXT_ENCRYPTED_CRC));
        }
        EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_CHECKSUM);
        if (opened.archive.FatalError()) {
            EXPECT_EQ(Next(opened.archive), 0u);
        }
    }
}

// A deciphered header that fails its CRC changes nothing: noise that looks like a main header
// without the encryption flag must not make the next read take the headers as plain.
TEST(Format15Headers, FailingDecipheredHeaderChangesNothing)
{
    ProtectedPassword password;
    password.Set(L"secret");
    ArchiveEncryptor15 encryptor;
    ASSERT_TRUE(encryptor.SetPassword(password));
    std::vector<uint8_t> fake = MainHeader(0);
    fake[0] ^= 0xFF;  // a main header without the encryption flag and with a wrong CRC
    fake.resize(16, 0);
    encryptor.StartStream();
    encryptor.EncryptBlocks(fake.data(), fake.size());
    std::vector<uint8_t> salt(encryptor.Salt(), encryptor.Salt() + 8);
    std::vector<uint8_t> bytes = Concat({Start(MAIN15_ENCRYPTED_HEADERS), salt, fake});
    EngineTestScope scope;
    Opened opened(bytes, true, L"secret");
    ASSERT_TRUE(opened.identified);
    EXPECT_EQ(Next(opened.archive), 0u);
    EXPECT_TRUE(opened.archive.FatalError());
    EXPECT_TRUE(opened.archive.encrypted_headers);
    EXPECT_FALSE(opened.archive.main.block.size != MAIN15_SIZE);
    EXPECT_TRUE(scope.ui.Logged(TEXT_ENCRYPTED_CRC));
    EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_CHECKSUM);
}

// The old block types whose CRC plain archives never check are checked once deciphered: a
// wrong password turns a header into noise, and noise with one of those type bytes must still
// count as a wrong key, not lead the reading into the noise.
TEST(Format15Headers, DecipheredOldBlockTypesAreVerified)
{
    for (uint8_t type : {uint8_t(TYPE15_OLD_AUTHENTICITY), uint8_t(TYPE15_OLD_SIGNATURE)}) {
        ProtectedPassword password;
        password.Set(L"secret");
        ArchiveEncryptor15 encryptor;
        ASSERT_TRUE(encryptor.SetPassword(password));
        std::vector<uint8_t> fake = BuildHeader15(type, BLOCK15_DATA_SIZE, {0x00, 0x00, 0x10, 0x00});
        fake[0] ^= 0xFF;
        fake.resize(16, 0);
        encryptor.StartStream();
        encryptor.EncryptBlocks(fake.data(), fake.size());
        std::vector<uint8_t> salt(encryptor.Salt(), encryptor.Salt() + 8);
        EngineTestScope scope;
        Opened opened(Concat({Start(MAIN15_ENCRYPTED_HEADERS), salt, fake}), true, L"secret");
        ASSERT_TRUE(opened.identified) << int(type);
        EXPECT_EQ(Next(opened.archive), 0u) << int(type);
        EXPECT_TRUE(opened.archive.FatalError()) << int(type);
        EXPECT_TRUE(scope.ui.Logged(TEXT_ENCRYPTED_CRC)) << int(type);
        EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_CHECKSUM) << int(type);
    }
}
