// Whatever an entry calls itself, its output path stays inside the destination: it begins
// with the destination and a separator, the rest is no absolute path (no leading separator, no
// drive with a separator, no \\server share) and has no ".." step; without folder names it has
// no separator at all. The path is formed as the extractor forms it: the safe relative part of
// the name, then the output path from the options. Absolute-path mode leaves the destination on
// purpose (the user asked for it) and is only run for its memory safety.
//
// Byte [0]: bits 0-1 the mode (full paths, no paths, command E, absolute paths), bit 2 keep
// trailing dots, bit 3 an empty destination (the module's case: the destination is the current
// folder), bits 4-7 the capacity of the output (64 << n / 4 characters, at least 16). The rest
// is the name: one character per byte, except 0xF0, which takes the next two bytes as one
// UTF-16 unit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "extract/ExtractOptions.h"
#include "extract/OutputNames.h"
#include "platform/PathNames.h"

namespace {

bool HasParentStep(const std::wstring& path)
{
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); i++) {
        if (i == path.size() || IsPathSeparator(path[i])) {
            if (path.compare(start, i - start, L"..") == 0 && i - start == 2) return true;
            start = i + 1;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t setup = data[0];
    std::vector<wchar_t> name;
    for (size_t i = 1; i < size; i++) {
        wchar_t c = data[i];
        if (data[i] == 0xF0 && i + 2 < size) {
            c = static_cast<wchar_t>(data[i + 1] | data[i + 2] << 8);
            i += 2;
        }
        if (c == 0) break;
        name.push_back(c);
    }
    name.push_back(0);

    ExtractOptions options;
    const unsigned mode = setup & 3;
    options.command = mode == 2 ? L'E' : L'X';
    options.path_mode = mode == 1 ? PATH_NONE : mode == 3 ? PATH_ABSOLUTE : PATH_FULL;
    options.keep_trailing_dots = (setup & 4) != 0;
    const std::wstring destination = (setup & 8) ? L"" : L"dest";
    options.destination = destination;
    const size_t capacity = std::max<size_t>(16, (size_t(64) << (setup >> 4)) / 4);

    // Exactly the capacity, so any write past it is caught.
    std::vector<wchar_t> safe(capacity), out(capacity);
    SafeRelativeName(name.data(), safe.data(), capacity);
    if (std::wcslen(safe.data()) >= capacity) std::abort();
    BuildOutputPath(options, safe.data(), out.data(), capacity);
    const std::wstring path(out.data());  // terminated within the buffer, or ASan stops here
    if (path.size() >= capacity) std::abort();
    if (mode == 3 || path.empty()) return 0;

    std::wstring rest = path;
    if (!destination.empty()) {
        if (path.compare(0, destination.size(), destination) != 0) std::abort();
        if (path.size() > destination.size() && !IsPathSeparator(path[destination.size()])) std::abort();
        rest = path.substr(std::min(path.size(), destination.size() + 1));
    }
    if (IsAbsolutePath(rest.c_str()) || HasParentStep(rest)) std::abort();
    if (mode != 0) {
        for (wchar_t c : rest)
            if (IsPathSeparator(c)) std::abort();
    }
    // Cleaning the name for a system that refused it keeps it inside as well.
    std::vector<wchar_t> cleaned(out);
    ReplaceInvalidChars(cleaned.data(), true);
    std::wstring cleanRest(cleaned.data() + (path.size() - rest.size()));
    if (IsAbsolutePath(cleanRest.c_str()) || HasParentStep(cleanRest)) std::abort();
    return 0;
}
