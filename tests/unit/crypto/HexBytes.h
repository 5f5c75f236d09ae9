// Small helpers for the crypto tests: hex text to bytes and back, and repeatable random data.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Non-hex characters are skipped, so "a 5" gives 0xA5. A trailing unpaired digit is dropped,
// because a byte is pushed only when its second digit arrives.
inline std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    int high = -1;
    for (char ch : hex) {
        int v;
        if (ch >= '0' && ch <= '9') v = ch - '0';
        else if (ch >= 'a' && ch <= 'f') v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
        else continue;  // spaces group the digits for reading
        if (high < 0) {
            high = v;
        } else {
            out.push_back(uint8_t(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

inline std::string ToHex(const uint8_t* data, size_t size)
{
    static const char DIGITS[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < size; i++) {
        // High nibble first, in lowercase, so 0xA5 becomes "a5".
        s += DIGITS[data[i] >> 4];
        s += DIGITS[data[i] & 15];
    }
    return s;
}

inline std::string ToHex(const std::vector<uint8_t>& v) { return ToHex(v.data(), v.size()); }

// The same seed always gives the same bytes; each byte is the low 8 bits of one generator output.
inline std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::vector<uint8_t> out(size);
    for (auto& b : out) b = uint8_t(gen());
    return out;
}

inline std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}
