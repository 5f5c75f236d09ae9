// The message block: search in the module file (8-bit and UTF-16 markers, chunk borders, the
// archive signature), the line parser with its sections, escapes and limits, and the lookups.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "archive/ArchiveSignature.h"
#include "ui/portable/MessageCatalog.h"

namespace {

// An in-memory CatalogSource for the search and load tests. Bytes that Put or PutUtf16 add to fill
// a gap are set to 'x'.
class MemorySource : public CatalogSource {
public:
    std::vector<uint8_t> bytes;
    size_t position = 0;
    // Seeking to exactly the end is allowed and leaves Read returning 0; only offsets beyond the
    // end fail.
    bool Seek(uint64_t offset) override
    {
        if (offset > bytes.size()) return false;
        position = static_cast<size_t>(offset);
        return true;
    }
    size_t Read(void* buffer, size_t size) override
    {
        // Seek never lets position pass the size, and Read advances by at most what remains, so
        // this subtraction cannot wrap.
        size_t n = std::min(size, bytes.size() - position);
        if (n != 0) std::memcpy(buffer, bytes.data() + position, n);
        position += n;
        return n;
    }
    // Overwrites the bytes at 'at' and grows the buffer with 'x' when the text reaches past the
    // end, including any gap before 'at'.
    void Put(size_t at, const std::string& text)
    {
        if (bytes.size() < at + text.size()) bytes.resize(at + text.size(), 'x');
        std::memcpy(bytes.data() + at, text.data(), text.size());
    }
    // Writes each wide character as two bytes, low byte first, so the marker placed at 1001 starts
    // with the bytes '*', 0 at 1001 and 1002.
    void PutUtf16(size_t at, const std::wstring& text)
    {
        if (bytes.size() < at + 2 * text.size()) bytes.resize(at + 2 * text.size(), 'x');
        for (size_t i = 0; i < text.size(); ++i) {
            bytes[at + 2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
            bytes[at + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
        }
    }
};

// The signature bytes for FORMAT_NONE, held as a std::string so that Put can place them in a
// source.
const std::vector<uint8_t> SIGNATURE_BYTES = ArchiveSignatureBytes(FORMAT_NONE);
const std::string SIGNATURE(SIGNATURE_BYTES.begin(), SIGNATURE_BYTES.end());

// Feeds wide text straight to the line parser, without any search in a file.
MessageCatalog Parse(const std::wstring& text)
{
    MessageCatalog c;
    c.ParseText(text.c_str(), text.size());
    return c;
}

std::wstring Value(const MessageCatalog& c, const char* key)
{
    const std::wstring* v = c.Find(key);
    return v == nullptr ? L"<none>" : *v;
}

// Each key must be unique. Rows are counted by their first character: 's' for replaceable strings
// and '$' for dialog items.
TEST(MessageCatalog, KeyTableHasEveryRowOnce)
{
    size_t strings = 0, dialogs = 0;
    std::set<std::string> keys;
    for (size_t i = 0; i < CATALOG_KEY_COUNT; ++i) {
        const CatalogKeyRow& r = CATALOG_KEY_TABLE[i];
        EXPECT_TRUE(keys.insert(r.key).second) << r.key;
        if (r.key[0] == 's') ++strings;
        if (r.key[0] == '$') ++dialogs;
    }
    // Every string of the table can be replaced, and nothing else under "s:".
    const size_t tableStrings = 0
#define ZOF_STRING(name, id, text) + 1
#include "resources/Strings.inc"
#undef ZOF_STRING
        ;
    // The ZOF_STRING macro turns each row of Strings.inc into a "+ 1" term, so tableStrings is
    // that row count.
    EXPECT_EQ(strings, tableStrings);
    EXPECT_GE(strings, 63u);
    EXPECT_EQ(dialogs, 40u);
}

// The offsets near 8192 put the marker across a chunk border or just before one, in both
// encodings.
TEST(MessageCatalog, SearchFindsBothEncodingsAtAnyOffset)
{
    struct {
        const char* name;
        size_t offset;
        bool utf16;
    } CASES[] = {
        {"8-bit at start", 0, false},
        {"8-bit across the first chunk border", 8192 - 6, false},
        {"8-bit deep in the file", 300000, false},
        {"UTF-16 at an odd offset", 1001, true},
        {"UTF-16 straddling a chunk border", 8192 - 20, true},
        {"UTF-16 just before a border", 8192 - 31, true},
    };
    for (auto& c : CASES) {
        MemorySource src;
        // The file is the offset plus 600000 bytes long, so the whole block always lies inside it.
        src.bytes.assign(c.offset + 600000, 'x');
        if (c.utf16)
            src.PutUtf16(c.offset, L"***messages**\r\nIDS_ERROR Oops\r\n");
        else
            src.Put(c.offset, "***messages**\r\nIDS_ERROR Oops\r\n");
        // The offset is in bytes where the marker starts, for UTF-16 too (1001 in the odd-offset
        // case).
        MessageBlockLocation where = FindMessageBlock(src);
        EXPECT_TRUE(where.found) << c.name;
        EXPECT_EQ(where.offset, c.offset) << c.name;
        EXPECT_EQ(where.encoding, c.utf16 ? BLOCK_UTF16 : BLOCK_8BIT) << c.name;

        // LoadFrom searches again and parses the block; FindString with id 150 must then return
        // the text given for IDS_ERROR.
        MessageCatalog cat;
        EXPECT_TRUE(cat.LoadFrom(src, nullptr)) << c.name;
        std::wstring text;
        EXPECT_TRUE(cat.FindString(150, &text)) << c.name;
        EXPECT_EQ(text, L"Oops") << c.name;
    }
}

TEST(MessageCatalog, SearchStopsAtTheArchiveAndAfterTwoMegabytes)
{
    MemorySource behind;
    behind.bytes.assign(100000, 'x');
    // The signature at 5000 comes before the marker at 6000, so the search ends before the block.
    // LoadFrom fails and leaves the catalog empty.
    behind.Put(5000, SIGNATURE);
    behind.Put(6000, "***messages**\nIDS_ERROR x\n");
    EXPECT_FALSE(FindMessageBlock(behind).found);
    MessageCatalog cat;
    EXPECT_FALSE(cat.LoadFrom(behind, nullptr));
    EXPECT_TRUE(cat.Empty());

    MemorySource far;
    // A 3 MiB file with the marker at 5 << 19 = 2621440 bytes, beyond the two megabytes the search
    // covers.
    far.bytes.assign(3u << 20, 'x');
    far.Put((5u << 19), "***messages**\nIDS_ERROR x\n");  // 2.5 MiB
    EXPECT_FALSE(FindMessageBlock(far).found);

    MemorySource tiny;
    // A source holding only the marker, with no line after it, still counts as found; an empty
    // source does not.
    tiny.Put(0, "***messages**");
    EXPECT_TRUE(FindMessageBlock(tiny).found);
    MemorySource empty;
    EXPECT_FALSE(FindMessageBlock(empty).found);
}

// A module image whose one section ends at 500, followed by appended data.
MemorySource FakeModule()
{
    // Just enough header for ExecutableImageEnd: the value at 0x3C points to "PE\0\0" at 64, with
    // one section and an optional header of size 16. The section table therefore starts at 64 + 24
    // + 16 = 104.
    MemorySource src;
    src.bytes.assign(4096, 0);
    src.Put(0, "MZ");
    src.bytes[0x3C] = 64;
    src.Put(64, std::string("PE\0\0", 4));
    src.bytes[64 + 4 + 2] = 1;    // one section
    src.bytes[64 + 4 + 16] = 16;  // optional header size
    size_t section = 64 + 24 + 16;
    // A raw size of 300 at section byte 16 and raw data at 200 (byte 20) put the image end at 200
    // + 300 = 500.
    src.bytes[section + 16] = 300 & 0xFF;  // raw size 300
    src.bytes[section + 17] = 300 >> 8;
    src.bytes[section + 20] = 200;  // raw data at 200
    return src;
}

TEST(MessageCatalog, OnlyDataBehindTheModuleImageCounts)
{
    MemorySource src = FakeModule();
    EXPECT_EQ(ExecutableImageEnd(src), 500u);
    // The module's code holds both patterns as constants; neither may stop or start the search.
    src.Put(300, SIGNATURE);
    src.Put(320, "***messages**\nIDS_ERROR inside\n");
    src.Put(600, "***messages**\nIDS_ERROR appended\n");
    src.bytes[640] = 0;
    MessageCatalog cat;
    ASSERT_TRUE(cat.LoadFrom(src, nullptr));
    EXPECT_EQ(Value(cat, "s:IDS_ERROR"), L"appended");

    // A source that starts with "MZ" but holds no valid header gives 0.
    MemorySource notImage;
    notImage.Put(0, "MZ but nothing else");
    EXPECT_EQ(ExecutableImageEnd(notImage), 0u);
}

TEST(MessageCatalog, EntriesSectionsAndEscapes)
{
    MessageCatalog c = Parse(
        L"***messages***\r\n"
        L"IDS_ERROR   Problem\r\n"  // before any section: a string
        L"; a comment line\r\n"
        L":DIALOG STARTDLG\r\n"
        L"CAPTION\tMy Setup\r\n"
        L"IDOK,\"  Go  \"\r\n"
        L":STRINGS\n"
        L"IDS_DONE Finish\\n\\tnow \\\"q\\\" \\\\ \\x  \n"
        L":MENU MAIN\n"
        L"File &File\n"
        L":DIALOG\tLICENSEDLG extra words\n"
        L"SIZE 120*100\n"
        L"noseparator\n"
        L"  IDS_PAUSE indented is ignored\n"
        L":unknown section text\n");
    // An entry before any section header is a string, stored under "s:".
    EXPECT_EQ(Value(c, "s:IDS_ERROR"), L"Problem");
    EXPECT_EQ(Value(c, "$STARTDLG:CAPTION"), L"My Setup");
    // The quotes are removed, but the blanks inside them are kept.
    EXPECT_EQ(Value(c, "$STARTDLG:IDOK"), L"  Go  ");
    EXPECT_EQ(Value(c, "s:IDS_DONE"), L"Finish\n\tnow \"q\" \\ \\x");
    // Menu items are stored under "@" and the menu name, dialog items under "$" and the dialog
    // name; words after the dialog name are ignored.
    EXPECT_EQ(Value(c, "@MAIN:File"), L"&File");
    EXPECT_EQ(Value(c, "$LICENSEDLG:SIZE"), L"120*100");
    // The indented line, "noseparator", the comment and the unknown section line make no entry,
    // which leaves six.
    EXPECT_EQ(Value(c, "s:IDS_PAUSE"), L"<none>");
    EXPECT_EQ(c.entries.size(), 6u);
    EXPECT_FALSE(c.right_to_left);

    std::wstring out;
    EXPECT_TRUE(c.LookupDialogItem("STARTDLG", "CAPTION", &out));
    EXPECT_EQ(out, L"My Setup");
    EXPECT_FALSE(c.LookupDialogItem("RENAMEDLG", "CAPTION", &out));
    // By the test's comments, 144 has a value, 230 has a row but no value here, and 9999 has no
    // row.
    EXPECT_TRUE(c.FindString(144, &out));
    EXPECT_FALSE(c.FindString(230, &out));  // no value
    EXPECT_FALSE(c.FindString(9999, &out));  // no row
}

TEST(MessageCatalog, SectionNamesMustBeWholeWords)
{
    // ":DIALOGX" and ":STRINGSX" are not section names, so the lines after them stay strings.
    // ":DIRECTION RTL" sets right_to_left.
    MessageCatalog c = Parse(L":DIALOGX A\nCAPTION one\n:DIRECTION RTL\n:STRINGSX\nIDS_DONE two\n");
    EXPECT_EQ(Value(c, "s:CAPTION"), L"one");  // ":DIALOGX" named no section
    EXPECT_TRUE(c.right_to_left);
    EXPECT_EQ(Value(c, "s:IDS_DONE"), L"two");
    // A later ":DIRECTION LTR" clears it again.
    MessageCatalog off = Parse(L":DIRECTION RTL\n:DIRECTION LTR\n");
    EXPECT_FALSE(off.right_to_left);
}

TEST(MessageCatalog, LimitsOnKeysValuesAndResults)
{
    // The three lines are a 70000-character value ending in an escape, an 80-character key, and a
    // key whose separator comes after 101 characters.
    std::wstring longKey(80, L'K');
    std::wstring hugeValue(70000, L'v');
    MessageCatalog c = Parse(L"IDS_ERROR " + hugeValue + L"\\n\n" + longKey + L" x\n" +
                             L"A" + std::wstring(100, L'b') + L" too far\n");
    const std::wstring* v = c.Find("s:IDS_ERROR");
    ASSERT_NE(v, nullptr);
    // The stored value is cut to CATALOG_VALUE_MAX_CHARS; FindString's result has its own limit,
    // CATALOG_RESULT_MAX_CHARS.
    EXPECT_EQ(v->size(), CATALOG_VALUE_MAX_CHARS);
    std::wstring out;
    EXPECT_TRUE(c.FindString(150, &out));
    EXPECT_EQ(out.size(), CATALOG_RESULT_MAX_CHARS);
    // The long key is cut to 49 bytes; the key whose separator lies beyond 99 characters is no
    // entry at all.
    ASSERT_EQ(c.entries.size(), 2u);
    EXPECT_EQ(c.entries[1].key.size(), CATALOG_KEY_MAX_BYTES);

    // A long dialog name makes a long prefix: the key is still cut to 49 bytes.
    MessageCatalog section = Parse(L":DIALOG " + std::wstring(90, L'D') + L"\nCAPTION x\n");
    ASSERT_EQ(section.entries.size(), 1u);
    // "$" plus 48 D's makes 49 bytes, so ":CAPTION" is cut away entirely.
    EXPECT_EQ(section.entries[0].key, "$" + std::string(48, 'D'));
}

TEST(MessageCatalog, ValueQuotesAndTrailingBlanks)
{
    MessageCatalog c = Parse(L"A \"quoted\"  \t\nB \"open only\nC plain\"\nD \"\"\nE\t\n");
    // A closing quote is removed with the blanks and tabs after it. An unmatched opening or
    // closing quote is dropped, "" gives an empty value, and so does a separator with nothing
    // after it.
    EXPECT_EQ(Value(c, "s:A"), L"quoted");
    EXPECT_EQ(Value(c, "s:B"), L"open only");
    EXPECT_EQ(Value(c, "s:C"), L"plain");
    EXPECT_EQ(Value(c, "s:D"), L"");
    EXPECT_EQ(Value(c, "s:E"), L"");
}

TEST(MessageCatalog, TextEndsAtZeroAndFullValueDropsEscapes)
{
    std::wstring text = L"A one\n";
    text.push_back(0);
    text += L"B two\n";
    // A zero character ends the parsed text, so "B two" is never read.
    MessageCatalog c = Parse(text);
    EXPECT_EQ(c.entries.size(), 1u);

    MemorySource src;
    // The zero byte after "abc" ends the block in the file, so IDS_DONE is never loaded.
    src.Put(0, "***messages**\nIDS_ERROR abc");
    src.bytes.push_back(0);
    src.Put(src.bytes.size(), "\nIDS_DONE hidden\n");
    MessageCatalog loaded;
    ASSERT_TRUE(loaded.LoadFrom(src, nullptr));
    EXPECT_EQ(Value(loaded, "s:IDS_ERROR"), L"abc");
    EXPECT_EQ(Value(loaded, "s:IDS_DONE"), L"<none>");
}

// A "W*H" scale applies only with two numbers; 100*100, a zero part, a missing part or other text
// do not apply.
TEST(MessageCatalog, DialogScaleParsing)
{
    struct {
        const wchar_t* text;
        bool applies;
        int32_t w, h;
    } CASES[] = {
        {L"120*100", true, 120, 100}, {L"100*100", false, 0, 0}, {L"0*50", false, 0, 0},
        {L"50*", false, 0, 0},        {L"abc", false, 0, 0},     {L"80*150", true, 80, 150},
    };
    for (auto& c : CASES) {
        DialogScale s;
        EXPECT_EQ(ParseDialogScale(c.text, &s), c.applies);
        if (c.applies) {
            EXPECT_EQ(s.width_percent, c.w);
            EXPECT_EQ(s.height_percent, c.h);
        }
    }
}

TEST(MessageCatalog, DialogScalingKeepsFrameAndCentre)
{
    DialogScale s{120, 100};
    // A 400x300 window with a 6-pixel frame and a 24-pixel caption.
    DialogPlacement frame = ScaleDialogFrame({100, 50, 400, 300}, 388, 270, s);
    // The client width 388 becomes 388 * 120 / 100 = 465, plus the 12-pixel frame (400 - 388)
    // gives 477; the height stays 300 at 100%.
    EXPECT_EQ(frame.width, 388 * 120 / 100 + 12);
    EXPECT_EQ(frame.height, 300);
    // The window keeps its horizontal centre: x = 100 + (400 - 477) / 2 = 62.
    EXPECT_EQ(frame.x, 100 + (400 - frame.width) / 2);
    EXPECT_EQ(frame.y, 50);
    // Centring a doubled window placed at 0,0 would give negative coordinates; the expected
    // placement stays at 0,0.
    DialogPlacement corner = ScaleDialogFrame({0, 0, 400, 300}, 388, 270, {200, 200});
    EXPECT_EQ(corner.x, 0);
    EXPECT_EQ(corner.y, 0);
    // A child at (10,20) sized 100x14 scales x and width by 120% to 12 and 120, and keeps y and
    // height.
    DialogPlacement child = ScaleDialogChild({10, 20, 100, 14}, s);
    EXPECT_EQ(child.x, 12);
    EXPECT_EQ(child.y, 20);
    EXPECT_EQ(child.width, 120);
    EXPECT_EQ(child.height, 14);
}

}  // namespace
