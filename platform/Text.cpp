// Portable text routines: bounded copies, UTF-8, raw UTF-16 bytes, numbers and command words.
// The code-page and case routines that need the system are in platform/<system>/TextSystem.cpp.
#include "platform/Text.h"

namespace {

// Copies at most size - 1 characters and then always terminates, so with size 4 and source "hello"
// it stores "hel" and returns destination + 3. A null source stores the empty text.
template <typename C>
C* CopyBoundedT(C* destination, const C* source, size_t size)
{
    if (destination == nullptr || size == 0) return nullptr;
    size_t i = 0;
    if (source != nullptr)
        for (; i + 1 < size && source[i] != 0; i++) destination[i] = source[i];
    destination[i] = 0;
    return destination + i;
}

// The existing length is counted over at most size cells. When no terminator is found in them,
// nothing is written. Otherwise the copy gets the size - length cells that remain: with size 8 and
// "abc", up to 4 more characters fit.
template <typename C>
void AppendBoundedT(C* destination, const C* source, size_t size)
{
    if (destination == nullptr) return;
    size_t length = 0;
    while (length < size && destination[length] != 0) length++;
    if (length < size) CopyBoundedT(destination + length, source, size - length);
}

}  // namespace

wchar_t* CopyBounded(wchar_t* destination, const wchar_t* source, size_t size)
{
    return CopyBoundedT(destination, source, size);
}

char* CopyBounded(char* destination, const char* source, size_t size)
{
    return CopyBoundedT(destination, source, size);
}

void AppendBounded(wchar_t* destination, const wchar_t* source, size_t size)
{
    AppendBoundedT(destination, source, size);
}

void AppendBounded(char* destination, const char* source, size_t size)
{
    AppendBoundedT(destination, source, size);
}

size_t TextLength(const wchar_t* text)
{
    size_t n = 0;
    if (text != nullptr)
        while (text[n] != 0) n++;
    return n;
}

wchar_t UpperCharFixedI(wchar_t c)
{
    return c == L'i' ? L'I' : UpperChar(c);
}

// Any encoding value other than UTF-8 or OEM is decoded as ANSI. The decoder's result is ignored,
// and the last cell is zeroed after it whatever it wrote.
void DecodeArchiveText(const char* source, wchar_t* destination, size_t size, int32_t encoding)
{
    if (destination == nullptr || size == 0) return;
    if (encoding == TEXT_UTF8) {
        DecodeUtf8(source, destination, size);
    } else if (encoding == TEXT_OEM) {
        DecodeOem(source, destination, size);
    } else {
        DecodeAnsi(source, destination, size);
    }
    destination[size - 1] = 0;
}

bool DecodeUtf8(const char* source, wchar_t* destination, size_t size)
{
    if (destination == nullptr || size == 0) return false;
    bool ok = true;
    // One cell is kept back for the terminator, so used never passes room and destination[used]
    // stays in bounds.
    size_t room = size - 1;
    size_t used = 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(source != nullptr ? source : "");
    while (*s != 0) {
        uint32_t c = *s;
        uint32_t cp;
        size_t trail;
        // The lead byte sets how many continuation bytes follow. A stray continuation byte or a
        // byte from 0xF8 up as lead stops decoding with false.
        if (c < 0x80) {
            cp = c;
            trail = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            trail = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            trail = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            trail = 3;
        } else {
            ok = false;
            break;
        }
        bool malformed = false;
        for (size_t k = 1; k <= trail; k++) {
            // The terminator is not a continuation byte, so this never reads past it.
            if ((s[k] & 0xC0) != 0x80) {
                malformed = true;
                break;
            }
            cp = (cp << 6) | (s[k] & 0x3F);
        }
        if (malformed) {
            ok = false;
            break;
        }
        s += 1 + trail;
        // Only reachable with 4-byte leads from 0xF4 up: F5 80 80 80 gives 5 << 18 = 0x140000. The
        // bytes are consumed, so the next character still decodes.
        if (cp > 0x10FFFF) {
            ok = false;  // dropped; decoding goes on
            continue;
        }
        // A supplementary code point becomes a surrogate pair. For U+1F600, 0xF600 gives 0xD83D
        // and 0xDE00. Both units must fit, so a short buffer ends before the pair, never in the
        // middle of it.
        if (cp >= 0x10000) {
            if (room - used < 2) break;
            cp -= 0x10000;
            destination[used++] = static_cast<wchar_t>(0xD800 + (cp >> 10));
            destination[used++] = static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
        } else {
            if (room - used < 1) break;
            destination[used++] = static_cast<wchar_t>(cp);
        }
    }
    destination[used] = 0;
    return ok;
}

namespace {

// One UTF-16 code point from units (a valid pair counts as one, a lone surrogate as itself);
// advances the position.
uint32_t NextCodePoint(const wchar_t*& s)
{
    // Reading as uint16_t treats each wchar_t as one 16-bit unit on both targets. A high surrogate
    // before the terminator is returned alone, and the position does not move past the terminator.
    uint32_t u = static_cast<uint16_t>(*s++);
    if (u >= 0xD800 && u <= 0xDBFF) {
        uint32_t low = static_cast<uint16_t>(*s);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            s++;
            return ((u - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
        }
    }
    return u;
}

// Input comes from NextCodePoint, so it never exceeds 0x10FFFF and four bytes suffice. Lone
// surrogates take the 3-byte branch: 0xD800 gives ED A0 80.
size_t Utf8Bytes(uint32_t cp, unsigned char out[4])
{
    if (cp < 0x80) {
        out[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

}  // namespace

void EncodeUtf8(const wchar_t* source, char* destination, size_t size)
{
    if (destination == nullptr || size == 0) return;
    size_t room = size - 1;
    size_t used = 0;
    const wchar_t* s = source != nullptr ? source : L"";
    // A character whose bytes would not all fit ends the output. With size 3 and "aé", "a" uses 1
    // byte, the 2 bytes of "é" exceed the 1 left, and the result is "a".
    while (*s != 0 && used < room) {
        unsigned char bytes[4];
        size_t n = Utf8Bytes(NextCodePoint(s), bytes);
        if (n > room - used) break;
        for (size_t k = 0; k < n; k++) destination[used++] = static_cast<char>(bytes[k]);
    }
    destination[used] = 0;
}

// Reads at most 2 * count bytes. When count units pass without a 0, no terminator is added, so the
// caller supplies one.
void UnitsFromBytesLE(const uint8_t* source, wchar_t* destination, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        wchar_t u = static_cast<wchar_t>(source[2 * i] | (source[2 * i + 1] << 8));
        destination[i] = u;
        if (u == 0) break;
    }
}

// Writes the 0 unit as two zero bytes before stopping, so a copied text keeps its end mark.
void UnitsToBytesLE(const wchar_t* source, uint8_t* destination, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        uint16_t u = static_cast<uint16_t>(source[i]);
        destination[2 * i] = static_cast<uint8_t>(u & 0xFF);
        destination[2 * i + 1] = static_cast<uint8_t>(u >> 8);
        if (u == 0) break;
    }
}

// Same encoding as EncodeUtf8 but without a bound, so nothing is cut.
std::string ToUtf8(const wchar_t* text)
{
    std::string result;
    const wchar_t* s = text != nullptr ? text : L"";
    while (*s != 0) {
        unsigned char bytes[4];
        size_t n = Utf8Bytes(NextCodePoint(s), bytes);
        result.append(reinterpret_cast<const char*>(bytes), n);
    }
    return result;
}

std::wstring FromUtf8(const char* text)
{
    // Decoded in pieces through the bounded decoder; a malformed byte becomes U+FFFD and
    // decoding resumes after it, so no name from the system is cut short.
    std::wstring result;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
    while (*s != 0) {
        uint32_t c = *s;
        // A trail of 9 marks an invalid lead byte. The cp computed next is then never used,
        // because good is already false.
        size_t trail = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
        bool good = trail != 9;
        uint32_t cp = trail == 0 ? c : trail == 1 ? (c & 0x1F) : trail == 2 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; good && k <= trail; k++) {
            if ((s[k] & 0xC0) != 0x80) good = false;
            else cp = (cp << 6) | (s[k] & 0x3F);
        }
        // Only the lead byte is skipped on failure. For C3 41, the C3 becomes U+FFFD and the "A"
        // after it decodes normally.
        if (!good || cp > 0x10FFFF) {
            result.push_back(static_cast<wchar_t>(0xFFFD));
            s++;
            continue;
        }
        s += 1 + trail;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            result.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            result.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            result.push_back(static_cast<wchar_t>(cp));
        }
    }
    return result;
}

void FormatInt64(int64_t value, wchar_t* destination, size_t size)
{
    if (destination == nullptr || size < 2) {
        if (destination != nullptr && size == 1) destination[0] = 0;
        return;
    }
    bool negative = value < 0;
    // Negating in unsigned arithmetic gives INT64_MIN its magnitude 9223372036854775808 without
    // signed overflow. The 24-cell digit array holds its 19 digits.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    size_t maxDigits = size - 1 - (negative ? 1 : 0);
    wchar_t digits[24];
    size_t count = 0;
    // Digits come out least significant first and stop at maxDigits. So 12345 with size 4 collects
    // 5, 4 and 3 and prints "345".
    do {
        digits[count++] = static_cast<wchar_t>(L'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0 && count < maxDigits);
    size_t at = 0;
    if (negative) destination[at++] = L'-';
    while (count != 0) destination[at++] = digits[--count];
    destination[at] = 0;
}

int64_t ParseInt64(const wchar_t* text)
{
    if (text == nullptr) return 0;
    bool negative = false;
    if (*text == L'-') {
        negative = true;
        text++;
    }
    // Accumulating in uint64_t makes overflow wrap instead of being undefined. Leading blanks and
    // "+" are not accepted, and "-12x" gives -12.
    uint64_t value = 0;
    while (IsDecimalDigit(*text)) value = value * 10 + static_cast<uint64_t>(*text++ - L'0');
    if (negative) value = 0 - value;
    return static_cast<int64_t>(value);
}

int PercentOf(int64_t part, int64_t total)
{
    // Tested before the zero total, so part 5 with total 0 gives 100.
    if (part > total) return 100;
    if (total == 0) return 0;
    // part * 100 cannot overflow below 2^56; beyond that the total is as large, so dividing
    // it first loses nothing that shows in a percentage.
    if (part <= INT64_MAX / 100 && part >= INT64_MIN / 100) return static_cast<int>(part * 100 / total);
    // Used only when part * 100 could overflow: part = 2^61 and total = 2^62 give part / (total /
    // 100), about 50.
    int64_t step = total / 100;
    return step == 0 ? 0 : static_cast<int>(part / step);
}

const wchar_t* NextCommandWord(const wchar_t* text, wchar_t* word, size_t size)
{
    if (text == nullptr) return nullptr;
    while (IsBlankChar(*text)) text++;
    if (*text == 0) return nullptr;
    size_t used = 0;
    bool quoted = false;
    // For `"a ""b"" c" rest`, the first quote opens quoting and the doubled quotes each give one
    // quote character. The quote after "c" closes quoting, so the word is `a "b" c` and the blank
    // ends it. Outside quotes a doubled quote is also one literal quote.
    for (; *text != 0; text++) {
        if (!quoted && IsBlankChar(*text)) break;
        wchar_t c = *text;
        if (c == L'"') {
            if (text[1] == L'"') {
                text++;  // a doubled quote is one literal quote and does not toggle
            } else {
                quoted = !quoted;
                continue;
            }
        }
        // Characters past size - 1 are dropped, but the scan goes on, so the returned position is
        // still after the whole word.
        if (word != nullptr && used + 1 < size) word[used++] = c;
    }
    if (word != nullptr && size != 0) word[used] = 0;
    return text;
}
