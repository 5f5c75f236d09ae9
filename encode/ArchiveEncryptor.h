// The writer's side of method-5 encryption: a fresh random salt per archive (or per password
// change), the key, checksum key and password check value derived from it, and AES-256-CBC
// encryption of whole blocks with a fresh random IV per encrypted stream (an entry's data or a
// header). The extractor's ArchiveCipher must accept everything made here.
#pragma once
#include <cstddef>
#include <cstdint>

#include "crypto/Aes.h"
#include "crypto/ArchiveCipher.h"
#include "crypto/ProtectedPassword.h"
#include "platform/SecureRandom.h"

// The iteration exponent the writer uses unless told otherwise (2^15 HMAC rounds).
constexpr uint32_t DEFAULT_KDF_LOG2 = 15;

class ArchiveEncryptor {
public:
    ArchiveEncryptor() = default;
    ~ArchiveEncryptor();
    ArchiveEncryptor(const ArchiveEncryptor&) = delete;
    ArchiveEncryptor& operator=(const ArchiveEncryptor&) = delete;

    // Draws a new salt and derives the keys. False when the password is not set, kdfLog2 is
    // above what readers accept, or the system gave no random bytes.
    bool SetPassword(const ProtectedPassword& password, uint32_t kdfLog2 = DEFAULT_KDF_LOG2);
    bool Ready() const { return ready; }
    // Test hook: draws a new salt and records the count given, keeping the key. The salt no
    // longer matches the key, so no password opens what follows; readers still derive a key
    // for it, which is what tests of the derivation bound need, without paying for it here.
    bool RedrawSaltOnly(uint32_t recordedKdfLog2)
    {
        kdfLog2 = recordedKdfLog2;
        return ready && SecureRandomBytes(salt, sizeof(salt));
    }

    const uint8_t* Salt() const { return salt; }                // SALT50_SIZE bytes
    uint32_t KdfLog2() const { return kdfLog2; }
    const uint8_t* CheckValue() const { return checkValue; }    // CHECK_VALUE_SIZE bytes
    const uint8_t* ChecksumKey() const { return checksumKey; }  // CHECKSUM_KEY_SIZE bytes

    // Starts a new encrypted stream: draws its IV (written to iv, stored in the archive) and
    // sets up the cipher. False without a password or without random bytes.
    bool StartStream(uint8_t iv[AES_BLOCK_SIZE]);
    // Encrypts length / 16 whole blocks in place; the caller pads the stream's end to a block.
    void EncryptBlocks(uint8_t* buffer, size_t length);

private:
    bool ready = false;
    uint8_t salt[SALT50_SIZE] = {};
    uint32_t kdfLog2 = 0;
    uint8_t key[32] = {};  // obscured between streams
    uint8_t checkValue[CHECK_VALUE_SIZE] = {};
    uint8_t checksumKey[CHECKSUM_KEY_SIZE] = {};
    AesCipher aes;
};

// The writer's side of method 4, used by the 1.5 container: one random 8-byte salt per archive,
// from which the password gives the AES-128 key and the IV. Every encrypted stream (an entry's
// data, a header) starts the chain afresh from that IV, as the reader re-keys for each one.
// One salt serves the whole archive because each new key costs 2^18 SHA-1 rounds on both
// sides; the headers' CRCs make their first blocks differ.
class ArchiveEncryptor15 {
public:
    ArchiveEncryptor15() = default;
    ~ArchiveEncryptor15();
    ArchiveEncryptor15(const ArchiveEncryptor15&) = delete;
    ArchiveEncryptor15& operator=(const ArchiveEncryptor15&) = delete;

    // Draws the salt and derives key and IV. False without a password or random bytes.
    bool SetPassword(const ProtectedPassword& password);
    bool Ready() const { return ready; }
    const uint8_t* Salt() const { return salt; }  // SALT3X_SIZE bytes
    // Starts a new encrypted stream at the derived IV.
    void StartStream();
    // Encrypts length / 16 whole blocks in place; the caller pads the stream's end to a block.
    void EncryptBlocks(uint8_t* buffer, size_t length);

private:
    bool ready = false;
    uint8_t salt[SALT3X_SIZE] = {};
    uint8_t key[16] = {};  // obscured between streams
    uint8_t iv[AES_BLOCK_SIZE] = {};
    AesCipher aes;
};
