// TextList over one GrowBuffer of wide characters.
#include "platform/TextList.h"

#include "platform/Text.h"

// Each entry is stored with its terminator, and a null text as an empty entry. Length + 1 must fit
// the uint32_t count given to Append.
void TextList::AddString(const wchar_t* text)
{
    if (text == nullptr) text = L"";
    size_t length = TextLength(text);
    if (length >= UINT32_MAX) ReportMemoryError();
    chars.Append(text, static_cast<uint32_t>(length + 1));
    count++;
}

// Entries come back in the order added, from readPosition onward. An empty entry returns "" and
// advances by one.
const wchar_t* TextList::Next()
{
    if (readPosition >= chars.Length()) return nullptr;
    const wchar_t* text = chars.Data() + readPosition;
    readPosition += static_cast<uint32_t>(TextLength(text)) + 1;
    return text;
}

bool TextList::NextInto(wchar_t* buffer, size_t size)
{
    const wchar_t* text = Next();
    if (text == nullptr) return false;
    CopyBounded(buffer, text, size);
    return true;
}

void TextList::Clear()
{
    chars.Reset();
    readPosition = 0;
    count = 0;
}
