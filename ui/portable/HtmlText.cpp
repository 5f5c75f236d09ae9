// Conversions between the script's text and what the text view shows. The text comes from the
// archive comment, so every scan is bounded by the text's end; a tag or entity that never closes
// runs to the end instead of past it.
#include "ui/portable/HtmlText.h"


namespace {

wchar_t Lower(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Case-insensitive ASCII prefix test at position i.
bool StartsWithAt(const std::wstring& text, size_t i, const wchar_t* word)
{
    for (size_t k = 0; word[k] != 0; ++k) {
        if (i + k >= text.size() || Lower(text[i + k]) != word[k]) return false;
    }
    return true;
}

}  // namespace

bool LooksLikeHtml(const std::wstring& text)
{
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != L'<' || text[i + 1] != L'/') continue;
        for (size_t k = 2; k <= 19 && i + k < text.size(); ++k)
            if (text[i + k] == L'>') return true;
    }
    return false;
}

std::wstring PlainTextToHtml(const std::wstring& text)
{
    std::wstring out = L"<style>body{font-family:\"Arial\";font-size:12;}</style>";
    out.reserve(out.size() + text.size() * 2);
    size_t i = 0;
    while (i < text.size()) {
        // Count a run of CR LF pairs.
        size_t pairs = 0;
        while (i + 2 * pairs + 1 < text.size() && text[i + 2 * pairs] == L'\r' &&
               text[i + 2 * pairs + 1] == L'\n')
            ++pairs;
        if (pairs >= 2) {
            for (size_t k = 1; k < pairs; ++k) out += L"<br>";
            i += 2 * pairs;
            continue;
        }
        wchar_t c = text[i];
        if (c == L' ' && i > 0 && text[i - 1] == L' ')
            out += L"&nbsp;";
        else
            out.push_back(c);
        ++i;
    }
    return out;
}

std::wstring HtmlToPlainText(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    bool html = LooksLikeHtml(text);
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        wchar_t c = text[i];
        if (c == L'<') {
            if (StartsWithAt(text, i, L"</p>"))
                out += L"\r\n\r\n";
            else if (StartsWithAt(text, i, L"<br>"))
                out += L"\r\n";
            if (StartsWithAt(text, i, L"<style>")) {
                size_t close = text.find(L"</", i);
                while (close != std::wstring::npos && !StartsWithAt(text, close, L"</style>"))
                    close = text.find(L"</", close + 2);
                i = close == std::wstring::npos ? n : close + 8;
            } else {
                size_t close = text.find(L'>', i);
                i = close == std::wstring::npos ? n : close + 1;
            }
            continue;
        }
        if (html && (c == L'\r' || c == L'\n')) {
            if (!out.empty() && out.back() != L' ') out.push_back(L' ');
            ++i;
            continue;
        }
        if (html && c == L'&') {
            size_t limit = i + 20 < n ? i + 20 : n - 1;
            size_t semi = std::wstring::npos;
            for (size_t k = i + 1; k <= limit && k < n; ++k)
                if (text[k] == L';') {
                    semi = k;
                    break;
                }
            if (semi != std::wstring::npos) {
                i = semi + 1;
                continue;
            }
        }
        if (!(c == L' ' && !out.empty() && out.back() == L' ')) out.push_back(c);
        ++i;
    }
    return out;
}

std::wstring ComposeDocument(const std::wstring& text)
{
    bool html = LooksLikeHtml(text);
    std::wstring document = L"<html>";
    document += L"<head><meta http-equiv=\"content-type\" content=\"text/html; charset=";
    document += L"utf-8\"></head>";
    size_t start = 0;
    while (start < text.size() && text[start] == L' ') ++start;
    // A text with its own html element keeps its body and end; only the head is replaced.
    if (StartsWithAt(text, start, L"<html>")) {
        document.append(text, start + 6, std::wstring::npos);
    } else {
        document += text;
        document += L"</html>";
    }
    return html ? document : PlainTextToHtml(document);
}
