// SHA-256, HMAC-SHA256 with reusable pad states, and the three-output PBKDF2 that turns a
// password into the data key, the checksum key and the password check source.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t SHA256_BLOCK_SIZE = 64;
constexpr size_t SHA256_DIGEST_SIZE = 32;

// A plain value (104 bytes): HMAC pad caches and PBKDF2 copy it freely.
struct Sha256Context {
    uint32_t h[8];
    uint64_t count;  // bytes hashed so far; count mod 64 of them wait in buffer
    uint8_t buffer[SHA256_BLOCK_SIZE];
};
static_assert(sizeof(Sha256Context) == 104, "contexts are copied as plain 104-byte values");

void Sha256Init(Sha256Context& context);
void Sha256Update(Sha256Context& context, const void* data, size_t size);
// Writes the 32-byte digest and reinitialises the context.
void Sha256Final(Sha256Context& context, uint8_t digest[SHA256_DIGEST_SIZE]);

// Compresses one 64-byte block into the chaining words; exposed for the PBKDF2 inner loop,
// which builds its padded blocks itself.
void Sha256Compress(uint32_t h[8], const uint8_t block[SHA256_BLOCK_SIZE]);

// HMAC-SHA256. The caches are optional (null): a valid cache replaces hashing its pad, an
// invalid one is filled and marked valid. A cache holds key material: callers wipe it.
void HmacSha256(const void* key, size_t keyLength, const void* data, size_t dataLength,
                uint8_t mac[SHA256_DIGEST_SIZE], Sha256Context* innerCache = nullptr,
                bool* innerCacheValid = nullptr, Sha256Context* outerCache = nullptr,
                bool* outerCacheValid = nullptr);

// PBKDF2-HMAC-SHA256 with one 32-byte block: key after `iterations` rounds, hashKey after 16
// more, checkSource after 16 more again. Only the first 64 salt bytes are used.
void Pbkdf2Sha256Triple(const void* password, size_t passwordLength, const void* salt,
                        size_t saltLength, uint32_t iterations, uint8_t key[32],
                        uint8_t hashKey[32], uint8_t checkSource[32]);
