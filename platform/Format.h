// A printf-style formatter for wide texts that behaves the same on both targets. Patterns come
// from the string table, which a message block in the module may replace, so a pattern is
// outside input: the arguments travel as a counted list of typed values, a conversion without
// an argument prints nothing, a conversion of the wrong type prints a neutral form, and the
// output is always bounded and terminated. "%s" always means a wide string.
//
// Supported: %% %s %S %c %d %i %u %x %X with the flags "-" and "0", a width, a precision
// (".N", also "*" from an argument) and the length modifiers h, l, ll, I64, I32 (accepted and
// ignored: integers travel as 64-bit values). An unknown conversion is copied as it stands.
#pragma once
#include <cstddef>
#include <cstdint>

class FormatArg {
public:
    enum Kind : uint8_t { ARG_NONE, ARG_TEXT, ARG_SIGNED, ARG_UNSIGNED };

    FormatArg() : kind(ARG_NONE) {}
    FormatArg(const wchar_t* t) : kind(ARG_TEXT), text(t) {}
    FormatArg(wchar_t* t) : kind(ARG_TEXT), text(t) {}
    FormatArg(int v) : kind(ARG_SIGNED), s(v) {}
    FormatArg(long v) : kind(ARG_SIGNED), s(v) {}
    FormatArg(long long v) : kind(ARG_SIGNED), s(v) {}
    FormatArg(unsigned v) : kind(ARG_UNSIGNED), u(v) {}
    FormatArg(unsigned long v) : kind(ARG_UNSIGNED), u(v) {}
    FormatArg(unsigned long long v) : kind(ARG_UNSIGNED), u(v) {}
    FormatArg(wchar_t c) : kind(ARG_UNSIGNED), u(static_cast<uint16_t>(c)) {}

    Kind kind;
    union {
        const wchar_t* text;
        int64_t s;
        uint64_t u;
    };
};

// Formats the pattern with `count` arguments into `out` of `size` characters (terminator
// included); returns the number of characters written, without the terminator. With size 0
// nothing is written. A null pattern gives an empty text.
size_t FormatTextArgs(wchar_t* out, size_t size, const wchar_t* pattern, const FormatArg* args,
                      size_t count);

template <typename... Args>
size_t FormatText(wchar_t* out, size_t size, const wchar_t* pattern, const Args&... args)
{
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    return FormatTextArgs(out, size, pattern, list, sizeof...(Args));
}
