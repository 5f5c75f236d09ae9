// SHA-256 as published, with an HMAC whose pad states can be kept between calls and a PBKDF2
// loop that never touches the generic buffering: each iteration is exactly two compressions
// on blocks it pads itself.
#include "crypto/Sha256.h"

#include <cstring>

#include "crypto/CpuFeatures.h"
#include "crypto/Sha256Internal.h"
#include "platform/Memory.h"

namespace {

const uint32_t INITIAL_WORDS[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

inline uint32_t Rotr(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t LoadBe32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void StoreBe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// The compression on message words already in host order; w is used as the 16-word rolling
// schedule and is overwritten.
void CompressWords(uint32_t h[8], uint32_t w[16])
{
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (unsigned t = 0; t < 64; t++) {
        uint32_t wt;
        if (t < 16) {
            wt = w[t];
        } else {
            const uint32_t w15 = w[(t - 15) & 15], w2 = w[(t - 2) & 15];
            const uint32_t s0 = Rotr(w15, 7) ^ Rotr(w15, 18) ^ (w15 >> 3);
            const uint32_t s1 = Rotr(w2, 17) ^ Rotr(w2, 19) ^ (w2 >> 10);
            wt = w[t & 15] = w[t & 15] + s0 + w[(t - 7) & 15] + s1;
        }
        const uint32_t t1 = hh + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                            SHA256_ROUND_CONSTANTS[t] + wt;
        const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        hh = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += hh;
}

// Chosen once from the processor rating; a function-local static so that hashing during
// another file's start-up still sees it set.
bool UseInstructions()
{
    static const bool use = HasShaInstructions();
    return use;
}

// One block given as host-order words, by whichever form the processor allows.
inline void CompressWordsFast(uint32_t h[8], uint32_t w[16])
{
    if (UseInstructions()) Sha256CompressWordsInstructions(h, w);
    else CompressWords(h, w);
}

void CompressBlocks(uint32_t h[8], const uint8_t* data, size_t blocks)
{
    if (UseInstructions()) {
        Sha256CompressBlocksInstructions(h, data, blocks);
        return;
    }
    for (; blocks > 0; blocks--, data += SHA256_BLOCK_SIZE) Sha256CompressBlocksPlain(h, data, 1);
}

}  // namespace

void Sha256CompressBlocksPlain(uint32_t h[8], const uint8_t* data, size_t blocks)
{
    uint32_t w[16];
    for (; blocks > 0; blocks--, data += SHA256_BLOCK_SIZE) {
        for (unsigned i = 0; i < 16; i++) w[i] = LoadBe32(data + 4 * i);
        CompressWords(h, w);
    }
}

void Sha256Compress(uint32_t h[8], const uint8_t block[SHA256_BLOCK_SIZE]) { CompressBlocks(h, block, 1); }

void Sha256Init(Sha256Context& context)
{
    memcpy(context.h, INITIAL_WORDS, sizeof(context.h));
    context.count = 0;
    memset(context.buffer, 0, sizeof(context.buffer));
}

void Sha256Update(Sha256Context& context, const void* data, size_t size)
{
    const uint8_t* in = static_cast<const uint8_t*>(data);
    if (size == 0) return;  // data may be null then
    size_t fill = size_t(context.count % SHA256_BLOCK_SIZE);
    context.count += size;
    if (fill != 0) {
        const size_t take = size < SHA256_BLOCK_SIZE - fill ? size : SHA256_BLOCK_SIZE - fill;
        memcpy(context.buffer + fill, in, take);
        in += take;
        size -= take;
        fill += take;
        if (fill < SHA256_BLOCK_SIZE) return;
        Sha256Compress(context.h, context.buffer);
    }
    const size_t blocks = size / SHA256_BLOCK_SIZE;
    if (blocks != 0) CompressBlocks(context.h, in, blocks);
    in += blocks * SHA256_BLOCK_SIZE;
    size -= blocks * SHA256_BLOCK_SIZE;
    if (size != 0) memcpy(context.buffer, in, size);
}

void Sha256Final(Sha256Context& context, uint8_t digest[SHA256_DIGEST_SIZE])
{
    const uint64_t bits = context.count * 8;
    size_t fill = size_t(context.count % SHA256_BLOCK_SIZE);
    context.buffer[fill++] = 0x80;
    if (fill > SHA256_BLOCK_SIZE - 8) {
        memset(context.buffer + fill, 0, SHA256_BLOCK_SIZE - fill);
        Sha256Compress(context.h, context.buffer);
        fill = 0;
    }
    memset(context.buffer + fill, 0, SHA256_BLOCK_SIZE - 8 - fill);
    StoreBe32(context.buffer + 56, uint32_t(bits >> 32));
    StoreBe32(context.buffer + 60, uint32_t(bits));
    Sha256Compress(context.h, context.buffer);
    for (unsigned i = 0; i < 8; i++) StoreBe32(digest + 4 * i, context.h[i]);
    Sha256Init(context);
}

namespace {

// Starts the context on the key XOR pad (the key padded with the pad byte to one block).
void HashPad(Sha256Context& context, const uint8_t* key, size_t keyLength, uint8_t pad)
{
    uint8_t block[SHA256_BLOCK_SIZE];
    for (size_t i = 0; i < SHA256_BLOCK_SIZE; i++)
        block[i] = uint8_t((i < keyLength ? key[i] : 0) ^ pad);
    Sha256Init(context);
    Sha256Update(context, block, sizeof(block));
    WipeMemory(block, sizeof(block));
}

// Copies a valid cache in, or hashes the pad and fills the cache when one is given.
void StartPad(Sha256Context& context, const uint8_t* key, size_t keyLength, uint8_t pad,
              Sha256Context* cache, bool* cacheValid)
{
    if (cache != nullptr && cacheValid != nullptr && *cacheValid) {
        context = *cache;
        return;
    }
    HashPad(context, key, keyLength, pad);
    if (cache != nullptr && cacheValid != nullptr) {
        *cache = context;
        *cacheValid = true;
    }
}

}  // namespace

void HmacSha256(const void* key, size_t keyLength, const void* data, size_t dataLength,
                uint8_t mac[SHA256_DIGEST_SIZE], Sha256Context* innerCache, bool* innerCacheValid,
                Sha256Context* outerCache, bool* outerCacheValid)
{
    const uint8_t* keyBytes = static_cast<const uint8_t*>(key);
    uint8_t shortKey[SHA256_DIGEST_SIZE];
    // A key longer than a block is replaced by its digest, so both pads see at most 64 bytes.
    const bool innerCached = innerCache != nullptr && innerCacheValid != nullptr && *innerCacheValid;
    const bool outerCached = outerCache != nullptr && outerCacheValid != nullptr && *outerCacheValid;
    if (keyLength > SHA256_BLOCK_SIZE && !(innerCached && outerCached)) {
        Sha256Context keyContext;
        Sha256Init(keyContext);
        Sha256Update(keyContext, keyBytes, keyLength);
        Sha256Final(keyContext, shortKey);
        keyBytes = shortKey;
        keyLength = SHA256_DIGEST_SIZE;
    }
    Sha256Context context;
    uint8_t innerDigest[SHA256_DIGEST_SIZE];
    StartPad(context, keyBytes, keyLength, 0x36, innerCache, innerCacheValid);
    Sha256Update(context, data, dataLength);
    Sha256Final(context, innerDigest);
    StartPad(context, keyBytes, keyLength, 0x5C, outerCache, outerCacheValid);
    Sha256Update(context, innerDigest, sizeof(innerDigest));
    Sha256Final(context, mac);
    WipeMemory(innerDigest, sizeof(innerDigest));
    WipeMemory(shortKey, sizeof(shortKey));
    WipeMemory(&context, sizeof(context));
}

namespace {

// One HMAC over a 32-byte message, given the states after the two pads: the message fits one
// padded block for each half (64 pad bytes + 32 message bytes = 768 bits).
void HmacBlock32(const uint32_t innerState[8], const uint32_t outerState[8], uint32_t u[8])
{
    uint32_t h[8];
    uint32_t w[16];
    memcpy(h, innerState, sizeof(h));
    memcpy(w, u, 32);
    w[8] = 0x80000000u;
    for (unsigned i = 9; i < 15; i++) w[i] = 0;
    w[15] = (SHA256_BLOCK_SIZE + SHA256_DIGEST_SIZE) * 8;
    CompressWordsFast(h, w);
    memcpy(w, h, 32);
    memcpy(h, outerState, sizeof(h));
    w[8] = 0x80000000u;
    for (unsigned i = 9; i < 15; i++) w[i] = 0;
    w[15] = (SHA256_BLOCK_SIZE + SHA256_DIGEST_SIZE) * 8;
    CompressWordsFast(h, w);
    memcpy(u, h, 32);
    WipeMemory(w, sizeof(w));
}

// Runs `rounds` more links of the chain U = HMAC(U), T ^= U, on words in host order.
void ChainRounds(const uint32_t innerState[8], const uint32_t outerState[8], uint32_t u[8],
                 uint32_t t[8], uint32_t rounds)
{
    for (uint32_t r = 0; r < rounds; r++) {
        HmacBlock32(innerState, outerState, u);
        for (unsigned i = 0; i < 8; i++) t[i] ^= u[i];
    }
}

void StoreWords(uint8_t out[32], const uint32_t words[8])
{
    for (unsigned i = 0; i < 8; i++) StoreBe32(out + 4 * i, words[i]);
}

}  // namespace

void Pbkdf2Sha256Triple(const void* password, size_t passwordLength, const void* salt,
                        size_t saltLength, uint32_t iterations, uint8_t key[32],
                        uint8_t hashKey[32], uint8_t checkSource[32])
{
    constexpr size_t MAX_SALT = 64;  // the block holds at most this many salt bytes
    if (saltLength > MAX_SALT) saltLength = MAX_SALT;
    uint8_t block[MAX_SALT + 4];
    memcpy(block, salt, saltLength);
    StoreBe32(block + saltLength, 1);  // first (and only) output block

    Sha256Context innerCache, outerCache;
    bool innerValid = false, outerValid = false;
    uint8_t first[SHA256_DIGEST_SIZE];
    HmacSha256(password, passwordLength, block, saltLength + 4, first, &innerCache, &innerValid,
               &outerCache, &outerValid);

    // The caches hold exactly one pad block each, so their chaining words are the pad states.
    uint32_t u[8], t[8];
    for (unsigned i = 0; i < 8; i++) u[i] = t[i] = LoadBe32(first + 4 * i);
    // Zero iterations make no sense for a key; treat them as one like the first link above.
    ChainRounds(innerCache.h, outerCache.h, u, t, iterations > 1 ? iterations - 1 : 0);
    StoreWords(key, t);
    ChainRounds(innerCache.h, outerCache.h, u, t, 16);
    StoreWords(hashKey, t);
    ChainRounds(innerCache.h, outerCache.h, u, t, 16);
    StoreWords(checkSource, t);

    WipeMemory(u, sizeof(u));
    WipeMemory(t, sizeof(t));
    WipeMemory(first, sizeof(first));
    WipeMemory(block, sizeof(block));
    WipeMemory(&innerCache, sizeof(innerCache));
    WipeMemory(&outerCache, sizeof(outerCache));
}
