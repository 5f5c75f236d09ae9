// Slicing-by-8 CRC32: table k maps a byte to its CRC contribution k bytes further on, so eight
// input bytes are folded with eight lookups. The main loop reads aligned 8-byte blocks; the
// bytes before the first aligned address and after the last block go one at a time.
// Where the processor multiplies without carries, Crc32Update hands whole 16-byte blocks to
// the folding form (Crc32Folding.cpp), which gives the same register, and only the tail
// goes through the tables.
#include "crypto/Crc32.h"
#include "crypto/Crc32Internal.h"

#include <mutex>

namespace {

uint32_t tables[8][256];
std::once_flag tablesBuilt;

void BuildTables()
{
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) c = (c & 1) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        tables[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = tables[0][i];
        for (int k = 1; k < 8; k++) {
            c = (c >> 8) ^ tables[0][c & 0xFF];
            tables[k][i] = c;
        }
    }
}

inline uint32_t LoadLE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

void InitCrc32Tables()
{
    std::call_once(tablesBuilt, BuildTables);
}

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size)
{
    // Below this the set-up and the final reduction of the folding form cost more than the
    // tables.
    constexpr size_t FOLDING_MIN = 128;
    static const bool folding = Crc32FoldingAvailable();
    if (size >= FOLDING_MIN && folding) {
        const size_t blocks = size & ~size_t(15);
        crc = Crc32UpdateFolding(crc, static_cast<const uint8_t*>(data), blocks);
        data = static_cast<const uint8_t*>(data) + blocks;
        size -= blocks;
        if (size == 0) return crc;
    }
    return Crc32UpdateTable(crc, data, size);
}

uint32_t Crc32UpdateTable(uint32_t crc, const void* data, size_t size)
{
    InitCrc32Tables();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (; size != 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0; size--, p++)
        crc = (crc >> 8) ^ tables[0][(crc ^ *p) & 0xFF];
    for (; size >= 8; size -= 8, p += 8) {
        // The compiler turns these byte loads into one word load on little-endian targets.
        uint32_t a = LoadLE32(p) ^ crc;
        uint32_t b = LoadLE32(p + 4);
        crc = tables[7][a & 0xFF] ^ tables[6][(a >> 8) & 0xFF] ^ tables[5][(a >> 16) & 0xFF] ^
              tables[4][a >> 24] ^ tables[3][b & 0xFF] ^ tables[2][(b >> 8) & 0xFF] ^
              tables[1][(b >> 16) & 0xFF] ^ tables[0][b >> 24];
    }
    for (; size != 0; size--, p++) crc = (crc >> 8) ^ tables[0][(crc ^ *p) & 0xFF];
    return crc;
}
