// Derivation reuses the extractor's PBKDF2 so both sides cannot drift apart; only the random
// salt and IV and the encryption direction are the writer's own.
#include "encode/ArchiveEncryptor.h"

#include <cstring>

#include "crypto/Sha256.h"
#include "platform/Memory.h"
#include "platform/MemoryProtection.h"
#include "platform/SecureRandom.h"
#include "platform/Text.h"

// Turns a password into AES keys and encrypts streams with them, for the 5.0 and 1.5 formats.
// SetPassword must succeed first: it draws a random salt, derives the keys, and leaves the key
// obscured in the object. Each StartStream reveals only a local copy long enough to set up the
// cipher, then wipes it. The 5.0 encryptor draws a new IV for every stream. The 1.5 encryptor
// restarts every stream at its one derived IV. Destructors wipe the key material.
ArchiveEncryptor::~ArchiveEncryptor()
{
    WipeMemory(key, sizeof(key));
    WipeMemory(checksumKey, sizeof(checksumKey));
    WipeMemory(checkValue, sizeof(checkValue));
}

bool ArchiveEncryptor::SetPassword(const ProtectedPassword& password, uint32_t newKdfLog2)
{
    // Cleared before any check, so a failed call leaves no usable key.
    ready = false;
    WipeMemory(key, sizeof(key));
    AesClear(aes);
    if (!password.IsSet() || newKdfLog2 > MAX_KDF_LOG2) return false;
    if (!SecureRandomBytes(salt, sizeof(salt))) return false;
    kdfLog2 = newKdfLog2;

    wchar_t text[PASSWORD_CHARS];
    password.Get(text);
    char utf8[512];
    EncodeUtf8(text, utf8, sizeof(utf8));
    WipeMemory(text, sizeof(text));
    uint8_t checkSource[32];
    Pbkdf2Sha256Triple(utf8, strlen(utf8), salt, sizeof(salt), uint32_t(1) << kdfLog2, key,
                       checksumKey, checkSource);
    WipeMemory(utf8, sizeof(utf8));
    memset(checkValue, 0, sizeof(checkValue));
    // Folds the 32 derived bytes into the shorter check value: each output byte is the XOR of
    // every source byte whose index leaves that remainder.
    for (size_t j = 0; j < sizeof(checkSource); j++) checkValue[j % CHECK_VALUE_SIZE] ^= checkSource[j];
    WipeMemory(checkSource, sizeof(checkSource));
    ObscureMemory(key, sizeof(key), false);
    ready = true;
    return true;
}

bool ArchiveEncryptor::StartStream(uint8_t iv[AES_BLOCK_SIZE])
{
    if (!ready || !SecureRandomBytes(iv, AES_BLOCK_SIZE)) return false;
    uint8_t plainKey[32];
    // Reveals a copy, so the member key stays obscured between streams.
    memcpy(plainKey, key, sizeof(plainKey));
    RevealMemory(plainKey, sizeof(plainKey), false);
    AesInit(aes, true, plainKey, 256, iv);
    WipeMemory(plainKey, sizeof(plainKey));
    return true;
}

void ArchiveEncryptor::EncryptBlocks(uint8_t* buffer, size_t length)
{
    // Encrypts in place; length must already be padded to whole blocks.
    AesEncryptCbc(aes, buffer, length, buffer);
}

ArchiveEncryptor15::~ArchiveEncryptor15()
{
    WipeMemory(key, sizeof(key));
    WipeMemory(iv, sizeof(iv));
    AesClear(aes);
}

bool ArchiveEncryptor15::SetPassword(const ProtectedPassword& password)
{
    ready = false;
    WipeMemory(key, sizeof(key));
    WipeMemory(iv, sizeof(iv));
    AesClear(aes);
    if (!password.IsSet() || !SecureRandomBytes(salt, sizeof(salt))) return false;
    // Key and IV both come from the one salt, so every stream restarts from the same IV.
    DeriveKey3x(password, salt, key, iv);
    ObscureMemory(key, sizeof(key), false);
    ready = true;
    return true;
}

void ArchiveEncryptor15::StartStream()
{
    uint8_t plainKey[16];
    memcpy(plainKey, key, sizeof(plainKey));
    RevealMemory(plainKey, sizeof(plainKey), false);
    AesInit(aes, true, plainKey, 128, iv);
    WipeMemory(plainKey, sizeof(plainKey));
}

void ArchiveEncryptor15::EncryptBlocks(uint8_t* buffer, size_t length)
{
    AesEncryptCbc(aes, buffer, length, buffer);
}
