// Case and code-page routines on POSIX. There are no ANSI or OEM code pages: single-byte text
// is read as Latin-1 (each byte one character) and written as Latin-1 with "?" for anything
// outside it. Upper-casing uses the C library's Unicode tables through a UTF-8 locale object
// when one exists, else ASCII and Latin-1 rules.
#include <clocale>
#include <cwctype>
#include <locale.h>

#include <cstdlib>
#include <string>
#include <utf8proc.h>

#include "platform/Text.h"

namespace {

locale_t UnicodeLocale()
{
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

wchar_t UpperChar(wchar_t c)
{
    uint32_t u = static_cast<uint32_t>(c);
    if (u >= L'a' && u <= L'z') return static_cast<wchar_t>(u - 0x20);
    if (u < 0x80 || (u >= 0xD800 && u <= 0xDFFF) || u > 0xFFFF) return c;
    locale_t locale = UnicodeLocale();
    if (locale != static_cast<locale_t>(nullptr)) {
        wint_t upper = towupper_l(static_cast<wint_t>(u), locale);
        // A mapping that leaves the 16-bit range would not fit one unit; keep the original.
        return upper <= 0xFFFF ? static_cast<wchar_t>(upper) : c;
    }
    if ((u >= 0xE0 && u <= 0xFE && u != 0xF7)) return static_cast<wchar_t>(u - 0x20);
    return c;
}

namespace {

int CompareUpper(const wchar_t* a, size_t lengthA, const wchar_t* b, size_t lengthB)
{
    size_t n = lengthA < lengthB ? lengthA : lengthB;
    for (size_t i = 0; i < n; i++) {
        uint32_t x = static_cast<uint16_t>(UpperChar(a[i]));
        uint32_t y = static_cast<uint16_t>(UpperChar(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return lengthA == lengthB ? 0 : (lengthA < lengthB ? -1 : 1);
}

}  // namespace

int CompareIgnoreCase(const wchar_t* a, const wchar_t* b)
{
    return CompareUpper(a, TextLength(a), b, TextLength(b));
}

int CompareIgnoreCaseN(const wchar_t* a, const wchar_t* b, size_t n)
{
    // The terminator counts as a character, as the system comparison does with given lengths.
    size_t lengthA = TextLength(a) + 1;
    size_t lengthB = TextLength(b) + 1;
    if (lengthA > n) lengthA = n;
    if (lengthB > n) lengthB = n;
    return CompareUpper(a, lengthA, b, lengthB);
}

bool DecodeAnsi(const char* source, wchar_t* destination, size_t size)
{
    if (destination == nullptr || size == 0) return false;
    destination[0] = 0;
    size_t used = 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(source != nullptr ? source : "");
    while (s[used] != 0 && used + 1 < size) {
        destination[used] = static_cast<wchar_t>(s[used]);
        used++;
    }
    destination[used] = 0;
    destination[size - 1] = 0;
    return used > 0 || (source != nullptr && source[0] == 0);
}

bool DecodeOem(const char* source, wchar_t* destination, size_t size)
{
    return DecodeAnsi(source, destination, size);
}

bool EncodeAnsi(const wchar_t* source, char* destination, size_t size)
{
    if (destination == nullptr || size == 0) return false;
    destination[0] = 0;
    size_t used = 0;
    const wchar_t* s = source != nullptr ? source : L"";
    while (s[used] != 0 && used + 1 < size) {
        uint32_t u = static_cast<uint32_t>(s[used]);
        destination[used] = static_cast<char>(u <= 0xFF ? u : '?');
        used++;
    }
    destination[used] = 0;
    destination[size - 1] = 0;
    return used > 0 || (source != nullptr && source[0] == 0);
}

void ComposeText(wchar_t* text, size_t size)
{
    if (size == 0) return;
    std::string utf8 = ToUtf8(text);
    utf8proc_uint8_t* composed = utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(utf8.c_str()));
    if (composed == nullptr) return;
    std::wstring result = FromUtf8(reinterpret_cast<const char*>(composed));
    free(composed);
    // Composition never lengthens a name; a result that would not fit is not taken.
    if (result.size() < size) CopyBounded(text, result.c_str(), size);
}
