// The wide formatter. Output goes through one bounded writer that drops what does not fit and
// always leaves room for the terminator, so no pattern or argument can overrun the buffer.
#include "platform/Format.h"

namespace {

struct BoundedWriter {
    wchar_t* out;
    size_t size;   // capacity, terminator included (at least 1 here)
    size_t used;   // characters written, without the terminator

    void Put(wchar_t c)
    {
        if (used + 1 < size) out[used++] = c;
    }
    void Repeat(wchar_t c, size_t n)
    {
        while (n-- != 0 && used + 1 < size) out[used++] = c;
    }
};

struct Spec {
    bool leftAlign = false;
    bool zeroPad = false;
    size_t width = 0;
    bool hasPrecision = false;
    size_t precision = 0;
};

// Width and precision from the pattern are capped so that a hostile "%999999999d" costs no
// more than the buffer it fills.
constexpr size_t MAX_FIELD = 4096;

size_t ReadNumber(const wchar_t*& p)
{
    size_t value = 0;
    while (*p >= L'0' && *p <= L'9') {
        value = value * 10 + static_cast<size_t>(*p - L'0');
        if (value > MAX_FIELD) value = MAX_FIELD;
        p++;
    }
    return value;
}

void PutText(BoundedWriter& w, const Spec& spec, const wchar_t* text)
{
    if (text == nullptr) text = L"";
    size_t length = 0;
    while (text[length] != 0 && (!spec.hasPrecision || length < spec.precision)) length++;
    size_t pad = spec.width > length ? spec.width - length : 0;
    if (!spec.leftAlign) w.Repeat(L' ', pad);
    for (size_t i = 0; i < length; i++) w.Put(text[i]);
    if (spec.leftAlign) w.Repeat(L' ', pad);
}

void PutNumber(BoundedWriter& w, const Spec& spec, uint64_t magnitude, bool negative, unsigned base,
               bool upper)
{
    wchar_t digits[24];
    size_t count = 0;
    const wchar_t* set = upper ? L"0123456789ABCDEF" : L"0123456789abcdef";
    do {
        digits[count++] = set[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    // A precision sets the smallest number of digits, as in the C formatter.
    size_t minDigits = spec.hasPrecision ? spec.precision : 1;
    if (spec.hasPrecision && spec.precision == 0 && count == 1 && digits[0] == L'0') count = 0;
    size_t zeros = minDigits > count ? minDigits - count : 0;
    size_t length = count + zeros + (negative ? 1 : 0);
    size_t pad = spec.width > length ? spec.width - length : 0;
    bool padWithZeros = spec.zeroPad && !spec.leftAlign && !spec.hasPrecision;
    if (!spec.leftAlign && !padWithZeros) w.Repeat(L' ', pad);
    if (negative) w.Put(L'-');
    if (padWithZeros) w.Repeat(L'0', pad);
    w.Repeat(L'0', zeros);
    while (count != 0) w.Put(digits[--count]);
    if (spec.leftAlign) w.Repeat(L' ', pad);
}

}  // namespace

size_t FormatTextArgs(wchar_t* out, size_t size, const wchar_t* pattern, const FormatArg* args,
                      size_t count)
{
    if (out == nullptr || size == 0) return 0;
    BoundedWriter w{out, size, 0};
    size_t next = 0;  // index of the next argument
    auto take = [&]() -> const FormatArg* { return next < count ? &args[next++] : nullptr; };

    const wchar_t* p = pattern != nullptr ? pattern : L"";
    while (*p != 0) {
        if (*p != L'%') {
            w.Put(*p++);
            continue;
        }
        const wchar_t* start = p++;
        if (*p == L'%') {
            w.Put(L'%');
            p++;
            continue;
        }
        Spec spec;
        for (;; p++) {
            if (*p == L'-') spec.leftAlign = true;
            else if (*p == L'0') spec.zeroPad = true;
            else if (*p == L'+' || *p == L' ' || *p == L'#') continue;
            else break;
        }
        if (*p == L'*') {
            const FormatArg* a = take();
            int64_t v = a == nullptr ? 0 : a->kind == FormatArg::ARG_SIGNED ? a->s
                        : a->kind == FormatArg::ARG_UNSIGNED ? static_cast<int64_t>(a->u) : 0;
            if (v < 0) {
                spec.leftAlign = true;
                v = -v;
            }
            spec.width = v > static_cast<int64_t>(MAX_FIELD) ? MAX_FIELD : static_cast<size_t>(v);
            p++;
        } else {
            spec.width = ReadNumber(p);
        }
        if (*p == L'.') {
            p++;
            spec.hasPrecision = true;
            if (*p == L'*') {
                const FormatArg* a = take();
                int64_t v = a == nullptr ? 0 : a->kind == FormatArg::ARG_SIGNED ? a->s
                            : a->kind == FormatArg::ARG_UNSIGNED ? static_cast<int64_t>(a->u) : 0;
                spec.precision = v < 0 ? 0 : v > static_cast<int64_t>(MAX_FIELD) ? MAX_FIELD
                                                                                : static_cast<size_t>(v);
                p++;
            } else {
                spec.precision = ReadNumber(p);
            }
        }
        // Length modifiers carry no meaning here: every integer arrives as 64 bits.
        for (;;) {
            if (*p == L'h' || *p == L'l' || *p == L'L' || *p == L'z' || *p == L'j' || *p == L't') {
                p++;
            } else if (p[0] == L'I' && ((p[1] == L'6' && p[2] == L'4') || (p[1] == L'3' && p[2] == L'2'))) {
                p += 3;
            } else {
                break;
            }
        }
        wchar_t conversion = *p;
        if (conversion == 0) {
            // A pattern cut inside a conversion: show what is there.
            for (const wchar_t* q = start; q < p; q++) w.Put(*q);
            break;
        }
        p++;
        switch (conversion) {
        case L's':
        case L'S': {
            const FormatArg* a = take();
            if (a == nullptr || a->kind == FormatArg::ARG_NONE) {
                PutText(w, spec, L"");
            } else if (a->kind == FormatArg::ARG_TEXT) {
                PutText(w, spec, a->text);
            } else {
                // A number given for a text: show its decimal form rather than reading memory.
                Spec plain = spec;
                plain.hasPrecision = false;
                bool negative = a->kind == FormatArg::ARG_SIGNED && a->s < 0;
                uint64_t m = a->kind == FormatArg::ARG_SIGNED
                                 ? (negative ? 0 - static_cast<uint64_t>(a->s) : static_cast<uint64_t>(a->s))
                                 : a->u;
                PutNumber(w, plain, m, negative, 10, false);
            }
            break;
        }
        case L'c': {
            const FormatArg* a = take();
            if (a != nullptr && (a->kind == FormatArg::ARG_SIGNED || a->kind == FormatArg::ARG_UNSIGNED)) {
                wchar_t c[2] = {static_cast<wchar_t>(a->kind == FormatArg::ARG_SIGNED ? a->s : a->u), 0};
                Spec plain = spec;
                plain.hasPrecision = false;
                if (c[0] != 0) PutText(w, plain, c);
            }
            break;
        }
        case L'd':
        case L'i':
        case L'u':
        case L'x':
        case L'X': {
            const FormatArg* a = take();
            uint64_t m = 0;
            bool negative = false;
            if (a != nullptr && a->kind == FormatArg::ARG_SIGNED) {
                if (conversion == L'd' || conversion == L'i') {
                    negative = a->s < 0;
                    m = negative ? 0 - static_cast<uint64_t>(a->s) : static_cast<uint64_t>(a->s);
                } else {
                    // %u and %x of a negative value show its 32-bit form, as the system's
                    // formatter does for an int.
                    m = (a->s < 0 && a->s >= INT32_MIN) ? static_cast<uint32_t>(a->s)
                                                        : static_cast<uint64_t>(a->s);
                }
            } else if (a != nullptr && a->kind == FormatArg::ARG_UNSIGNED) {
                m = a->u;
            } else if (a == nullptr || a->kind != FormatArg::ARG_UNSIGNED) {
                // Missing or a text where a number belongs: nothing is shown.
                break;
            }
            unsigned base = (conversion == L'x' || conversion == L'X') ? 16 : 10;
            PutNumber(w, spec, m, negative, base, conversion == L'X');
            break;
        }
        default:
            // Unknown conversion: copied as it stands, consuming no argument.
            for (const wchar_t* q = start; q < p; q++) w.Put(*q);
            break;
        }
    }
    out[w.used] = 0;
    return w.used;
}
