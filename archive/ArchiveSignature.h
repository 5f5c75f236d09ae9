// The archive signature: six bytes common to every format, then a format byte (0x00 the 1.5
// format; 0x01 the 5.0 format, followed by a zero byte; 0x02..0x04 formats this engine does not
// read). It is kept here only with its bytes changed: the module's image comes before the
// appended archive, and a plain copy stored as data there would be the first match of the
// signature search. Readers compare through the mask; writers, which the module never
// contains, get the plain bytes from ArchiveSignatureBytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/HeaderRecords.h"

constexpr uint8_t SIGNATURE_MASK = 0x5A;
constexpr size_t SIGNATURE_PREFIX_SIZE = 6;
constexpr uint8_t MASKED_SIGNATURE[SIGNATURE_PREFIX_SIZE] = {
    'Z' ^ SIGNATURE_MASK, 'o' ^ SIGNATURE_MASK,  'f' ^ SIGNATURE_MASK,
    '!' ^ SIGNATURE_MASK, 0x1A ^ SIGNATURE_MASK, 0x07 ^ SIGNATURE_MASK};
constexpr size_t SIGNATURE_SIZE_15 = 7;
constexpr size_t SIGNATURE_SIZE_50 = 8;
// The format byte (the seventh).
constexpr uint8_t SIGNATURE_FORMAT_15 = 0x00;
constexpr uint8_t SIGNATURE_FORMAT_50 = 0x01;
constexpr uint8_t SIGNATURE_FORMAT_FUTURE_FIRST = 0x02;
constexpr uint8_t SIGNATURE_FORMAT_FUTURE_LAST = 0x04;

// Whether the six common bytes stand at bytes.
inline bool HasSignatureBytes(const uint8_t* bytes)
{
    for (size_t k = 0; k < SIGNATURE_PREFIX_SIZE; ++k)
        if ((bytes[k] ^ SIGNATURE_MASK) != MASKED_SIGNATURE[k]) return false;
    return true;
}

// The plain signature of FORMAT_15 or FORMAT_50 as an archive starts with it; any other
// format gives the six common bytes only.
inline std::vector<uint8_t> ArchiveSignatureBytes(ArchiveFormat format)
{
    std::vector<uint8_t> bytes;
    for (uint8_t b : MASKED_SIGNATURE) bytes.push_back(static_cast<uint8_t>(b ^ SIGNATURE_MASK));
    if (format == FORMAT_15) bytes.push_back(SIGNATURE_FORMAT_15);
    if (format == FORMAT_50) bytes.insert(bytes.end(), {SIGNATURE_FORMAT_50, 0x00});
    return bytes;
}
