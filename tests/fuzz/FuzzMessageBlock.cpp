// Searching and parsing a message block in any module file never crashes and keeps every key
// and value within its limit: the block sits in a file anyone may edit.
//
// The whole input is the module file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/portable/MessageCatalog.h"

namespace {

class BytesSource : public CatalogSource {
public:
    BytesSource(const uint8_t* data, size_t size) : data(data), size(size) {}
    bool Seek(uint64_t offset) override
    {
        if (offset > size) return false;
        position = static_cast<size_t>(offset);
        return true;
    }
    size_t Read(void* buffer, size_t count) override
    {
        size_t n = count < size - position ? count : size - position;
        if (n != 0) std::memcpy(buffer, data + position, n);
        position += n;
        return n;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BytesSource source(data, size);
    MessageCatalog catalog;
    catalog.LoadFrom(source, nullptr);
    for (const CatalogEntry& e : catalog.entries) {
        if (e.key.empty() || e.key.size() > CATALOG_KEY_MAX_BYTES) std::abort();
        if (e.value.size() > CATALOG_VALUE_MAX_CHARS) std::abort();
    }
    std::wstring text;
    for (size_t id = 0; id < 260; ++id) {
        if (catalog.FindString(static_cast<int32_t>(id), &text) &&
            text.size() > CATALOG_RESULT_MAX_CHARS)
            std::abort();
    }
    DialogScale scale;
    if (catalog.LookupDialogItem("STARTDLG", "SIZE", &text) && ParseDialogScale(text.c_str(), &scale)) {
        DialogPlacement p = ScaleDialogFrame({0, 0, 600, 400}, 590, 370, scale);
        ScaleDialogChild(p, scale);
    }
    // The same bytes parsed directly as block text (every unit one byte).
    std::wstring direct(data, data + size);
    MessageCatalog second;
    second.ParseText(direct.c_str(), direct.size());
    return 0;
}
