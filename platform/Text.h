// The small routines all text handling rests on. Texts are UTF-16 code units in wchar_t on both
// targets (on Linux a wchar_t holds one UTF-16 unit, not a code point). Every copy into a fixed
// buffer is bounded and terminated. Text arrives from archives as UTF-8, as OEM/ANSI bytes or
// as raw little-endian UTF-16, and leaves as UTF-8 or raw UTF-16 bytes.
// On POSIX there are no ANSI or OEM code pages: both are read as Latin-1 (every byte one
// character, so nothing is lost or rejected) and written as Latin-1 with "?" for characters
// outside it. Case-insensitive comparison there folds ASCII and Latin-1 letters.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/GrowBuffer.h"
#include "platform/TextList.h"

// Bounded copies: size is the destination's capacity, terminator included. With size 0 nothing
// is written and the result is null; otherwise the result points at the terminator written.
wchar_t* CopyBounded(wchar_t* destination, const wchar_t* source, size_t size);
char* CopyBounded(char* destination, const char* source, size_t size);
// Appends within size when the destination's length is below size; else leaves it unchanged.
void AppendBounded(wchar_t* destination, const wchar_t* source, size_t size);
void AppendBounded(char* destination, const char* source, size_t size);
size_t TextLength(const wchar_t* text);

inline bool IsBlankChar(wchar_t c) { return c == L' ' || c == L'\t'; }
inline bool IsDecimalDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
inline bool IsAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }
wchar_t UpperChar(wchar_t c);
// "i" becomes "I" directly whatever the locale says (the path routines rely on it).
wchar_t UpperCharFixedI(wchar_t c);

// -1, 0 or 1, ignoring case.
int CompareIgnoreCase(const wchar_t* a, const wchar_t* b);
// As above over at most n characters of each (the terminator counts as one).
int CompareIgnoreCaseN(const wchar_t* a, const wchar_t* b, size_t n);

// Code-page conversions. The last destination cell is always 0.
bool DecodeAnsi(const char* source, wchar_t* destination, size_t size);
bool EncodeAnsi(const wchar_t* source, char* destination, size_t size);
// OEM bytes (the console code page on Windows; Latin-1 on POSIX) to UTF-16.
bool DecodeOem(const char* source, wchar_t* destination, size_t size);
// Archive text encodings of DecodeArchiveText.
enum ArchiveTextEncoding : int32_t { TEXT_ANSI = 0, TEXT_OEM = 1, TEXT_UTF8 = 2 };
void DecodeArchiveText(const char* source, wchar_t* destination, size_t size, int32_t encoding);

// UTF-8 (both stop at the first 0). DecodeUtf8 gives false for a malformed sequence (decoding
// stops there) or a code point above 0x10FFFF (dropped, decoding goes on); running out of room
// cuts at a character boundary and is not an error.
bool DecodeUtf8(const char* source, wchar_t* destination, size_t size);
// Replaces the text by its precomposed form (a letter and its combining marks become one
// character where Unicode has one), in place, bounded by size. Names written on some systems
// are stored decomposed. The system's own composition does it; text it cannot take stays.
void ComposeText(wchar_t* text, size_t size);
void EncodeUtf8(const wchar_t* source, char* destination, size_t size);
// Raw little-endian UTF-16: each stops after copying a 0 unit or after count units.
void UnitsFromBytesLE(const uint8_t* source, wchar_t* destination, size_t count);
void UnitsToBytesLE(const wchar_t* source, uint8_t* destination, size_t count);

// Unbounded helpers for the POSIX file-system boundary and console output: UTF-16 in wchar_t to
// UTF-8 and back (lone surrogates are kept as their 3-byte forms, so names survive a round trip).
std::string ToUtf8(const wchar_t* text);
std::wstring FromUtf8(const char* text);

// Signed decimal into size characters (at least 2); when digits do not fit, the least
// significant ones are kept.
void FormatInt64(int64_t value, wchar_t* destination, size_t size);
// Optional "-", decimal digits up to the first other character; overflow wraps.
int64_t ParseInt64(const wchar_t* text);
// 100 when part > total, 0 when total is 0, else part * 100 / total rounded down.
int PercentOf(int64_t part, int64_t total);

// The next blank-separated, quote-aware word: a double quote toggles quoting and is not copied,
// two double quotes give one. At most size - 1 characters are stored (the rest of the word is
// skipped); word may be null. Gives the position after the word, or null when only blanks remain.
const wchar_t* NextCommandWord(const wchar_t* text, wchar_t* word, size_t size);
