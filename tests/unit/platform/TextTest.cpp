/*
 * Tests the text helpers: bounded copy and append, UTF-8 decode and encode including surrogates,
 * little-endian unit conversion, integer formatting and parsing, and percentages. It also covers
 * command-line word splitting, case-insensitive comparison, ANSI and archive text decoding,
 * GrowBuffer, TextList and composition of combining marks. Sizes given to these helpers are
 * capacities that include the terminator, and many cases probe them at the exact limit.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/ScriptedInterface.h"

TEST(Text, BoundedCopies)
{
    wchar_t w[4] = {L'#', L'#', L'#', L'#'};
    // Size 0 returns nullptr. Any other size returns a pointer to the written terminator, which is
    // w+3 after 'abc'.
    EXPECT_EQ(CopyBounded(w, L"abc", 0), nullptr);
    EXPECT_EQ(w[0], L'#');  // size 0 writes nothing
    EXPECT_EQ(CopyBounded(w, L"abc", 1), w);
    EXPECT_EQ(w[0], 0);     // size 1 writes only the terminator
    EXPECT_EQ(CopyBounded(w, L"abcdef", 4), w + 3);
    EXPECT_STREQ(w, L"abc");
    AppendBounded(w, L"x", 4);
    EXPECT_STREQ(w, L"abc");  // full: unchanged
    wchar_t v[6] = L"ab";
    // Appending fills up to size-1 cells: 'ab' plus 'cde' take 5 cells and the terminator takes
    // the sixth.
    AppendBounded(v, L"cdef", 6);
    EXPECT_STREQ(v, L"abcde");
    char b[4];
    CopyBounded(b, "hello", 4);
    EXPECT_STREQ(b, "hel");
    char c[8] = "ab";
    AppendBounded(c, "cd", 8);
    EXPECT_STREQ(c, "abcd");
}

TEST(Text, DecodeUtf8)
{
    struct Case {
        const char* name;
        const char* bytes;
        size_t size;
        std::wstring expected;
        bool ok;
    };
    // Size is the output capacity. Running out of room stops decoding but still returns true,
    // while malformed input returns false. The overlong C0 AF decodes as (0<<6)|0x2F, which is
    // '/'.
    const Case CASES[] = {
        {"ascii", "abc", 16, L"abc", true},
        {"four-byte to a surrogate pair", "\xF0\x9F\x98\x80", 16, std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, true},
        {"bad continuation stops", "\xC3\x28", 16, L"", false},
        {"above 0x10FFFF is dropped, decoding goes on", "\xF4\x90\x80\x80z", 16, L"z", false},
        {"pair does not fit in size 2", "\xF0\x9F\x98\x80", 2, L"", true},
        {"cut at a character boundary", "ab\xE4\xB8\xAD", 3, L"ab", true},
        {"three-byte surrogate is kept", "\xED\xA0\x80", 16, std::wstring{wchar_t(0xD800)}, true},
        {"overlong form as it decodes", "\xC0\xAF", 16, L"/", true},
        {"Chinese", "\xE4\xB8\xAD\xE6\x96\x87", 16, L"中文", true},
        {"bad lead byte", "a\xFF" "b", 16, L"a", false},
        {"truncated sequence at the end", "a\xE4\xB8", 16, L"a", false},
    };
    for (const Case& c : CASES) {
        wchar_t out[16];
        bool ok = DecodeUtf8(c.bytes, out, c.size);
        EXPECT_EQ(std::wstring(out), c.expected) << c.name;
        EXPECT_EQ(ok, c.ok) << c.name;
    }
}

TEST(Text, EncodeUtf8AndRawUnits)
{
    char out[16];
    const wchar_t lone[] = {wchar_t(0xD800), 0};
    // A lone surrogate is encoded as its own three bytes, while a pair is joined into one
    // four-byte sequence.
    EncodeUtf8(lone, out, sizeof out);
    EXPECT_STREQ(out, "\xED\xA0\x80");
    const wchar_t pair[] = {wchar_t(0xD83D), wchar_t(0xDE00), L'a', 0};
    EncodeUtf8(pair, out, sizeof out);
    EXPECT_STREQ(out, "\xF0\x9F\x98\x80" "a");
    // A character whose bytes do not fit ends the output.
    EncodeUtf8(L"a\x4E2D", out, 3);
    EXPECT_STREQ(out, "a");
    // This character needs two bytes, which together with the terminator fill the 3 cells exactly.
    EncodeUtf8(L"\x00E9", out, 3);
    EXPECT_STREQ(out, "\xC3\xA9");

    const uint8_t bytes[] = {'a', 0, 0x2D, 0x4E, 0, 0, 'z', 0};
    wchar_t units[4] = {L'#', L'#', L'#', L'#'};
    // Bytes are paired low first, so 0x2D,0x4E gives 0x4E2D. Conversion stops after writing the 0
    // unit.
    UnitsFromBytesLE(bytes, units, 4);
    EXPECT_EQ(units[0], L'a');
    EXPECT_EQ(units[1], wchar_t(0x4E2D));
    EXPECT_EQ(units[2], 0);
    EXPECT_EQ(units[3], L'#');  // stops after the 0 unit
    uint8_t back[8];
    std::memset(back, 0xEE, sizeof back);
    // Writes 6 bytes, covering the three units through the 0 unit, and leaves back[6] untouched.
    UnitsToBytesLE(units, back, 4);
    EXPECT_EQ(0, std::memcmp(back, bytes, 6));
    EXPECT_EQ(back[6], 0xEE);

    // The file-system boundary keeps names whole, lone surrogates included.
    std::wstring name = L"a\x4E2D";
    name.push_back(wchar_t(0xDC00));
    // The round trip keeps the lone low surrogate as well.
    EXPECT_EQ(FromUtf8(ToUtf8(name.c_str()).c_str()), name);
}

TEST(Text, NumbersAndPercent)
{
    wchar_t out[32];
    // With room for only two digits, 12345 keeps its last two digits, '45'.
    FormatInt64(12345, out, 3);
    EXPECT_STREQ(out, L"45");
    FormatInt64(-7, out, 3);
    EXPECT_STREQ(out, L"-7");
    FormatInt64(0, out, 32);
    EXPECT_STREQ(out, L"0");
    FormatInt64(INT64_MIN, out, 32);
    EXPECT_STREQ(out, L"-9223372036854775808");

    // Parsing stops at the first non-digit; with no leading digit the result is 0.
    EXPECT_EQ(ParseInt64(L"-42x"), -42);
    EXPECT_EQ(ParseInt64(L"x"), 0);
    EXPECT_EQ(ParseInt64(L"18446744073709551617"), 1);  // wraps modulo 2^64

    // The percentage is capped at 100. A zero total gives 100 unless the part is also 0. One of
    // three truncates to 33.
    EXPECT_EQ(PercentOf(150, 100), 100);
    EXPECT_EQ(PercentOf(5, 0), 100);
    EXPECT_EQ(PercentOf(0, 0), 0);
    EXPECT_EQ(PercentOf(1, 3), 33);
    // Sizes beyond 2^56 take the divide-first path instead of overflowing.
    EXPECT_EQ(PercentOf(INT64_MAX, INT64_MAX), 100);
    EXPECT_EQ(PercentOf(INT64_MAX / 4, INT64_MAX), 25);
}

TEST(Text, NextCommandWord)
{
    // Quotes group a word and are dropped, so '"a b"c' gives 'a bc'. A doubled quote gives one
    // literal quote, so '""d' gives '"d'.
    const wchar_t* text = L" \"a b\"c \"\"d";
    wchar_t word[16];
    const wchar_t* p = NextCommandWord(text, word, 16);
    EXPECT_STREQ(word, L"a bc");
    p = NextCommandWord(p, word, 16);
    EXPECT_STREQ(word, L"\"d");
    EXPECT_EQ(*p, 0);
    // When nothing or only blanks remain, the result is nullptr.
    EXPECT_EQ(NextCommandWord(p, word, 16), nullptr);
    EXPECT_EQ(NextCommandWord(L" \t ", word, 16), nullptr);
    // A long word is cut but consumed whole.
    p = NextCommandWord(L"abcdef gh", word, 4);
    EXPECT_STREQ(word, L"abc");
    EXPECT_STREQ(p, L" gh");
    // A null buffer with size 0 just skips the word.
    EXPECT_STREQ(NextCommandWord(L"x y", nullptr, 0), L" y");
}

TEST(Text, CaseAndComparison)
{
    EXPECT_EQ(UpperChar(L'a'), L'A');
    EXPECT_EQ(UpperChar(L'1'), L'1');
    // Uppercasing also covers 0xE9, which becomes 0xC9.
    EXPECT_EQ(UpperChar(wchar_t(0xE9)), wchar_t(0xC9));
    EXPECT_EQ(UpperCharFixedI(L'i'), L'I');
    EXPECT_EQ(CompareIgnoreCase(L"Hello", L"hELLO"), 0);
    // The comparison results are exactly -1, 0 and 1.
    EXPECT_EQ(CompareIgnoreCase(L"abc", L"abd"), -1);
    EXPECT_EQ(CompareIgnoreCase(L"abd", L"ABC"), 1);
    EXPECT_EQ(CompareIgnoreCaseN(L"abcX", L"ABCy", 3), 0);
    // Within n characters a shorter string differs; an n beyond both ends of equal strings still
    // compares equal.
    EXPECT_NE(CompareIgnoreCaseN(L"abc", L"abcd", 10), 0);
    EXPECT_EQ(CompareIgnoreCaseN(L"ab", L"AB", 10), 0);
}

TEST(Text, AnsiRoundTripAndArchiveText)
{
    wchar_t wide[16];
    char bytes[16];
    EXPECT_TRUE(DecodeAnsi("plain", wide, 16));
    EXPECT_STREQ(wide, L"plain");
    EXPECT_TRUE(EncodeAnsi(L"plain", bytes, 16));
    EXPECT_STREQ(bytes, "plain");
    DecodeAnsi("0123456789", wide, 4);
    EXPECT_EQ(wide[3], 0);  // the last cell is always the terminator
    // TEXT_UTF8 decodes the three bytes as a single character.
    DecodeArchiveText("\xE4\xB8\xAD", wide, 16, TEXT_UTF8);
    EXPECT_STREQ(wide, L"中");
    DecodeArchiveText("abc", wide, 16, TEXT_OEM);
    EXPECT_STREQ(wide, L"abc");
}

TEST(GrowBuffer, GrowsKeepsContentsAndEnforcesItsLimit)
{
    GrowBuffer<uint8_t> plain;
    // A thousand pushes force the buffer to grow, and every value is checked afterwards.
    for (uint32_t i = 0; i < 1000; i++) plain.Push(static_cast<uint8_t>(i));
    ASSERT_EQ(plain.Length(), 1000u);
    for (uint32_t i = 0; i < 1000; i++) ASSERT_EQ(plain[i], static_cast<uint8_t>(i));

    GrowBuffer<wchar_t> secret(0, true);
    secret.Append(L"password", 8);
    secret.Add(500);  // moves to a new block; the old one is wiped and freed
    // After Add(500) moves the data, the first 8 units still hold 'password'.
    EXPECT_EQ(0, std::memcmp(secret.Data(), L"password", 8 * sizeof(wchar_t)));

    ScriptedInterface ui;
    ScopedInterface scope(ui);
    // A buffer limited to 100 elements accepts Add(100). One more element shows the limit text
    // with 100, then the memory text, and throws ZOF_EXIT_MEMORY.
    GrowBuffer<uint8_t> limited(100);
    limited.Add(100);
    try {
        limited.Add(1);
        ADD_FAILURE() << "growing past the limit must end the run";
    } catch (ZOF_EXIT code) {
        EXPECT_EQ(code, ZOF_EXIT_MEMORY);
    }
    EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_MEMORY);
    ASSERT_EQ(ui.lines.size(), 2u);
    EXPECT_EQ(ui.lines[0], L"Maximum allowed array size (100) is exceeded");
    EXPECT_EQ(ui.lines[1], L"没有足够的内存");
}

TEST(TextList, AddReadRewindClear)
{
    TextList list;
    list.AddString(L"one");
    // A null string is stored as an empty one.
    list.AddString(nullptr);
    list.AddString(L"three");
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_STREQ(list.Next(), L"one");
    EXPECT_STREQ(list.Next(), L"");
    wchar_t small[4];
    // NextInto copies the next string, cut to 3 characters, and returns true.
    EXPECT_TRUE(list.NextInto(small, 4));
    EXPECT_STREQ(small, L"thr");
    EXPECT_EQ(list.Next(), nullptr);
    // Rewind restarts reading from the first string; Clear empties both the count and the reading
    // position.
    list.Rewind();
    EXPECT_STREQ(list.Next(), L"one");
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.Next(), nullptr);
}

TEST(Text, ComposeText)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* composed;
    } cases[] = {
        {L"cafe\u0301", L"caf\u00E9"},
        {L"A\u030A\\o\u0308.txt", L"\u00C5\\\u00F6.txt"},
        {L"plain.txt", L"plain.txt"},
        {L"\u00E9 already", L"\u00E9 already"},
        {L"", L""},
    };
    // A base letter followed by a combining mark becomes the precomposed character in every part
    // of a path. Text with nothing to compose, including empty text, is unchanged.
    for (const Case& c : cases) {
        wchar_t buffer[64];
        CopyBounded(buffer, c.text, 64);
        ComposeText(buffer, 64);
        EXPECT_STREQ(buffer, c.composed);
    }
}
