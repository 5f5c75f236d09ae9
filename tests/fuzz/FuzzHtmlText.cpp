// The text view's conversions on any text (the input read as UTF-16LE): none may read past its
// input, and each keeps the promise the view relies on: the composed document always carries the
// head that declares UTF-8, and plain text made ready for the browser has no run of spaces (the
// browser would fold it) and no blank-line run left as bare line ends.
#include "ui/portable/HtmlText.h"
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::wstring text;
    for (size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));

    (void)LooksLikeHtml(text);
    (void)HtmlToPlainText(text);

    std::wstring html = PlainTextToHtml(text);
    if (html.find(L"  ") != std::wstring::npos) std::abort();
    if (html.find(L"\r\n\r\n") != std::wstring::npos) std::abort();

    std::wstring document = ComposeDocument(text);
    if (document.find(L"<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>") ==
        std::wstring::npos)
        std::abort();
    return 0;
}
