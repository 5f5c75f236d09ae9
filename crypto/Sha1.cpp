// The compression keeps its 16-word rolling schedule inside the 64-byte block it is given, so
// after 80 steps the block holds W[64..79]; the write-back update relies on exactly that.
#include "crypto/Sha1.h"

#include <cstring>

#include "platform/Memory.h"

namespace {

inline uint32_t Rotl(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

// Compresses the block in place: word t of the block becomes the schedule word that last
// used its slot.
void CompressInPlace(uint32_t h[5], uint8_t block[64])
{
    uint32_t w[16];
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (unsigned t = 0; t < 80; t++) {
        uint32_t wt;
        if (t < 16) {
            const uint8_t* p = block + 4 * t;
            wt = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        } else {
            wt = Rotl(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
        }
        w[t & 15] = wt;
        uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t temp = Rotl(a, 5) + f + e + k + wt;
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = temp;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    memcpy(block, w, sizeof(w));  // host order, as the write-back expects
    WipeMemory(w, sizeof(w));
}

void Update(Sha1Context& context, uint8_t* writable, const uint8_t* in, size_t size)
{
    if (size == 0) return;  // data may be null then
    size_t fill = size_t(context.count % 64);
    context.count += size;
    if (fill + size < 64) {
        memcpy(context.buffer + fill, in, size);
        return;
    }
    // The first 64 - fill bytes always pass through the buffer, even when it is empty; that
    // decides which blocks of the caller's data the write-back form touches.
    const size_t take = 64 - fill;
    memcpy(context.buffer + fill, in, take);
    CompressInPlace(context.h, context.buffer);
    size_t pos = take;
    uint8_t work[64];
    for (; pos + 64 <= size; pos += 64) {
        memcpy(work, in + pos, 64);
        CompressInPlace(context.h, work);
        if (writable != nullptr) memcpy(writable + pos, work, 64);
    }
    WipeMemory(work, sizeof(work));
    memcpy(context.buffer, in + pos, size - pos);
}

}  // namespace

void Sha1Init(Sha1Context& context)
{
    context.h[0] = 0x67452301;
    context.h[1] = 0xEFCDAB89;
    context.h[2] = 0x98BADCFE;
    context.h[3] = 0x10325476;
    context.h[4] = 0xC3D2E1F0;
    context.count = 0;
    memset(context.buffer, 0, sizeof(context.buffer));
}

void Sha1Update(Sha1Context& context, const void* data, size_t size)
{
    Update(context, nullptr, static_cast<const uint8_t*>(data), size);
}

void Sha1UpdateWriteBack(Sha1Context& context, uint8_t* data, size_t size)
{
    Update(context, data, data, size);
}

void Sha1Final(Sha1Context& context, uint32_t words[5])
{
    const uint64_t bits = context.count * 8;
    uint8_t tail[72];
    const size_t fill = size_t(context.count % 64);
    const size_t padLength = (fill < 56 ? 56 : 120) - fill;
    memset(tail, 0, sizeof(tail));
    tail[0] = 0x80;
    for (unsigned i = 0; i < 8; i++) tail[padLength + i] = uint8_t(bits >> (56 - 8 * i));
    Sha1Update(context, tail, padLength + 8);
    memcpy(words, context.h, 5 * sizeof(uint32_t));
    Sha1Init(context);
}
