// Bounded getters over one header's bytes. Reading past `size` never happens: a getter that
// would cross it gives zeros, so damaged size fields cannot make the parser look outside the
// header it loaded.
#include "archive/HeaderReader.h"

#include <algorithm>
#include <cstring>

#include "archive/ArchiveReader.h"
#include "crypto/ArchiveCipher.h"
#include "crypto/Crc32.h"

// Encrypted headers are stored as whole cipher blocks.
constexpr size_t HEADER_CIPHER_BLOCK = 16;

size_t HeaderReader::ReadFromArchive(size_t n)
{
    if (cipher != nullptr) {
        size_t buffered = buffer.size() - size;  // deciphered, not yet handed out
        if (buffered >= n) {
            size += n;
            return n;
        }
        size_t missing = n - buffered;
        size_t toRead = (missing + HEADER_CIPHER_BLOCK - 1) & ~(HEADER_CIPHER_BLOCK - 1);
        size_t old = buffer.size();
        buffer.resize(old + toRead);
        int32_t got = archive->Read(buffer.data() + old, toRead);
        size_t count = got > 0 ? static_cast<size_t>(got) : 0;
        // A block cut short by the end of the file cannot be deciphered: it is dropped, and
        // the caller sees too few bytes.
        size_t whole = count & ~(HEADER_CIPHER_BLOCK - 1);
        cipher->DecryptBlocks(buffer.data() + old, whole);
        buffer.resize(old + whole);
        size += std::min(n, buffer.size() - size);
        return count;
    }
    buffer.resize(size + n);
    int32_t got = archive->Read(buffer.data() + size, n);
    size_t count = got > 0 ? static_cast<size_t>(got) : 0;
    size += count;
    buffer.resize(size);
    return count;
}

void HeaderReader::Load(const uint8_t* bytes, size_t count)
{
    buffer.assign(bytes, bytes + count);
    size = count;
    pos = 0;
}

uint8_t HeaderReader::GetByte()
{
    if (pos >= size) return 0;
    return buffer[pos++];
}

uint16_t HeaderReader::GetU16()
{
    if (size - pos < 2) return 0;
    uint16_t v = static_cast<uint16_t>(buffer[pos] | (buffer[pos + 1] << 8));
    pos += 2;
    return v;
}

uint32_t HeaderReader::GetU32()
{
    if (size - pos < 4) return 0;
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = (v << 8) | buffer[pos + i];
    pos += 4;
    return v;
}

uint64_t HeaderReader::GetU64()
{
    uint64_t low = GetU32();
    uint64_t high = GetU32();
    return low | (high << 32);
}

uint64_t HeaderReader::GetVint()
{
    uint64_t value = 0;
    for (unsigned i = 0; i < MAX_VINT_BYTES && pos < size; i++) {
        uint8_t b = buffer[pos++];
        value |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
        if ((b & 0x80) == 0) return value;
    }
    // The input ended before a final byte, or none came within ten bytes.
    return 0;
}

void HeaderReader::GetBytes(void* destination, size_t n)
{
    size_t copy = std::min(n, size - pos);
    uint8_t* out = static_cast<uint8_t*>(destination);
    if (copy > 0) memcpy(out, buffer.data() + pos, copy);
    if (n > copy) memset(out + copy, 0, n - copy);
    pos += copy;
}

size_t HeaderReader::VintLength(size_t start) const
{
    for (size_t p = start; p < size && p - start < MAX_VINT_BYTES; p++)
        if ((buffer[p] & 0x80) == 0) return p - start + 1;
    return 0;
}

uint32_t HeaderReader::HeaderCrc32() const
{
    if (size <= 4) return 0xFFFFFFFF;
    return ~Crc32Update(0xFFFFFFFF, buffer.data() + 4, size - 4);
}

uint16_t HeaderReader::HeaderCrc16(bool toPosition) const
{
    size_t end = toPosition ? pos : size;
    if (end <= 2) return 0;
    return static_cast<uint16_t>(~Crc32Update(0xFFFFFFFF, buffer.data() + 2, end - 2));
}
