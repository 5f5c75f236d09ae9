// The text view's conversions: HTML detection, plain text to HTML, HTML to plain text.
#include <gtest/gtest.h>

#include <string>

#include "ui/portable/HtmlText.h"

namespace {

const std::wstring STYLE = L"<style>body{font-family:\"Arial\";font-size:12;}</style>";

TEST(HtmlText, LooksLikeHtml)
{
    struct {
        const wchar_t* text;
        bool html;
    } CASES[] = {
        {L"plain text", false},
        {L"a </b> b", true},
        {L"<b>open only", false},
        {L"</", false},
        {L"</abcdefghijklmnopq>", true},    // ">" at position 19 from the "<"
        {L"</abcdefghijklmnopqr>", false},  // position 20 is too far
        {L"x </b", false},
    };
    for (auto& c : CASES) EXPECT_EQ(LooksLikeHtml(c.text), c.html) << &c - CASES;
}

TEST(HtmlText, PlainTextToHtmlLineBreaksAndSpaces)
{
    struct {
        const wchar_t* in;
        const wchar_t* out;
    } CASES[] = {
        {L"one\r\ntwo", L"one\r\ntwo"},
        {L"one\r\n\r\ntwo", L"one<br>two"},
        {L"one\r\n\r\n\r\ntwo", L"one<br><br>two"},
        {L"a   b", L"a &nbsp;&nbsp;b"},
        {L"<&>", L"<&>"},
        {L"", L""},
    };
    for (auto& c : CASES) EXPECT_EQ(PlainTextToHtml(c.in), STYLE + c.out) << &c - CASES;
}

TEST(HtmlText, HtmlToPlainText)
{
    struct {
        const wchar_t* in;
        const wchar_t* out;
    } CASES[] = {
        {L"<p>One</p><p>Two</p>", L"One\r\n\r\nTwo\r\n\r\n"},
        {L"a<br>b</b>", L"a\r\nb"},
        {L"x&nbsp;y</b>", L"xy"},
        {L"<style>p{}</style>Hi</i>", L"Hi"},
        {L"<STYLE>never closed", L""},
        {L"line\r\nnext</b>", L"line next"},
        {L"plain\r\ntext &amp; more", L"plain\r\ntext &amp; more"},  // not HTML: kept
        {L"a    b", L"a b"},
        {L"<unclosed", L""},
        {L"tail & no semicolon</b>", L"tail & no semicolon"},
    };
    for (auto& c : CASES) EXPECT_EQ(HtmlToPlainText(c.in), c.out) << &c - CASES;
}

TEST(HtmlText, ComposeDocument)
{
    const std::wstring HEAD =
        L"<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">"
        L"</head>";
    struct {
        const wchar_t* in;
        std::wstring out;
    } CASES[] = {
        // Plain text: wrapped, then the whole document goes through the plain-text conversion.
        {L"one\r\n\r\ntwo  three", STYLE + HEAD + L"one<br>two &nbsp;three</html>"},
        {L"", STYLE + HEAD + L"</html>"},
        // HTML: passed through without the style line.
        {L"<b>bold</b>", HEAD + L"<b>bold</b></html>"},
        // Its own html element (any case, after spaces): the generated head replaces nothing
        // of the text but its opening tag.
        {L"  <HTML><body><p>x</p></body></HTML>", HEAD + L"<body><p>x</p></body></HTML>"},
        // Spaces before a text without html element stay in the body.
        {L"  <p>a</p>", HEAD + L"  <p>a</p></html>"},
        // Malformed markup is the browser's business: carried over as it is.
        {L"<p>open <b>never closed</p><", HEAD + L"<p>open <b>never closed</p><</html>"},
        {L"<html>", STYLE + HEAD},
    };
    for (auto& c : CASES) EXPECT_EQ(ComposeDocument(c.in), c.out) << &c - CASES;
}

}  // namespace
