#include "platform/Format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

template <typename... Args>
std::wstring Fmt(const wchar_t* pattern, const Args&... args)
{
    wchar_t out[256];
    FormatText(out, 256, pattern, args...);
    return out;
}

}  // namespace

TEST(FormatText, Conversions)
{
    EXPECT_EQ(Fmt(L"%s and %s", L"a", L"b"), L"a and b");
    EXPECT_EQ(Fmt(L"%d|%u|%i", -5, 7u, 42), L"-5|7|42");
    EXPECT_EQ(Fmt(L"%02d:%03d", 7, 5), L"07:005");
    EXPECT_EQ(Fmt(L"%4d|%-4d|", 12, 12), L"  12|12  |");
    EXPECT_EQ(Fmt(L"%4d-%02d-%02d-%02d-%02d-%02d-%03d", 2026, 1, 2, 3, 4, 5, 6), L"2026-01-02-03-04-05-006");
    EXPECT_EQ(Fmt(L"%x %X %08x", 255, 255, 0xBEEFu), L"ff FF 0000beef");
    EXPECT_EQ(Fmt(L"%I64d %lld %ld %hd", -1LL, 2LL, 3L, 4), L"-1 2 3 4");
    EXPECT_EQ(Fmt(L"%c%c", L'x', 0x4E2D), L"x\x4E2D");
    EXPECT_EQ(Fmt(L"100%%"), L"100%");
    EXPECT_EQ(Fmt(L"%.3s|%5s|%-5s|", L"abcdef", L"ab", L"ab"), L"abc|   ab|ab   |");
    EXPECT_EQ(Fmt(L"%d", INT64_MIN), L"-9223372036854775808");
    EXPECT_EQ(Fmt(L"%u", 18446744073709551615ull), L"18446744073709551615");
    // "%s" is a wide string on every target, Chinese included.
    EXPECT_EQ(Fmt(L"无法打开 %s", L"文件.txt"), L"无法打开 文件.txt");
}

TEST(FormatText, PatternsFromOutsideNeverReadBeyondTheArguments)
{
    // A replaced text may carry more conversions than the kind has parameters, or the wrong
    // ones: missing values show nothing and wrong types show a neutral form.
    EXPECT_EQ(Fmt(L"%s %s %s", L"only"), L"only  ");
    EXPECT_EQ(Fmt(L"[%d]", L"text"), L"[]");
    EXPECT_EQ(Fmt(L"[%s]", 12), L"[12]");
    EXPECT_EQ(Fmt(L"[%n%p%q]", 1), L"[%n%p%q]");
    EXPECT_EQ(Fmt(L"cut %"), L"cut %");
    EXPECT_EQ(Fmt(L"cut %0"), L"cut %0");
    EXPECT_EQ(Fmt(L"%s", static_cast<const wchar_t*>(nullptr)), L"");
    wchar_t out[8];
    EXPECT_EQ(FormatText(out, 8, nullptr), 0u);
    EXPECT_EQ(out[0], 0);
}

TEST(FormatText, OutputIsBoundedAndTerminated)
{
    wchar_t out[6];
    for (wchar_t& c : out) c = L'#';
    EXPECT_EQ(FormatText(out, 5, L"%s-%d", L"abcdef", 99), 4u);
    EXPECT_EQ(std::wstring(out), L"abcd");
    EXPECT_EQ(out[5], L'#');  // nothing past the given size
    // A huge width costs no more than the buffer.
    wchar_t small[4];
    FormatText(small, 4, L"%999999999d", 1);
    EXPECT_EQ(std::wstring(small), L"   ");
    // Size 1 gives an empty text; size 0 writes nothing.
    wchar_t one[1] = {L'#'};
    FormatText(one, 1, L"abc");
    EXPECT_EQ(one[0], 0);
    wchar_t none[1] = {L'#'};
    EXPECT_EQ(FormatText(none, 0, L"abc"), 0u);
    EXPECT_EQ(none[0], L'#');
}
