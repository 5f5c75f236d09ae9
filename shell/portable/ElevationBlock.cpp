// Byte layout of the hand-over record and its mapping name. Portable, so both directions are
// tested natively as well as in the module.
#include "shell/portable/ElevationBlock.h"

#include <cstring>

#include "platform/Memory.h"

namespace {

const wchar_t MAPPING_PREFIX[] = L"zofsfx-elevation-";
// The prefix's length in characters without its terminator, since sizeof counts the trailing null
// as well.
constexpr size_t MAPPING_PREFIX_CHARS = sizeof(MAPPING_PREFIX) / sizeof(wchar_t) - 1;
const char HEX_DIGITS[] = "0123456789abcdef";

void PutText(uint8_t* at, size_t chars, const std::wstring& text)
{
    // At most chars - 1 units are copied, so every field keeps at least one terminating zero; a
    // longer text is cut to fit.
    size_t n = text.size() < chars - 1 ? text.size() : chars - 1;
    for (size_t i = 0; i < n; ++i) {
        // Each UTF-16 unit is written low byte first whatever the host's byte order, which keeps
        // the layout identical across builds.
        at[2 * i] = static_cast<uint8_t>(text[i]);
        at[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(text[i]) >> 8);
    }
    // Clears the terminator and the rest of the field: with chars 2048 and n 10, 4076 bytes are
    // zeroed.
    std::memset(at + 2 * n, 0, 2 * (chars - n));
}

// Reads up to the terminator or the field's end, whichever comes first.
std::wstring GetText(const uint8_t* at, size_t chars)
{
    std::wstring text;
    for (size_t i = 0; i < chars; ++i) {
        // Reassembles the unit in the same low-byte-first order that PutText writes.
        wchar_t unit = static_cast<wchar_t>(at[2 * i] | (at[2 * i + 1] << 8));
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

}  // namespace

void WriteElevationBlock(const ElevationHandOver& values, uint8_t* block)
{
    // Zeroing the whole block first leaves the handshake byte at 0 and any bytes between fields
    // defined.
    std::memset(block, 0, ELEVATION_BLOCK_SIZE);
    PutText(block + ELEVATION_COMMAND_AT, ELEVATION_COMMAND_CHARS, values.first_command_line);
    PutText(block + ELEVATION_STARTUP_AT, ELEVATION_FOLDER_CHARS, values.startup_folder);
    PutText(block + ELEVATION_PROGRAMS_AT, ELEVATION_FOLDER_CHARS, values.programs_folder);
    PutText(block + ELEVATION_DESKTOP_AT, ELEVATION_FOLDER_CHARS, values.desktop_folder);
    values.password.Store(block + ELEVATION_PASSWORD_AT);
}

bool TakeElevationBlock(uint8_t* view, ElevationHandOver* values)
{
    // A taken record is refused before anything is read, so values is left untouched.
    if (view[ELEVATION_HANDSHAKE_AT] != 0) return false;
    values->first_command_line = GetText(view + ELEVATION_COMMAND_AT, ELEVATION_COMMAND_CHARS);
    values->startup_folder = GetText(view + ELEVATION_STARTUP_AT, ELEVATION_FOLDER_CHARS);
    values->programs_folder = GetText(view + ELEVATION_PROGRAMS_AT, ELEVATION_FOLDER_CHARS);
    values->desktop_folder = GetText(view + ELEVATION_DESKTOP_AT, ELEVATION_FOLDER_CHARS);
    values->password.Load(view + ELEVATION_PASSWORD_AT);
    WipeMemory(view + ELEVATION_PASSWORD_AT, PASSWORD_STORED_SIZE);
    view[ELEVATION_HANDSHAKE_AT] = 1;
    return true;
}

std::wstring ElevationMappingName(const uint8_t random[ELEVATION_RANDOM_BYTES])
{
    std::wstring name = MAPPING_PREFIX;
    for (size_t i = 0; i < ELEVATION_RANDOM_BYTES; ++i) {
        // Each byte gives two lowercase digits, high nibble first: 0x3c becomes "3c", so 16 bytes
        // give 32 digits.
        name.push_back(static_cast<wchar_t>(HEX_DIGITS[random[i] >> 4]));
        name.push_back(static_cast<wchar_t>(HEX_DIGITS[random[i] & 15]));
    }
    return name;
}

bool IsElevationMappingName(const wchar_t* name)
{
    if (name == nullptr) return false;
    // A shorter name fails at its terminator here, before any unit past it is read.
    for (size_t i = 0; i < MAPPING_PREFIX_CHARS; ++i)
        if (name[i] != MAPPING_PREFIX[i]) return false;
    const wchar_t* digits = name + MAPPING_PREFIX_CHARS;
    for (size_t i = 0; i < 2 * ELEVATION_RANDOM_BYTES; ++i) {
        wchar_t c = digits[i];
        // Only lowercase digits pass, matching what ElevationMappingName produces; uppercase is
        // refused.
        if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
    }
    // The unit after the digits must end the string, so a longer name is refused.
    return digits[2 * ELEVATION_RANDOM_BYTES] == 0;
}

std::wstring ElevatedCopyParameters(const wchar_t* folder, const wchar_t* setupParameters,
                                    const std::wstring& mappingName)
{
    // Inside a quoted token two quotes stand for one, so quotes in the setup parameters are
    // doubled to reach the copy unchanged.
    std::wstring setup;
    // setupParameters must not be null; an empty string gives an empty -sp value.
    for (const wchar_t* p = setupParameters; *p != 0; ++p) {
        setup.push_back(*p);
        if (*p == L'"') setup.push_back(L'"');
    }
    std::wstring parameters =
        std::wstring(L"-el -s2 \"-d") + folder + L"\" \"-sp" + setup + L"\"";
    // With folder C:\A, setup x"y and mapping N the result is -el -s2 "-dC:\A" "-spx""y" -el:N.
    if (!mappingName.empty()) parameters += L" -el:" + mappingName;
    return parameters;
}
