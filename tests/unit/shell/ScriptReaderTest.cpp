// Line, field and block reading of the comment script, including overlong lines, unbalanced
// quotes and braces.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "shell/portable/ScriptReader.h"

namespace {

// Expands %NAME% from a table; unknown names stay as written, like the system's expansion.
class TableExpander : public ValueExpander {
public:
    // Names map to replacement values by exact, case-sensitive lookup, since the keys are plain
    // std::wstring in a std::map.
    std::map<std::wstring, std::wstring> vars;
    // Scans the text once. At a '%' it looks for the next '%', and if the name between them is in
    // the table, it appends the value and jumps past the closing '%'. In every other case it
    // copies one character and moves on, so an unknown "%missing%" comes out exactly as written.
    void Expand(const wchar_t* text, wchar_t* out, size_t capacity) const override
    {
        std::wstring s = text;
        std::wstring r;
        size_t i = 0;
        while (i < s.size()) {
            // close stays npos when the current character is not '%' or no second '%' follows, and
            // then no lookup is made.
            size_t close = s[i] == L'%' ? s.find(L'%', i + 1) : std::wstring::npos;
            auto it = close == std::wstring::npos ? vars.end()
                                                  : vars.find(s.substr(i + 1, close - i - 1));
            if (it != vars.end()) {
                r += it->second;
                i = close + 1;
            } else {
                r.push_back(s[i++]);
            }
        }
        // At most capacity - 1 characters are copied so that the terminating zero always fits, and
        // a longer result is cut.
        size_t n = std::min(r.size(), capacity - 1);
        std::copy(r.begin(), r.begin() + n, out);
        out[n] = 0;
    }
};

// Holds one result of ReadScriptLine: copies of the key and value buffers, and the two flags it
// reported.
struct Line {
    std::wstring key, value;
    bool hasEquals, cut;
};

// Calls ReadScriptLine again and again over the same buffers, resuming from the pointer it
// returns, until it returns null. With withValue false no value buffer is passed, so the whole
// line lands in the key.
std::vector<Line> ReadAll(const std::wstring& text, size_t capacity, bool withValue,
                          const ValueExpander* expander = nullptr)
{
    std::vector<Line> lines;
    std::vector<wchar_t> key(capacity), value(capacity);
    const wchar_t* p = text.c_str();
    // The 100000-call cap ends the loop even if the reader never returns null.
    for (int guard = 0; guard < 100000; ++guard) {
        // Both flags are set to true before every call, so any false in the results was written by
        // the reader.
        bool eq = true, cut = true;
        p = ReadScriptLine(p, key.data(), withValue ? value.data() : nullptr, &eq, &cut, capacity,
                           expander);
        // A null return means the text is used up, and no line is recorded for it.
        if (p == nullptr) break;
        lines.push_back({key.data(), withValue ? value.data() : L"", eq, cut});
    }
    return lines;
}

TEST(ScriptReader, SplitsLinesAtEveryKindOfLineEnd)
{
    // "\r\n", "\n" and a lone "\r" each end one line, and the final "\r" adds no empty fifth line.
    auto lines = ReadAll(L"a=1\r\nb=2\nc=3\rd=4\r", 64, true);
    ASSERT_EQ(lines.size(), 4u);
    const wchar_t* keys[] = {L"a", L"b", L"c", L"d"};
    const wchar_t* values[] = {L"1", L"2", L"3", L"4"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[i].key, keys[i]) << i;
        EXPECT_EQ(lines[i].value, values[i]) << i;
        EXPECT_TRUE(lines[i].hasEquals);
        EXPECT_FALSE(lines[i].cut);
    }
}

TEST(ScriptReader, OnlyTheFirstEqualsSplitsAndEmptyLinesAreLines)
{
    // The blank line between "\n\n" is a line of its own with an empty key and no '='. The last
    // line is still read without a line end.
    auto lines = ReadAll(L"Setup=a=b\n\nText\nnovalue", 64, true);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].key, L"Setup");
    EXPECT_EQ(lines[0].value, L"a=b");
    EXPECT_EQ(lines[1].key, L"");
    EXPECT_FALSE(lines[1].hasEquals);
    EXPECT_EQ(lines[2].key, L"Text");
    EXPECT_FALSE(lines[2].hasEquals);
    EXPECT_EQ(lines[2].value, L"");
    EXPECT_EQ(lines[3].key, L"novalue");

    // Without a value buffer the "=" is part of the line.
    auto whole = ReadAll(L"a=b", 64, false);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].key, L"a=b");
}

TEST(ScriptReader, OverlongLineIsCutAndContinuesAsTheNextLine)
{
    std::wstring longLine(5000, L'x');
    // The first line gets SCRIPT_LINE_CAPACITY - 1 characters and cut = true. The rest of the 5000
    // characters arrives as the next line, then "Title=T", which makes three lines.
    auto lines = ReadAll(longLine + L"\nTitle=T", SCRIPT_LINE_CAPACITY, true);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].key.size(), SCRIPT_LINE_CAPACITY - 1);
    EXPECT_TRUE(lines[0].cut);
    EXPECT_EQ(lines[1].key.size(), 5000 - (SCRIPT_LINE_CAPACITY - 1));
    EXPECT_FALSE(lines[1].cut);
    EXPECT_EQ(lines[2].key, L"Title");

    // A line that fits exactly is not cut and gives no empty extra line.
    auto exact = ReadAll(std::wstring(SCRIPT_LINE_CAPACITY - 1, L'y') + L"\nz", SCRIPT_LINE_CAPACITY,
                         true);
    // A line of exactly capacity - 1 characters fills the buffer without being cut.
    ASSERT_EQ(exact.size(), 2u);
    EXPECT_FALSE(exact[0].cut);
    EXPECT_EQ(exact[1].key, L"z");
}

TEST(ScriptReader, ValuesAreExpandedFromTheEnvironment)
{
    TableExpander env;
    env.vars[L"sfxname"] = L"C:\\setup.exe";
    auto lines = ReadAll(L"Setup=%sfxname% /x %missing%", 64, true, &env);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value, L"C:\\setup.exe /x %missing%");
}

TEST(ScriptReader, NullAndEmptyTextGiveNoLine)
{
    wchar_t key[8], value[8];
    bool eq, cut;
    // Both null and empty text return null at once, so a caller's loop reads no line.
    EXPECT_EQ(ReadScriptLine(nullptr, key, value, &eq, &cut, 8, nullptr), nullptr);
    EXPECT_EQ(ReadScriptLine(L"", key, value, &eq, &cut, 8, nullptr), nullptr);
}

// name labels the failure through SCOPED_TRACE, and fields is the expected list in order.
struct FieldCase {
    const char* name;
    const wchar_t* value;
    std::vector<std::wstring> fields;
};

TEST(ScriptReader, SplitValueFieldCases)
{
    const FieldCase CASES[] = {
        {"plain fields, blanks after commas skipped", L"a, b,\tc", {L"a", L"b", L"c"}},
        {"quotes group a comma", L"\"a,b\",c", {L"a,b", L"c"}},
        {"doubled quote is literal", L"say \"\"hi\"\"", {L"say \"hi\""}},
        {"empty quoted field at the start", L"\"\",x", {L"", L"x"}},
        {"lone opening quote is a character", L"a\"b,c", {L"a\"b", L"c"}},
        {"empty middle field", L"D,app,,Tool", {L"D", L"app", L"", L"Tool"}},
        {"blanks before a field stay", L" a", {L" a"}},
    };
    for (const FieldCase& c : CASES) {
        SCOPED_TRACE(c.name);
        wchar_t field[64];
        const wchar_t* p = c.value;
        std::vector<std::wstring> got;
        // The size cap stops the loop if the returned pointer never advances.
        while (p != nullptr && got.size() < 10) {
            p = SplitValueField(p, field, 64);
            got.push_back(field);
            // Both a null return and a pointer at the terminating zero end the field list, so the
            // loop accepts either.
            if (p != nullptr && *p == 0) break;
        }
        EXPECT_EQ(got, c.fields);
    }
    // The buffer starts as "zz" so the check below shows that empty input clears it to an empty
    // string.
    wchar_t field[4] = L"zz";
    EXPECT_EQ(SplitValueField(L"", field, 4), nullptr);
    EXPECT_EQ(field[0], 0);
    // A field longer than the buffer is cut, and the next field still starts right.
    const wchar_t* next = SplitValueField(L"abcdef,g", field, 4);
    EXPECT_EQ(std::wstring(field), L"abc");
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(std::wstring(next), L"g");
}

TEST(ScriptReader, TextBlockWithBracesAndTrailingSpaces)
{
    // The leading "{" line is skipped, trailing blanks are trimmed, and lines are rejoined with
    // "\r\n". The text after "}" on the closing line is dropped, and p is left at the following
    // line.
    std::wstring text = L"{\r\nfirst line   \r\nsecond\r\n}rest ignored\r\nTitle=x";
    const wchar_t* p = text.c_str();
    EXPECT_EQ(ReadTextBlock(&p), L"first line\r\nsecond\r\n");
    EXPECT_EQ(std::wstring(p), L"Title=x");
}

TEST(ScriptReader, TextBlockWithoutBracesRunsToAClosingLineOrTheEnd)
{
    std::wstring text = L"line one\nline two";
    const wchar_t* p = text.c_str();
    // Each "\n" becomes "\r\n", the last line without a line end gets one too, and p stops at the
    // terminator.
    EXPECT_EQ(ReadTextBlock(&p), L"line one\r\nline two\r\n");
    EXPECT_EQ(*p, 0);

    // Only an opening line before any text is skipped; later "{" lines are text.
    std::wstring braces = L"{\n{\n";
    p = braces.c_str();
    EXPECT_EQ(ReadTextBlock(&p), L"");
    // "{b" comes after text, so it is kept as a line, and the bare "}" ends the block.
    std::wstring inner = L"a\n{b\n}";
    p = inner.c_str();
    EXPECT_EQ(ReadTextBlock(&p), L"a\r\n{b\r\n");
}

TEST(ScriptReader, TextBlockStopsAtItsSizeLimit)
{
    std::wstring line(4000, L'q');
    std::wstring text;
    // Each line adds 4000 + 2 characters to the block once it is rejoined with "\r\n".
    for (int i = 0; i < 80; ++i) text += line + L"\n";  // 320,000 characters
    const wchar_t* p = text.c_str();
    std::wstring block = ReadTextBlock(&p);
    // The checks together show that reading stops before a line that would pass
    // TEXT_BLOCK_MAX_CHARS, instead of cutting that line. The block stays under the limit, within
    // one line of it, and is a multiple of 4002.
    EXPECT_LE(block.size(), TEXT_BLOCK_MAX_CHARS);
    EXPECT_GT(block.size(), TEXT_BLOCK_MAX_CHARS - 4002 - 1);
    EXPECT_EQ(block.size() % 4002, 0u);  // only whole lines
}

TEST(ScriptReader, TextBlockKeepsACutLineTogether)
{
    // The 5000 characters are more than one script line holds, yet the block gives them back as a
    // single line with one "\r\n".
    std::wstring text = std::wstring(5000, L'w') + L"\n}";
    const wchar_t* p = text.c_str();
    std::wstring block = ReadTextBlock(&p);
    EXPECT_EQ(block, std::wstring(5000, L'w') + L"\r\n");
}

TEST(ScriptReader, UnescapeQuestionCases)
{
    // "\\\\" becomes one backslash and "\\n" a newline. Other escapes such as "\\t" and a trailing
    // lone backslash stay as written. In "\\\\n" the escaped backslash is consumed first, so the
    // 'n' stays a letter.
    struct {
        const wchar_t* in;
        const wchar_t* out;
    } CASES[] = {
        {L"a\\\\b", L"a\\b"},
        {L"line\\nnext", L"line\nnext"},
        {L"keep\\t", L"keep\\t"},
        {L"end\\", L"end\\"},
        {L"\\\\n", L"\\n"},
    };
    for (auto& c : CASES) {
        std::wstring s = c.in;
        // A writable, zero-terminated copy is made because UnescapeQuestion works in place on its
        // buffer.
        std::vector<wchar_t> buf(s.begin(), s.end());
        buf.push_back(0);
        UnescapeQuestion(buf.data());
        EXPECT_EQ(std::wstring(buf.data()), c.out);
    }
}

}  // namespace
