// The one holder of a password: the text is kept obscured in memory at all times and revealed
// only into short-lived buffers that the caller wipes. Copies carry the obscured bytes.
#pragma once
#include <cstddef>
#include <cstdint>

// Characters held, terminator included: at most 127 usable characters.
constexpr size_t PASSWORD_CHARS = 128;
// The stored form: 256 data bytes, then isSet and crossProcess.
constexpr size_t PASSWORD_STORED_SIZE = 2 * PASSWORD_CHARS + 2;

class ProtectedPassword {
public:
    ProtectedPassword();
    ~ProtectedPassword();
    ProtectedPassword(const ProtectedPassword& other) = default;
    ProtectedPassword& operator=(const ProtectedPassword& other) = default;

    // An empty (or null) text clears the holder. Otherwise at most 128 UTF-16 units are taken,
    // the terminator included when it fits.
    void Set(const wchar_t* text);
    // Reveals into buffer (PASSWORD_CHARS cells); the last cell is always 0. An unset holder
    // gives the empty string. The caller wipes the buffer after use.
    void Get(wchar_t* buffer) const;
    // Exact, case-sensitive comparison of the revealed texts.
    bool Equals(const ProtectedPassword& other) const;
    void Clear();
    bool IsSet() const { return isSet; }

    // Switches between the same-process form and the form another process of the same user
    // can reveal (for handing the password to an elevated copy); re-obscures a set password.
    void SetCrossProcess(bool cross);
    bool CrossProcess() const { return crossProcess; }

    // The stored form and back; Load takes the flags as stored.
    void Store(uint8_t out[PASSWORD_STORED_SIZE]) const;
    void Load(const uint8_t in[PASSWORD_STORED_SIZE]);

private:
    void Reveal(uint16_t units[PASSWORD_CHARS]) const;

    uint16_t data[PASSWORD_CHARS];  // UTF-16 units with terminator, always obscured when set
    bool isSet;
    bool crossProcess;
};
