// TextList: wide strings packed one after another, each with its terminator, into one
// GrowBuffer, read back in order. Used for name lists (masks, script names).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/GrowBuffer.h"

class TextList {
public:
    TextList() : chars(0, false), readPosition(0), count(0) {}

    // A null text counts as the empty string.
    void AddString(const wchar_t* text);
    // The next string, or null after the last.
    const wchar_t* Next();
    // Next, copied (bounded) into the caller's buffer; false after the last.
    bool NextInto(wchar_t* buffer, size_t size);
    void Rewind() { readPosition = 0; }
    void Clear();
    uint32_t Count() const { return count; }

private:
    GrowBuffer<wchar_t> chars;
    uint32_t readPosition;   // element index of the next string Next gives
    uint32_t count;          // strings added
};
