// Case and code-page routines through the system: CharUpperW, CompareStringW and the ANSI and
// OEM code pages of the machine.
#include <vector>

#include "platform/Text.h"
#include "platform/win32/WinInclude.h"

wchar_t UpperChar(wchar_t c)
{
    // CharUpperW converts a single character passed in the low word of the pointer argument.
    return static_cast<wchar_t>(reinterpret_cast<uintptr_t>(
        CharUpperW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(static_cast<uint16_t>(c))))));
}

// CompareStringW gives 1, 2 or 3 for less, equal or greater, so subtracting 2 yields -1, 0 or 1; a
// failed call gives 0 and so -2.
int CompareIgnoreCase(const wchar_t* a, const wchar_t* b)
{
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, -1, b, -1) - 2;
}

int CompareIgnoreCaseN(const wchar_t* a, const wchar_t* b, size_t n)
{
    // Each length counts the terminator and is capped at n, so text shorter than n compares to its
    // end. Example: a "ab", b "abc", n 2 gives lengths 2 and 2, and the result is 0.
    size_t lengthA = TextLength(a) + 1;
    size_t lengthB = TextLength(b) + 1;
    if (lengthA > n) lengthA = n;
    if (lengthB > n) lengthB = n;
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a,
                          static_cast<int>(lengthA), b, static_cast<int>(lengthB)) - 2;
}

// Converts through the machine's ANSI code page, reading a null source as empty text; false when
// the conversion fails, such as when the text does not fit.
bool DecodeAnsi(const char* source, wchar_t* destination, size_t size)
{
    if (destination == nullptr || size == 0) return false;
    destination[0] = 0;
    int converted = MultiByteToWideChar(CP_ACP, 0, source != nullptr ? source : "", -1, destination,
                                        static_cast<int>(size));
    // Forcing the last slot to zero keeps the buffer terminated whatever the conversion wrote.
    destination[size - 1] = 0;
    return converted != 0;
}

// The reverse of DecodeAnsi, with the same empty-source, termination and failure rules.
bool EncodeAnsi(const wchar_t* source, char* destination, size_t size)
{
    if (destination == nullptr || size == 0) return false;
    destination[0] = 0;
    int converted = WideCharToMultiByte(CP_ACP, 0, source != nullptr ? source : L"", -1, destination,
                                        static_cast<int>(size), nullptr, nullptr);
    destination[size - 1] = 0;
    return converted != 0;
}

bool DecodeOem(const char* source, wchar_t* destination, size_t size)
{
    if (destination == nullptr || size == 0) return false;
    if (source == nullptr) source = "";
    // OEM bytes become ANSI bytes first (a buffer of size + 1 bytes), then wide characters.
    size_t sourceLength = 0;
    while (source[sourceLength] != 0) sourceLength++;
    // The extra byte, forced to zero below, ends the ANSI text even when the OEM text is cut to
    // size bytes.
    std::vector<char> ansi(size + 1, 0);
    size_t count = sourceLength + 1 < size + 1 ? sourceLength + 1 : size + 1;
    OemToCharBuffA(source, ansi.data(), static_cast<DWORD>(count));
    ansi[size] = 0;
    return DecodeAnsi(ansi.data(), destination, size);
}

// Rewrites the text in place in its precomposed form; empty text, or a fold that fails, leaves it
// as it was.
void ComposeText(wchar_t* text, size_t size)
{
    if (size == 0 || text[0] == 0) return;
    std::vector<wchar_t> composed(size);
    int n = FoldStringW(MAP_PRECOMPOSED, text, -1, composed.data(), static_cast<int>(size));
    if (n > 0) CopyBounded(text, composed.data(), size);
}
