// Units are kept as uint16_t whatever the size of wchar_t, so the stored form is the same
// 258 bytes on every target. Every revealed copy lives on the stack and is wiped before return.
#include "crypto/ProtectedPassword.h"

#include <cstring>

#include "platform/Memory.h"
#include "platform/MemoryProtection.h"

ProtectedPassword::ProtectedPassword() : data{}, isSet(false), crossProcess(false) {}

ProtectedPassword::~ProtectedPassword() { WipeMemory(data, sizeof(data)); }

void ProtectedPassword::Set(const wchar_t* text)
{
    Clear();
    // Clear runs first, so a null or empty text leaves the holder unset with all cells zero.
    if (text == nullptr || text[0] == 0) return;
    // The copy stops after the terminator; a text of 128 or more units fills every cell with none,
    // and Reveal later zeroes the last cell.
    for (size_t i = 0; i < PASSWORD_CHARS; i++) {
        data[i] = static_cast<uint16_t>(text[i]);
        if (text[i] == 0) break;
    }
    isSet = true;
    ObscureMemory(data, sizeof(data), crossProcess);
}

void ProtectedPassword::Reveal(uint16_t units[PASSWORD_CHARS]) const
{
    memcpy(units, data, sizeof(data));
    // A holder that is not set is copied out without revealing.
    if (isSet) RevealMemory(units, sizeof(data), crossProcess);
    // Ends a full-length text at 127 units, e.g. 200 typed units give 127.
    units[PASSWORD_CHARS - 1] = 0;
}

void ProtectedPassword::Get(wchar_t* buffer) const
{
    uint16_t units[PASSWORD_CHARS];
    Reveal(units);
    for (size_t i = 0; i < PASSWORD_CHARS; i++) buffer[i] = static_cast<wchar_t>(units[i]);
    WipeMemory(units, sizeof(units));
}

bool ProtectedPassword::Equals(const ProtectedPassword& other) const
{
    uint16_t mine[PASSWORD_CHARS], theirs[PASSWORD_CHARS];
    Reveal(mine);
    other.Reveal(theirs);
    bool equal = true;
    for (size_t i = 0; i < PASSWORD_CHARS; i++) {
        if (mine[i] != theirs[i]) {
            equal = false;
            break;
        }
        // Both texts ended together here, so cells after the terminators are never compared.
        if (mine[i] == 0) break;
    }
    WipeMemory(mine, sizeof(mine));
    WipeMemory(theirs, sizeof(theirs));
    return equal;
}

void ProtectedPassword::Clear()
{
    isSet = false;
    WipeMemory(data, sizeof(data));
}

void ProtectedPassword::SetCrossProcess(bool cross)
{
    if (cross == crossProcess) return;
    // Revealed with the old mode before the flag changes, since the obscured bytes depend on it.
    if (isSet) RevealMemory(data, sizeof(data), crossProcess);
    crossProcess = cross;
    if (isSet) ObscureMemory(data, sizeof(data), crossProcess);
}

void ProtectedPassword::Store(uint8_t out[PASSWORD_STORED_SIZE]) const
{
    // Writes the still-obscured units low byte first; Load puts them back unchanged, so Reveal
    // undoes them with the stored flag.
    for (size_t i = 0; i < PASSWORD_CHARS; i++) {
        out[2 * i] = uint8_t(data[i]);
        out[2 * i + 1] = uint8_t(data[i] >> 8);
    }
    out[2 * PASSWORD_CHARS] = isSet ? 1 : 0;
    out[2 * PASSWORD_CHARS + 1] = crossProcess ? 1 : 0;
}

void ProtectedPassword::Load(const uint8_t in[PASSWORD_STORED_SIZE])
{
    for (size_t i = 0; i < PASSWORD_CHARS; i++)
        data[i] = uint16_t(in[2 * i] | (in[2 * i + 1] << 8));
    isSet = in[2 * PASSWORD_CHARS] != 0;
    crossProcess = in[2 * PASSWORD_CHARS + 1] != 0;
}
