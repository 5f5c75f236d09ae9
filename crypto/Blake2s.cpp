// BLAKE2s with one block held back: a block is compressed only when more input follows it,
// because the final block must be compressed with the finalisation flag set.
#include "crypto/Blake2s.h"

#include <cstring>

#include "crypto/Blake2sInternal.h"
#include "crypto/CpuFeatures.h"
#include "platform/Memory.h"

namespace {

inline uint32_t Rotr(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t LoadLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

using CompressFunction = void (*)(Blake2sState&, const uint8_t*);

CompressFunction SelectCompress()
{
    return ProcessorLevel() >= 2 ? Blake2sCompressSse2 : Blake2sCompressPlain;
}

// Chosen once; the rating does not change while the program runs. A function-local static
// so that a hash computed during another file's start-up still finds it set.
CompressFunction Compress()
{
    static const CompressFunction selected = SelectCompress();
    return selected;
}

inline void AddCount(Blake2sState& state, uint32_t bytes)
{
    state.t[0] += bytes;
    if (state.t[0] < bytes) state.t[1]++;
}

}  // namespace

bool Blake2sUsesSse2() { return Compress() == Blake2sCompressSse2; }

void Blake2sCompressPlain(Blake2sState& state, const uint8_t* block)
{
    uint32_t m[16], v[16];
    for (unsigned i = 0; i < 16; i++) m[i] = LoadLe32(block + 4 * i);
    for (unsigned i = 0; i < 8; i++) {
        v[i] = state.h[i];
        v[i + 8] = BLAKE2S_IV[i];
    }
    v[12] ^= state.t[0];
    v[13] ^= state.t[1];
    v[14] ^= state.f[0];
    v[15] ^= state.f[1];
    auto g = [&](unsigned a, unsigned b, unsigned c, unsigned d, uint32_t x, uint32_t y) {
        v[a] = v[a] + v[b] + x;
        v[d] = Rotr(v[d] ^ v[a], 16);
        v[c] = v[c] + v[d];
        v[b] = Rotr(v[b] ^ v[c], 12);
        v[a] = v[a] + v[b] + y;
        v[d] = Rotr(v[d] ^ v[a], 8);
        v[c] = v[c] + v[d];
        v[b] = Rotr(v[b] ^ v[c], 7);
    };
    for (unsigned r = 0; r < 10; r++) {
        const uint8_t* s = BLAKE2S_SIGMA[r];
        g(0, 4, 8, 12, m[s[0]], m[s[1]]);
        g(1, 5, 9, 13, m[s[2]], m[s[3]]);
        g(2, 6, 10, 14, m[s[4]], m[s[5]]);
        g(3, 7, 11, 15, m[s[6]], m[s[7]]);
        g(0, 5, 10, 15, m[s[8]], m[s[9]]);
        g(1, 6, 11, 12, m[s[10]], m[s[11]]);
        g(2, 7, 8, 13, m[s[12]], m[s[13]]);
        g(3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    for (unsigned i = 0; i < 8; i++) state.h[i] ^= v[i] ^ v[i + 8];
}

void Blake2sInitParams(Blake2sState& state, const uint32_t params[4], bool lastNode)
{
    memset(&state, 0, sizeof(state));
    for (unsigned i = 0; i < 8; i++) state.h[i] = BLAKE2S_IV[i] ^ (i < 4 ? params[i] : 0);
    state.digestLength = params[0] & 0xFF;
    state.lastNode = lastNode;
}

void Blake2sInit(Blake2sState& state, size_t digestLength, const uint8_t* key, size_t keyLength)
{
    if (digestLength == 0 || digestLength > BLAKE2S_DIGEST_SIZE) digestLength = BLAKE2S_DIGEST_SIZE;
    if (key == nullptr || keyLength > 32) keyLength = 0;
    // Parameter word 0: digest length, key length, fanout 1, depth 1 (sequential mode).
    const uint32_t params[4] = {0x01010000u | uint32_t(keyLength << 8) | uint32_t(digestLength),
                                0, 0, 0};
    Blake2sInitParams(state, params, false);
    if (keyLength != 0) {
        // The key is hashed as a first block of its own, zero-padded.
        uint8_t block[BLAKE2S_BLOCK_SIZE] = {};
        memcpy(block, key, keyLength);
        Blake2sUpdate(state, block, sizeof(block));
        WipeMemory(block, sizeof(block));
    }
}

void Blake2sUpdate(Blake2sState& state, const void* data, size_t size)
{
    const uint8_t* in = static_cast<const uint8_t*>(data);
    if (size == 0) return;
    const size_t room = BLAKE2S_BLOCK_SIZE - state.buffered;
    if (size > room) {
        // The buffered block is followed by more input, so it is not the last one.
        memcpy(state.buffer + state.buffered, in, room);
        AddCount(state, BLAKE2S_BLOCK_SIZE);
        Compress()(state, state.buffer);
        state.buffered = 0;
        in += room;
        size -= room;
        while (size > BLAKE2S_BLOCK_SIZE) {
            AddCount(state, BLAKE2S_BLOCK_SIZE);
            Compress()(state, in);
            in += BLAKE2S_BLOCK_SIZE;
            size -= BLAKE2S_BLOCK_SIZE;
        }
    }
    memcpy(state.buffer + state.buffered, in, size);
    state.buffered += uint32_t(size);
}

void Blake2sFinal(Blake2sState& state, uint8_t* digest)
{
    AddCount(state, state.buffered);
    state.f[0] = 0xFFFFFFFFu;
    if (state.lastNode) state.f[1] = 0xFFFFFFFFu;
    memset(state.buffer + state.buffered, 0, BLAKE2S_BLOCK_SIZE - state.buffered);
    Compress()(state, state.buffer);
    uint8_t full[BLAKE2S_DIGEST_SIZE];
    for (unsigned i = 0; i < 8; i++)
        for (unsigned k = 0; k < 4; k++) full[4 * i + k] = uint8_t(state.h[i] >> (8 * k));
    memcpy(digest, full, state.digestLength);
    WipeMemory(full, sizeof(full));
}
