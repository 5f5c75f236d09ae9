// Forming the next volume name from any name never writes outside the name's buffer, always
// leaves a terminated name, and either changes the name or gives up (an empty name): a name
// that stayed the same would make the extractor open one volume again and again.
//
// Byte [0] is the buffer's capacity (1..256 characters), byte [1] bit 0 the numbering (old or
// new), bits 1-3 how many names of the set are formed in a row. The rest is the name: one
// character per byte, except 0xF0, which takes the next two bytes as one UTF-16 unit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <vector>

#include "archive/VolumeNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const size_t capacity = 1 + data[0];
    const bool oldNumbering = (data[1] & 1) != 0;
    const int steps = 1 + ((data[1] >> 1) & 7);
    std::vector<wchar_t> text;
    for (size_t i = 2; i < size; i++) {
        wchar_t c = data[i];
        if (data[i] == 0xF0 && i + 2 < size) {
            c = static_cast<wchar_t>(data[i + 1] | data[i + 2] << 8);
            i += 2;
        }
        if (c == 0) break;
        text.push_back(c);
    }
    if (text.size() + 1 > capacity) return 0;
    // Exactly the capacity, so any write past it is caught.
    std::unique_ptr<wchar_t[]> name(new wchar_t[capacity]);
    std::wmemcpy(name.get(), text.data(), text.size());
    name[text.size()] = 0;
    size_t length = text.size();
    if (length > 0 && VolumeNumberPosition(name.get()) >= length) std::abort();
    std::vector<wchar_t> before(capacity);
    for (int step = 0; step < steps && name[0] != 0; step++) {
        std::wmemcpy(before.data(), name.get(), capacity);
        NextVolumeName(name.get(), capacity, oldNumbering);
        length = std::wcslen(name.get());  // within the buffer, or ASan stops here
        if (length >= capacity) std::abort();
        if (length > 0 && std::wcscmp(name.get(), before.data()) == 0) std::abort();
    }
    return 0;
}
