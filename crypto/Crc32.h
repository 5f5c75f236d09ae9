// CRC32 (the reflected IEEE 802.3 polynomial 0xEDB88320), computed eight bytes per step with
// eight tables. Crc32Update neither presets nor inverts the register: a complete CRC32 is
// ~Crc32Update(0xFFFFFFFF, data, size), which is what Crc32Of gives.
// The tables are built once, before the first checksum (on first use, thread-safely).
#pragma once
#include <cstddef>
#include <cstdint>

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size);
inline uint32_t Crc32Of(const void* data, size_t size) { return ~Crc32Update(0xFFFFFFFFu, data, size); }
// Builds the tables; called by Crc32Update too, so calling it is only needed to take the cost
// early (at start-up).
void InitCrc32Tables();
