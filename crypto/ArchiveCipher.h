// Turns the password into the keys of an encrypted archive and decrypts with them. Method 4
// (older archives): SHA-1 based derivation, AES-128. Method 5: PBKDF2-HMAC-SHA256, AES-256,
// with a password check value and a key that makes stored checksums depend on the password.
// Derivation is slow on purpose, so the last four keys of each method are cached, obscured,
// keyed by password and salt.
#pragma once
#include <cstddef>
#include <cstdint>

#include "crypto/Aes.h"
#include "crypto/DataDigest.h"
#include "crypto/ProtectedPassword.h"

enum CipherMethod : int32_t {
    CIPHER_NONE = 0,
    CIPHER_AES128_SHA1 = 4,   // older archives
    CIPHER_AES256_PBKDF2 = 5,
};

constexpr size_t CIPHER_CACHE_SLOTS = 4;
constexpr size_t SALT3X_SIZE = 8;
constexpr size_t SALT50_SIZE = 16;
constexpr size_t CHECK_VALUE_SIZE = 8;
constexpr size_t CHECKSUM_KEY_SIZE = 32;
// Iteration exponents above this are refused: 2^24 HMAC rounds already take many seconds, and
// the count comes from the archive.
constexpr uint32_t MAX_KDF_LOG2 = 24;
// Iterations one password may spend on new 5.0-style keys in one cipher's life: two keys at
// the largest count, or about a thousand at the usual 2^15. An archive draws one salt, so it
// needs one key; an archive that gives every entry its own salt at the largest count would
// otherwise cost seconds per entry before a wrong password is refused. A different password
// (the user asked again) starts a new allowance.
constexpr uint64_t KDF_WORK_BUDGET = uint64_t(2) << MAX_KDF_LOG2;

struct CachedKey3x {
    bool used = false;
    ProtectedPassword password;
    bool hasSalt = false;
    uint8_t salt[SALT3X_SIZE] = {};
    uint8_t key[16] = {};  // obscured
    uint8_t iv[16] = {};
};

struct CachedKey50 {
    bool used = false;
    ProtectedPassword password;
    uint8_t salt[SALT50_SIZE] = {};
    uint8_t key[32] = {};  // obscured
    uint32_t kdfLog2 = 0;
    uint8_t checkSource[32] = {};
    uint8_t checksumKey[CHECKSUM_KEY_SIZE] = {};
};

class ArchiveCipher {
public:
    ArchiveCipher() = default;
    ~ArchiveCipher();
    ArchiveCipher(const ArchiveCipher&) = delete;
    ArchiveCipher& operator=(const ArchiveCipher&) = delete;

    // False when the password is not set or method is 0, and for method 5 with kdfLog2 above
    // MAX_KDF_LOG2 (no key can be derived; the previous key is dropped so nothing decrypts
    // with it). Otherwise records the method, derives the key for methods 4 and 5 and returns
    // true; other methods have no cipher and leave data unchanged.
    // salt: 8 bytes or null (method 4), 16 bytes (method 5). iv: 16 bytes or null (method 5:
    // with null only the check value and checksum key are made, e.g. to test a password).
    // checksumKey (32 bytes) and checkValue (8 bytes) are optional outputs of method 5.
    bool SetKey(int32_t method, const ProtectedPassword& password, const uint8_t* salt,
                const uint8_t* iv, uint32_t kdfLog2, uint8_t* checksumKey, uint8_t* checkValue);

    // In-place AES-CBC decryption of length / 16 blocks for methods 4 and 5; the chain goes on
    // over calls. Other methods leave the data unchanged.
    void DecryptBlocks(uint8_t* buffer, size_t length);

    int32_t Method() const { return method; }
    // Iterations one password may spend on new method-5 keys (KDF_WORK_BUDGET unless set).
    void SetWorkBudget(uint64_t iterations) { workBudget = iterations; }
    // The last SetKey was refused because the password's derivation allowance was spent.
    bool WorkBudgetSpent() const { return budgetSpent; }
    // Keys actually derived (cache misses) over the cipher's life; for tests and diagnostics.
    uint32_t DerivedKeyCount() const { return derivedKeys; }

private:
    void SetKey3x(const ProtectedPassword& password, const uint8_t* salt);
    bool SetKey50(const ProtectedPassword& password, const uint8_t* salt, const uint8_t* iv,
                  uint32_t kdfLog2, uint8_t* checksumKey, uint8_t* checkValue);

    int32_t method = 0;
    AesCipher aes;
    CachedKey3x cache3x[CIPHER_CACHE_SLOTS];
    uint32_t next3x = 0;
    CachedKey50 cache50[CIPHER_CACHE_SLOTS];
    uint32_t next50 = 0;
    uint32_t derivedKeys = 0;
    // The password whose derivations are being counted and the iterations they took.
    ProtectedPassword budgetPassword;
    uint64_t budgetUsed = 0;
    uint64_t workBudget = KDF_WORK_BUDGET;
    bool budgetSpent = false;
};

// The method-4 key and IV from a password and an optional 8-byte salt (null: none). Used by the
// cipher above and by the writer's encryption, so both derive the very same key.
void DeriveKey3x(const ProtectedPassword& password, const uint8_t* salt, uint8_t key[16],
                 uint8_t iv[16]);

// Makes a computed checksum comparable with the value stored for an entry whose checksums are
// keyed: CRC32 becomes the XOR of the words of HMAC(key, CRC bytes), a BLAKE2sp digest becomes
// HMAC(key, digest); no checksum stays as it is.
void ConvertChecksum(ChecksumValue& value, const uint8_t checksumKey[CHECKSUM_KEY_SIZE]);
