// How one entry's data is coded: everything the decoder needs to know about an entry, handed
// over as one value. Whatever container the entry comes from fills it from its own header.
#pragma once
#include <cstdint>

struct EntryCoding {
    uint8_t method = 0;               // 0 stored, 1..5 compression levels
    uint32_t algorithm_version = 50;  // the decoding algorithm of a compressed entry
    uint64_t dictionary_size = 0;     // window the compressed data needs
    int64_t unpacked_size = -1;       // declared size; negative when it was not known
    bool solid = false;               // continues the previous entry's decoder state
};
