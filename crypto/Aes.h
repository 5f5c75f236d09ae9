// AES (128-bit blocks, 128/192/256-bit keys) in CBC mode, in two forms that give identical
// results: a table-driven one and one using the processor's AES instructions. The extractor
// only decrypts; encryption is here for the archive writer and the tests.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t AES_BLOCK_SIZE = 16;
constexpr unsigned AES_MAX_ROUNDS = 14;

struct AesCipher {
    bool useAesInstructions = false;  // chosen by AesInit from the processor rating
    bool cbc = true;
    bool forEncryption = false;
    int32_t rounds = 0;  // 10, 12 or 14 for 128-, 192-, 256-bit keys; 0 before AesInit
    alignas(16) uint8_t iv[AES_BLOCK_SIZE] = {};  // the chaining value: last ciphertext block
    // Round keys in encryption order. For decryption, keys 1..rounds-1 are passed through
    // InvMixColumns (the equivalent inverse cipher), which both forms expect.
    alignas(16) uint8_t roundKeys[AES_MAX_ROUNDS + 1][AES_BLOCK_SIZE] = {};

    AesCipher() = default;
    AesCipher(const AesCipher&) = default;
    AesCipher& operator=(const AesCipher&) = default;
    ~AesCipher();  // wipes the key schedule and the chain
};

// keyBits is 128, 192 or 256; returns false (and leaves the cipher unusable) for any other
// size. iv may be null for sixteen zero bytes.
bool AesInit(AesCipher& cipher, bool forEncryption, const uint8_t* key, unsigned keyBits,
             const uint8_t* iv);

// Decrypts length / 16 whole blocks (a shorter remainder is left alone). input and output may
// be the same buffer. The chain continues across calls.
void AesDecryptCbc(AesCipher& cipher, const uint8_t* input, size_t length, uint8_t* output);

// Encrypts length / 16 whole blocks the same way; the cipher must be made for encryption.
void AesEncryptCbc(AesCipher& cipher, const uint8_t* input, size_t length, uint8_t* output);

// Wipes the key schedule and the chaining value.
void AesClear(AesCipher& cipher);

// The instruction forms, for the dispatch above and for tests that compare both forms.
// Callers must check HasAesInstructions() first.
void AesDecryptCbcInstructions(AesCipher& cipher, const uint8_t* input, size_t blocks,
                               uint8_t* output);
void AesEncryptCbcInstructions(AesCipher& cipher, const uint8_t* input, size_t blocks,
                               uint8_t* output);
