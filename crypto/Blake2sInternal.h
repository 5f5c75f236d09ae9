// Constants shared by the two forms of the BLAKE2s compression; not part of the interface.
#pragma once
#include <cstdint>

extern const uint32_t BLAKE2S_IV[8];
extern const uint8_t BLAKE2S_SIGMA[10][16];
