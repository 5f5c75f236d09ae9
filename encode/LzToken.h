// One parsed item of the LZ stream, before it is turned into symbols and bits. Lengths are
// the number of bytes the extractor copies (for new matches the distance bonus is included).
#pragma once
#include <cstdint>

enum TokenKind : uint8_t {
    TOKEN_LITERAL,      // value = the byte
    TOKEN_MATCH,        // value = distance, length = bytes copied
    TOKEN_REPEAT_LAST,  // copy again with the last length and the newest distance
    TOKEN_RECENT,       // value = index 0..3 of a recent distance, length = bytes copied
    TOKEN_FILTER,       // value = filtered block length, code = filter code, length = channels
};

struct LzToken {
    uint32_t value;
    uint16_t length;
    uint8_t kind;
    uint8_t code;
};

inline LzToken LiteralToken(uint8_t byte) { return {byte, 1, TOKEN_LITERAL, 0}; }
inline LzToken MatchToken(uint32_t distance, unsigned length)
{
    return {distance, static_cast<uint16_t>(length), TOKEN_MATCH, 0};
}
inline LzToken RecentToken(unsigned index, unsigned length)
{
    return {index, static_cast<uint16_t>(length), TOKEN_RECENT, 0};
}
