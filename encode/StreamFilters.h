// Forward forms of the post-processing filters: each turns a stretch of an entry into what
// the extractor's filter of the same code turns back. The offset passed in is the stretch's
// position in the entry's output, which the extractor also uses. Also the content test that
// picks a filter for a stretch when the caller leaves the choice to the compressor.
#pragma once
#include <cstddef>
#include <cstdint>

// Channels stored one after another, each as differences from its previous byte.
void ForwardDelta(const uint8_t* in, size_t size, unsigned channels, uint8_t* out);
// Relative call (and with `jumps`, jump) targets become absolute, so repeated calls to the same
// function become repeated bytes.
void ForwardE8(uint8_t* data, size_t size, uint32_t entryOffset, bool jumps);
// Branch-with-link word offsets become absolute the same way.
void ForwardArm(uint8_t* data, size_t size, uint32_t entryOffset);

struct FilterPick {
    bool use;
    uint8_t code;       // StreamFilterType
    unsigned channels;  // delta only
};
// Looks at a stretch and decides whether a filter is likely to pay: x86 code (calls and jumps
// with small relative targets), ARM code (aligned branch words), fixed-width records (bytes
// that differ little from the byte one record before). Deterministic integer arithmetic only.
FilterPick PickFilter(const uint8_t* data, size_t size);
