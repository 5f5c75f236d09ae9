// Line, field and block reading of the comment script. The comment is outside input written by
// the archive's author: every buffer write is bounded here, and nothing in the text can make the
// reader run past its terminating NUL.
#include "shell/portable/ScriptReader.h"

#include <vector>

const wchar_t* ReadScriptLine(const wchar_t* pos, wchar_t* key, wchar_t* value, bool* hasEquals,
                              bool* cut, size_t capacity, const ValueExpander* expander)
{
    *hasEquals = false;
    *cut = false;
    if (key != nullptr && capacity > 0) key[0] = 0;
    if (value != nullptr && capacity > 0) value[0] = 0;
    if (pos == nullptr || *pos == 0 || capacity == 0) return nullptr;

    size_t stored = 0;
    size_t valueStart = 0;  // index in key where the value text begins, when hasEquals
    for (;;) {
        wchar_t c = *pos;
        if (c == 0) break;  // the end of the text ends the line; pos stays on the NUL
        if (c == L'\r') {
            ++pos;
            // Only a line feed belongs to the line end: a lone carriage return (an old-style
            // line end) must not swallow the first character of the next line.
            if (*pos == L'\n') ++pos;
            break;
        }
        if (c == L'\n') {
            ++pos;
            break;
        }
        if (value != nullptr && c == L'=' && !*hasEquals) {
            *hasEquals = true;
            valueStart = stored;
            ++pos;
            continue;
        }
        if (stored == capacity - 1) {
            // Full: the rest of this line is read by the next call as a line of its own.
            *cut = true;
            break;
        }
        key[stored++] = c;
        ++pos;
    }
    key[stored] = 0;

    if (*hasEquals) {
        const wchar_t* raw = key + valueStart;
        if (expander != nullptr) {
            expander->Expand(raw, value, capacity);
        } else {
            size_t i = 0;
            for (; raw[i] != 0 && i + 1 < capacity; ++i) value[i] = raw[i];
            value[i] = 0;
        }
        key[valueStart] = 0;
    }
    return pos;
}

const wchar_t* SplitValueField(const wchar_t* pos, wchar_t* field, size_t capacity)
{
    if (capacity > 0) field[0] = 0;
    if (pos == nullptr || *pos == 0) return nullptr;

    size_t stored = 0;
    auto put = [&](wchar_t c) {
        if (stored + 1 < capacity) field[stored++] = c;
    };
    // Whether a double quote appears anywhere after p: an opening quote without a partner is an
    // ordinary character, so a stray quote cannot swallow the rest of the value.
    auto quoteFollows = [](const wchar_t* p) {
        for (; *p != 0; ++p)
            if (*p == L'"') return true;
        return false;
    };

    const wchar_t* start = pos;
    bool quoted = false;
    while (*pos != 0) {
        wchar_t c = *pos;
        if (c == L'"') {
            if (pos[1] == L'"') {
                if (pos == start && (pos[2] == L',' || pos[2] == 0)) {
                    pos += 2;  // "" standing alone is an empty quoted field
                    continue;
                }
                put(L'"');
                pos += 2;
                continue;
            }
            if (quoted) {
                quoted = false;
            } else if (quoteFollows(pos + 1)) {
                quoted = true;
            } else {
                put(c);
            }
            ++pos;
            continue;
        }
        if (c == L',' && !quoted) {
            ++pos;
            while (*pos == L' ' || *pos == L'\t') ++pos;
            if (capacity > 0) field[stored] = 0;
            return pos;
        }
        put(c);
        ++pos;
    }
    if (capacity > 0) field[stored] = 0;
    return pos;
}

std::wstring ReadTextBlock(const wchar_t** pos)
{
    std::wstring text;
    text.reserve(1024);
    std::vector<wchar_t> line(SCRIPT_LINE_CAPACITY);
    const wchar_t* p = *pos;
    for (;;) {
        bool hasEquals = false;
        bool cut = false;
        const wchar_t* next =
            ReadScriptLine(p, line.data(), nullptr, &hasEquals, &cut, line.size(), nullptr);
        if (next == nullptr) break;  // the end of the comment ends the block
        p = next;
        if (text.empty() && line[0] == L'{') continue;
        if (line[0] == L'}') break;
        size_t length = 0;
        while (line[length] != 0) ++length;
        if (text.size() + length + (cut ? 0 : 2) > TEXT_BLOCK_MAX_CHARS) break;
        text.append(line.data(), length);
        while (!text.empty() && text.back() == L' ') text.pop_back();
        if (!cut) text.append(L"\r\n");
    }
    *pos = p;
    return text;
}

void UnescapeQuestion(wchar_t* text)
{
    wchar_t* out = text;
    for (const wchar_t* in = text; *in != 0; ++in) {
        if (in[0] == L'\\' && in[1] == L'\\') {
            *out++ = L'\\';
            ++in;
        } else if (in[0] == L'\\' && in[1] == L'n') {
            *out++ = L'\n';
            ++in;
        } else {
            *out++ = *in;
        }
    }
    *out = 0;
}
