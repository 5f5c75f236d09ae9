// SHA-1, kept only for the key derivation of older encrypted archives. Besides the ordinary
// update it has a write-back form: that derivation depends on the message schedule left in
// the caller's data after each block, so the side effect is part of the key.
#pragma once
#include <cstddef>
#include <cstdint>

struct Sha1Context {
    uint32_t h[5];
    uint64_t count;  // bytes hashed so far; count mod 64 of them wait in buffer
    uint8_t buffer[64];
};

void Sha1Init(Sha1Context& context);
// Never changes `data`.
void Sha1Update(Sha1Context& context, const void* data, size_t size);
// Like Sha1Update, but every whole block read straight from `data` (not through the buffer)
// is replaced by the compression's final schedule words W[64..79] in host byte order.
void Sha1UpdateWriteBack(Sha1Context& context, uint8_t* data, size_t size);
// The five chaining words (not bytes); the context is reinitialised afterwards.
void Sha1Final(Sha1Context& context, uint32_t words[5]);
