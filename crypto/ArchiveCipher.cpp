// Key derivation with its two caches. Raw passwords, derived keys and IVs exist in the clear
// only in local buffers of the function that needs them and are wiped before it returns; the
// cached keys are obscured like the password itself.
#include "crypto/ArchiveCipher.h"

#include <cstring>

#include "crypto/Sha1.h"
#include "crypto/Sha256.h"
#include "platform/Memory.h"
#include "platform/MemoryProtection.h"
#include "platform/Text.h"

namespace {

// Rounds of the older derivation; the IV takes one byte every ROUNDS_PER_IV_BYTE rounds.
constexpr uint32_t ROUNDS_3X = 0x40000;
// With ROUNDS_3X at 0x40000 (262144), this is 16384, so rounds 0, 16384, …, 245760 each yield one
// IV byte: sixteen in all, for indices 0 to 15.
constexpr uint32_t ROUNDS_PER_IV_BYTE = ROUNDS_3X / 16;
// The password's UTF-8 form: 127 units need at most 3 bytes each.
constexpr size_t PASSWORD_UTF8_SIZE = 512;

}  // namespace

// Every slot is wiped whether used or not, along with the allowance's password and the AES key
// schedule and chain.
ArchiveCipher::~ArchiveCipher()
{
    for (CachedKey3x& c : cache3x) {
        WipeMemory(c.key, sizeof(c.key));
        WipeMemory(c.iv, sizeof(c.iv));
        WipeMemory(c.salt, sizeof(c.salt));
        c.password.Clear();
    }
    for (CachedKey50& c : cache50) {
        WipeMemory(c.key, sizeof(c.key));
        WipeMemory(c.checkSource, sizeof(c.checkSource));
        WipeMemory(c.checksumKey, sizeof(c.checksumKey));
        WipeMemory(c.salt, sizeof(c.salt));
        c.password.Clear();
    }
    budgetPassword.Clear();
    AesClear(aes);
}

bool ArchiveCipher::SetKey(int32_t newMethod, const ProtectedPassword& password,
                           const uint8_t* salt, const uint8_t* iv, uint32_t kdfLog2,
                           uint8_t* checksumKey, uint8_t* checkValue)
{
    // Reset first, so WorkBudgetSpent reflects only this call.
    budgetSpent = false;
    // Here method and the AES state are left as they were.
    if (!password.IsSet() || newMethod == CIPHER_NONE) return false;
    if (newMethod == CIPHER_AES256_PBKDF2 && kdfLog2 > MAX_KDF_LOG2) {
        method = CIPHER_NONE;
        AesClear(aes);
        return false;
    }
    method = newMethod;
    if (newMethod == CIPHER_AES128_SHA1) {
        SetKey3x(password, salt);
        return true;
    }
    if (newMethod == CIPHER_AES256_PBKDF2)
        return SetKey50(password, salt, iv, kdfLog2, checksumKey, checkValue);
    // Any other method value is recorded with no key, and DecryptBlocks then leaves data
    // unchanged.
    return true;
}

void ArchiveCipher::SetKey3x(const ProtectedPassword& password, const uint8_t* salt)
{
    uint8_t key[16], iv[16];
    for (CachedKey3x& c : cache3x) {
        // A lookup hits only on the same salt presence, the same eight salt bytes and an equal
        // password. The hasSalt test keeps an unsalted key apart from one salted with eight zero
        // bytes.
        if (!c.used || c.hasSalt != (salt != nullptr)) continue;
        if (salt != nullptr && memcmp(c.salt, salt, SALT3X_SIZE) != 0) continue;
        if (!c.password.Equals(password)) continue;
        memcpy(key, c.key, sizeof(key));
        // The cached key is stored obscured, so a local copy is revealed, used once and wiped.
        RevealMemory(key, sizeof(key), false);
        AesInit(aes, false, key, 128, c.iv);
        WipeMemory(key, sizeof(key));
        return;
    }

    DeriveKey3x(password, salt, key, iv);
    derivedKeys++;

    CachedKey3x& slot = cache3x[next3x];
    slot.used = true;
    slot.password = password;
    slot.hasSalt = salt != nullptr;
    if (salt != nullptr) memcpy(slot.salt, salt, SALT3X_SIZE);
    else memset(slot.salt, 0, SALT3X_SIZE);
    memcpy(slot.key, key, sizeof(key));
    ObscureMemory(slot.key, sizeof(slot.key), false);
    memcpy(slot.iv, iv, sizeof(iv));
    // Slots are reused round-robin (0, 1, 2, 3, 0, …), so a fifth distinct key overwrites the
    // first one cached.
    next3x = (next3x + 1) % CIPHER_CACHE_SLOTS;

    AesInit(aes, false, key, 128, iv);
    WipeMemory(key, sizeof(key));
    WipeMemory(iv, sizeof(iv));
}

void DeriveKey3x(const ProtectedPassword& password, const uint8_t* salt, uint8_t key[16],
                 uint8_t iv[16])
{
    // Raw input: the password as UTF-16LE without terminator, then the salt.
    wchar_t text[PASSWORD_CHARS];
    password.Get(text);
    uint8_t raw[2 * PASSWORD_CHARS + SALT3X_SIZE];
    size_t rawLength = 0;
    // Each character is cut to 16 bits and written low byte first, so 'A' gives 41 00. At most
    // PASSWORD_CHARS-1 characters are taken, which fits raw together with the salt.
    for (size_t i = 0; i < PASSWORD_CHARS - 1 && text[i] != 0; i++) {
        raw[rawLength++] = uint8_t(uint16_t(text[i]));
        raw[rawLength++] = uint8_t(uint16_t(text[i]) >> 8);
    }
    WipeMemory(text, sizeof(text));
    if (salt != nullptr) {
        memcpy(raw + rawLength, salt, SALT3X_SIZE);
        rawLength += SALT3X_SIZE;
    }

    Sha1Context context;
    Sha1Init(context);
    uint32_t words[5];
    for (uint32_t i = 0; i < ROUNDS_3X; i++) {
        // The write-back form changes raw from round to round; the key depends on that.
        Sha1UpdateWriteBack(context, raw, rawLength);
        // The round number is appended as three little-endian bytes; 0x3FFFF, the last round,
        // still fits. For example, 0x12345 gives 45 23 01.
        const uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
        Sha1Update(context, counter, sizeof(counter));
        if (i % ROUNDS_PER_IV_BYTE == 0) {
            // A copy is finished so that the running context goes on hashing undisturbed. Only the
            // low byte of the fifth word is kept.
            Sha1Context copy = context;
            Sha1Final(copy, words);
            iv[i / ROUNDS_PER_IV_BYTE] = uint8_t(words[4]);
            WipeMemory(&copy, sizeof(copy));
        }
    }
    Sha1Final(context, words);
    // The key is the first four words, each written low byte first.
    for (unsigned k = 0; k < 4; k++)
        for (unsigned m = 0; m < 4; m++) key[4 * k + m] = uint8_t(words[k] >> (8 * m));
    WipeMemory(raw, sizeof(raw));
    WipeMemory(words, sizeof(words));
    WipeMemory(&context, sizeof(context));
}

bool ArchiveCipher::SetKey50(const ProtectedPassword& password, const uint8_t* salt,
                             const uint8_t* iv, uint32_t kdfLog2, uint8_t* checksumKey,
                             uint8_t* checkValue)
{
    uint8_t zeroSalt[SALT50_SIZE] = {};
    if (salt == nullptr) salt = zeroSalt;  // the readers always pass one; stay defined anyway
    const CachedKey50* found = nullptr;
    // A cached method-5 entry matches only when iteration exponent, all sixteen salt bytes and
    // password agree.
    for (const CachedKey50& c : cache50) {
        if (c.used && c.kdfLog2 == kdfLog2 && memcmp(c.salt, salt, SALT50_SIZE) == 0 &&
            c.password.Equals(password)) {
            found = &c;
            break;
        }
    }
    if (found == nullptr) {
        // A new password starts a fresh allowance, so re-asking the user is never blocked by an
        // earlier wrong attempt.
        if (!budgetPassword.Equals(password)) {
            budgetPassword = password;
            budgetUsed = 0;
        }
        // The first key is always made; after that the allowance decides. No key stays in
        // force, so nothing decrypts with the previous one.
        uint64_t cost = uint64_t(1) << kdfLog2;
        // With the default allowance of 2^25: at kdfLog2 24 the first key costs 2^24, the second
        // brings the total to exactly 2^25 and passes, and the third is refused. At 2^15, 1024
        // keys fit.
        if (budgetUsed != 0 && budgetUsed + cost > workBudget) {
            budgetSpent = true;
            method = CIPHER_NONE;
            AesClear(aes);
            return false;
        }
        budgetUsed += cost;
        wchar_t text[PASSWORD_CHARS];
        password.Get(text);
        char utf8[PASSWORD_UTF8_SIZE];
        EncodeUtf8(text, utf8, sizeof(utf8));
        WipeMemory(text, sizeof(text));
        // The slot is chosen before derivation so PBKDF2 writes the checksum key and check source
        // straight into it.
        CachedKey50& slot = cache50[next50];
        uint8_t key[32];
        Pbkdf2Sha256Triple(utf8, strlen(utf8), salt, SALT50_SIZE, uint32_t(1) << kdfLog2, key,
                           slot.checksumKey, slot.checkSource);
        WipeMemory(utf8, sizeof(utf8));
        slot.used = true;
        slot.password = password;
        memcpy(slot.salt, salt, SALT50_SIZE);
        slot.kdfLog2 = kdfLog2;
        memcpy(slot.key, key, sizeof(key));
        ObscureMemory(slot.key, sizeof(slot.key), false);
        WipeMemory(key, sizeof(key));
        next50 = (next50 + 1) % CIPHER_CACHE_SLOTS;
        derivedKeys++;
        found = &slot;
    }

    // Both outputs come from the cache entry, so a hit gives the same results as a fresh
    // derivation.
    if (checksumKey != nullptr) memcpy(checksumKey, found->checksumKey, CHECKSUM_KEY_SIZE);
    if (checkValue != nullptr) {
        memset(checkValue, 0, CHECK_VALUE_SIZE);
        // The 32 source bytes are folded into 8 by XOR: byte j goes to position j % 8, so
        // checkValue[0] is source bytes 0, 8, 16 and 24 combined.
        for (size_t j = 0; j < sizeof(found->checkSource); j++)
            checkValue[j % CHECK_VALUE_SIZE] ^= found->checkSource[j];
    }
    // With a null iv no AES key is set up; only the check value and checksum key are produced.
    if (iv != nullptr) {
        uint8_t key[32];
        memcpy(key, found->key, sizeof(key));
        RevealMemory(key, sizeof(key), false);
        AesInit(aes, false, key, 256, iv);
        WipeMemory(key, sizeof(key));
    }
    return true;
}

void ArchiveCipher::DecryptBlocks(uint8_t* buffer, size_t length)
{
    // AesDecryptCbc leaves any tail shorter than 16 bytes untouched.
    if (method == CIPHER_AES128_SHA1 || method == CIPHER_AES256_PBKDF2)
        AesDecryptCbc(aes, buffer, length, buffer);
}

void ConvertChecksum(ChecksumValue& value, const uint8_t checksumKey[CHECKSUM_KEY_SIZE])
{
    uint8_t mac[SHA256_DIGEST_SIZE];
    if (value.type == CHECKSUM_CRC32) {
        // The CRC is fed to the HMAC as four bytes, low byte first.
        const uint8_t crcBytes[4] = {uint8_t(value.crc32), uint8_t(value.crc32 >> 8),
                                     uint8_t(value.crc32 >> 16), uint8_t(value.crc32 >> 24)};
        HmacSha256(checksumKey, CHECKSUM_KEY_SIZE, crcBytes, sizeof(crcBytes), mac);
        uint32_t folded = 0;
        // The 32-byte MAC is read as eight little-endian words, which are XORed into one 32-bit
        // value.
        for (size_t i = 0; i < sizeof(mac); i += 4)
            folded ^= uint32_t(mac[i]) | (uint32_t(mac[i + 1]) << 8) |
                      (uint32_t(mac[i + 2]) << 16) | (uint32_t(mac[i + 3]) << 24);
        value.crc32 = folded;
    } else if (value.type == CHECKSUM_BLAKE2SP) {
        HmacSha256(checksumKey, CHECKSUM_KEY_SIZE, value.digest, BLAKE2SP_DIGEST_SIZE, mac);
        // The stored digest is replaced by the full 32-byte HMAC of the computed digest.
        memcpy(value.digest, mac, sizeof(mac));
    }
    WipeMemory(mac, sizeof(mac));
}
