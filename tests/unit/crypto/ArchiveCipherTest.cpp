// The password holder, key derivation with its caches, the check value, keyed checksums, and
// the writer's encryption read back by the extractor's cipher.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/ArchiveCipher.h"
#include "crypto/Sha256.h"
#include "encode/ArchiveEncryptor.h"
#include "tests/unit/crypto/HexBytes.h"

namespace {

// Get fills a stack buffer of PASSWORD_CHARS wide characters, and the wstring is built up to the
// first null. Get must therefore terminate the text even for an unset holder, which comes back as
// an empty string.
std::wstring Revealed(const ProtectedPassword& p)
{
    wchar_t buffer[PASSWORD_CHARS];
    p.Get(buffer);
    return buffer;
}

TEST(ProtectedPassword, SetGetClearAndLimits)
{
    ProtectedPassword p;
    EXPECT_FALSE(p.IsSet());
    EXPECT_EQ(Revealed(p), L"");
    p.Set(L"s\u00e9cret \u5bc6\u7801");
    EXPECT_TRUE(p.IsSet());
    EXPECT_EQ(Revealed(p), L"s\u00e9cret \u5bc6\u7801");

    // A 200-character input comes back as 127 characters, so an over-long password is cut short
    // rather than refused.
    const std::wstring longText(200, L'x');
    p.Set(longText.c_str());
    EXPECT_EQ(Revealed(p), std::wstring(127, L'x'));

    // Setting an empty string leaves the holder unset, the same state Clear produces.
    p.Set(L"");
    EXPECT_FALSE(p.IsSet());
    p.Set(L"again");
    p.Clear();
    EXPECT_FALSE(p.IsSet());
    EXPECT_EQ(Revealed(p), L"");
}

TEST(ProtectedPassword, HeldObscuredAndComparedExactly)
{
    ProtectedPassword a, b, c;
    a.Set(L"Password1");
    b.Set(L"Password1");
    c.Set(L"password1");
    // Equals compares exactly: a difference only in case fails, and a set holder never equals an
    // unset one.
    EXPECT_TRUE(a.Equals(b));
    EXPECT_FALSE(a.Equals(c));
    ProtectedPassword empty;
    EXPECT_FALSE(a.Equals(empty));

    // Store writes PASSWORD_STORED_SIZE bytes, and the test reads two of them as flags. Byte 256
    // is 1 for this set password. Byte 257 is 0 until SetCrossProcess(true) makes it 1.
    uint8_t stored[PASSWORD_STORED_SIZE];
    a.Store(stored);
    EXPECT_EQ(stored[256], 1);
    EXPECT_EQ(stored[257], 0);

    // A copy and a stored-and-loaded holder reveal the same text in this process, and the
    // cross-process form round-trips too.
    ProtectedPassword copy = a;
    EXPECT_EQ(Revealed(copy), L"Password1");
    ProtectedPassword loaded;
    loaded.Load(stored);
    EXPECT_EQ(Revealed(loaded), L"Password1");
    a.SetCrossProcess(true);
    EXPECT_EQ(Revealed(a), L"Password1");
    a.Store(stored);
    EXPECT_EQ(stored[257], 1);
}

TEST(ProtectedPassword, StoredBytesAreNotTheText)
{
    ProtectedPassword a;
    a.Set(L"Password1");
    uint8_t stored[PASSWORD_STORED_SIZE];
    a.Store(stored);
    // The first 20 stored bytes must differ from "Password1" laid out as two-byte characters plus
    // a two-byte terminator.
    const uint8_t clear[] = {'P', 0, 'a', 0, 's', 0, 's', 0, 'w', 0, 'o', 0, 'r', 0, 'd', 0, '1', 0, 0, 0};
    EXPECT_NE(0, memcmp(stored, clear, sizeof(clear)));
}

// Method 5 with the default 2^15 rounds would make each derivation cost a few milliseconds;
// the cache tests use a small exponent, the check against published PBKDF2 values lives with
// the hash tests.
constexpr uint32_t TEST_KDF_LOG2 = 4;

TEST(ArchiveCipher, RefusesWithoutPasswordOrMethod)
{
    ArchiveCipher cipher;
    ProtectedPassword none, pw;
    pw.Set(L"pw");
    const uint8_t salt[16] = {};
    // SetKey refuses an unset password, CIPHER_NONE, and an exponent above MAX_KDF_LOG2. None of
    // these refusals counts as a derivation.
    EXPECT_FALSE(cipher.SetKey(CIPHER_AES256_PBKDF2, none, salt, nullptr, TEST_KDF_LOG2, nullptr, nullptr));
    EXPECT_FALSE(cipher.SetKey(CIPHER_NONE, pw, salt, nullptr, TEST_KDF_LOG2, nullptr, nullptr));
    EXPECT_FALSE(cipher.SetKey(CIPHER_AES256_PBKDF2, pw, salt, nullptr, MAX_KDF_LOG2 + 1, nullptr, nullptr));
    EXPECT_EQ(cipher.DerivedKeyCount(), 0u);
}

TEST(ArchiveCipher, OtherMethodsLeaveDataUnchanged)
{
    ArchiveCipher cipher;
    ProtectedPassword pw;
    pw.Set(L"pw");
    // Method 2 is accepted with no salt, IV or exponent, yet DecryptBlocks then leaves the data as
    // it was.
    EXPECT_TRUE(cipher.SetKey(2, pw, nullptr, nullptr, 0, nullptr, nullptr));
    const std::vector<uint8_t> original = RandomBytes(64, 1);
    std::vector<uint8_t> data = original;
    cipher.DecryptBlocks(data.data(), data.size());
    EXPECT_EQ(data, original);
}

TEST(ArchiveCipher, Method5CheckValueAndChecksumKeyFollowPbkdf2)
{
    ProtectedPassword pw;
    pw.Set(L"p\u00e4ss");  // non-ASCII: the derivation hashes the UTF-8 form
    const std::vector<uint8_t> salt = RandomBytes(16, 2);
    uint8_t checksumKey[32], checkValue[8];
    ArchiveCipher cipher;
    ASSERT_TRUE(cipher.SetKey(CIPHER_AES256_PBKDF2, pw, salt.data(), nullptr, TEST_KDF_LOG2,
                              checksumKey, checkValue));

    const char utf8[] = "p\xc3\xa4ss";
    uint8_t key[32], hashKey[32], checkSource[32];
    // The reference runs PBKDF2-SHA256 with 1 << 4 = 16 rounds over the UTF-8 bytes and yields
    // three 32-byte outputs: data key, checksum key and check source.
    Pbkdf2Sha256Triple(utf8, strlen(utf8), salt.data(), 16, 1u << TEST_KDF_LOG2, key, hashKey, checkSource);
    EXPECT_EQ(ToHex(checksumKey, 32), ToHex(hashKey, 32));
    uint8_t folded[8] = {};
    // The check value folds the 32-byte check source to 8 bytes by XOR: byte j lands in slot j %
    // 8, so slot 0 holds bytes 0, 8, 16 and 24 combined.
    for (size_t j = 0; j < 32; j++) folded[j % 8] ^= checkSource[j];
    EXPECT_EQ(ToHex(checkValue, 8), ToHex(folded, 8));

    // The data key decrypts what AES-256 with that key encrypted.
    const std::vector<uint8_t> iv = RandomBytes(16, 3), plain = RandomBytes(160, 4);
    std::vector<uint8_t> data(plain.size());
    AesCipher enc;
    AesInit(enc, true, key, 256, iv.data());
    AesEncryptCbc(enc, plain.data(), plain.size(), data.data());
    ASSERT_TRUE(cipher.SetKey(CIPHER_AES256_PBKDF2, pw, salt.data(), iv.data(), TEST_KDF_LOG2, nullptr, nullptr));
    // Decrypting 64 bytes and then the remaining 96 must equal one CBC pass over all 160. The
    // cipher has to carry its chaining block from one call to the next.
    cipher.DecryptBlocks(data.data(), 64);
    cipher.DecryptBlocks(data.data() + 64, data.size() - 64);
    EXPECT_EQ(data, plain);
}

TEST(ArchiveCipher, Method5CacheHitsAndRoundRobinEviction)
{
    ProtectedPassword pw, other;
    pw.Set(L"secret");
    other.Set(L"Secret");
    ArchiveCipher cipher;
    std::vector<uint8_t> salts[5];
    for (int i = 0; i < 5; i++) salts[i] = RandomBytes(16, 10 + i);
    uint8_t first[8], again[8];

    // DerivedKeyCount counts real derivations, not SetKey calls, so a repeat with the same
    // password, salt and exponent leaves it at 1.
    ASSERT_TRUE(cipher.SetKey(5, pw, salts[0].data(), nullptr, TEST_KDF_LOG2, nullptr, first));
    ASSERT_TRUE(cipher.SetKey(5, pw, salts[0].data(), nullptr, TEST_KDF_LOG2, nullptr, again));
    EXPECT_EQ(cipher.DerivedKeyCount(), 1u) << "same password and salt derive once";
    EXPECT_EQ(ToHex(first, 8), ToHex(again, 8));

    // A different password, salt or exponent is a different key.
    cipher.SetKey(5, other, salts[0].data(), nullptr, TEST_KDF_LOG2, nullptr, again);
    EXPECT_NE(ToHex(first, 8), ToHex(again, 8));
    // The exponent alone is enough to make a new key. The different password at the call before
    // also derived, so three derivations so far.
    cipher.SetKey(5, pw, salts[0].data(), nullptr, TEST_KDF_LOG2 + 1, nullptr, nullptr);
    EXPECT_EQ(cipher.DerivedKeyCount(), 3u);

    // Slots now: (pw,s0), (other,s0), (pw,s0,+1). Two more fill and then evict the oldest.
    cipher.SetKey(5, pw, salts[1].data(), nullptr, TEST_KDF_LOG2, nullptr, nullptr);
    // The counts fit four slots: (pw,s1) fills the last free slot, and (pw,s2), the fifth
    // derivation, replaces the oldest entry, (pw,s0).
    cipher.SetKey(5, pw, salts[2].data(), nullptr, TEST_KDF_LOG2, nullptr, nullptr);
    EXPECT_EQ(cipher.DerivedKeyCount(), 5u);
    // (other,s0) was not the oldest, so it is still a hit and the count stays at 5.
    cipher.SetKey(5, other, salts[0].data(), nullptr, TEST_KDF_LOG2, nullptr, nullptr);
    EXPECT_EQ(cipher.DerivedKeyCount(), 5u) << "still cached";
    // (pw,s0) is derived again, bringing the count to 6, and the deterministic derivation gives
    // the same check value as at the start.
    cipher.SetKey(5, pw, salts[0].data(), nullptr, TEST_KDF_LOG2, nullptr, again);
    EXPECT_EQ(cipher.DerivedKeyCount(), 6u) << "the oldest entry was evicted";
    EXPECT_EQ(ToHex(first, 8), ToHex(again, 8));
}

TEST(ArchiveCipher, Method4KeysDependOnSaltAndAreCachedSeparately)
{
    ProtectedPassword pw;
    pw.Set(L"test");
    const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<uint8_t> cipherText = RandomBytes(32, 30);
    auto decrypt = [&](ArchiveCipher& c, const uint8_t* s) {
        // Method 4 takes no exponent; the salt is either absent or the 8 bytes given.
        EXPECT_TRUE(c.SetKey(CIPHER_AES128_SHA1, pw, s, nullptr, 0, nullptr, nullptr));
        std::vector<uint8_t> data = cipherText;
        c.DecryptBlocks(data.data(), data.size());
        return data;
    };
    ArchiveCipher cipher;
    const std::vector<uint8_t> unsalted = decrypt(cipher, nullptr);
    const std::vector<uint8_t> salted = decrypt(cipher, salt);
    // The salted and unsalted keys differ, and both change the data. The two are cached as
    // separate entries, hence a count of 2.
    EXPECT_NE(unsalted, salted);
    EXPECT_NE(unsalted, cipherText);
    EXPECT_EQ(cipher.DerivedKeyCount(), 2u);
    // Cache hits give the same key and IV as the first derivation, salted or not.
    EXPECT_EQ(decrypt(cipher, nullptr), unsalted);
    EXPECT_EQ(decrypt(cipher, salt), salted);
    EXPECT_EQ(cipher.DerivedKeyCount(), 2u);
    // A fresh cipher derives the same again: the derivation is deterministic.
    ArchiveCipher fresh;
    EXPECT_EQ(decrypt(fresh, salt), salted);
}

TEST(ConvertChecksum, KeyedValues)
{
    const std::vector<uint8_t> key = RandomBytes(32, 40);
    ChecksumValue crc;
    crc.type = CHECKSUM_CRC32;
    crc.crc32 = 0;
    // With a key, a CRC32 becomes HMAC-SHA256 of its 4 bytes, here all zero. The 32-byte MAC is
    // folded to 32 bits by XOR of its eight little-endian words.
    ConvertChecksum(crc, key.data());
    uint8_t mac[32];
    const uint8_t zero[4] = {};
    HmacSha256(key.data(), 32, zero, 4, mac);
    uint32_t expected = 0;
    for (int i = 0; i < 32; i += 4)
        expected ^= uint32_t(mac[i]) | (uint32_t(mac[i + 1]) << 8) | (uint32_t(mac[i + 2]) << 16) |
                    (uint32_t(mac[i + 3]) << 24);
    EXPECT_EQ(crc.crc32, expected);
    // For this key, even a zero CRC turns into a nonzero keyed value.
    EXPECT_NE(crc.crc32, 0u);

    ChecksumValue blake;
    blake.type = CHECKSUM_BLAKE2SP;
    const std::vector<uint8_t> digest = RandomBytes(32, 41);
    memcpy(blake.digest, digest.data(), 32);
    // A BLAKE2sp digest is replaced by the full HMAC-SHA256 of its 32 bytes under the key.
    ConvertChecksum(blake, key.data());
    HmacSha256(key.data(), 32, digest.data(), 32, mac);
    EXPECT_EQ(ToHex(blake.digest, 32), ToHex(mac, 32));

    ChecksumValue none;
    none.type = CHECKSUM_NONE;
    memcpy(none.digest, digest.data(), 32);
    // CHECKSUM_NONE leaves the digest bytes untouched.
    ConvertChecksum(none, key.data());
    EXPECT_EQ(ToHex(none.digest, 32), ToHex(digest));
}

TEST(ArchiveEncryptor, ExtractorReadsWhatTheWriterMade)
{
    ProtectedPassword pw;
    pw.Set(L"writer \u5bc6");
    ArchiveEncryptor writer;
    // SetPassword draws a fresh salt and derives with the given exponent. StartStream then draws
    // the IV that the reader needs for decryption.
    ASSERT_TRUE(writer.SetPassword(pw, TEST_KDF_LOG2));
    uint8_t iv[16], iv2[16];
    ASSERT_TRUE(writer.StartStream(iv));
    const std::vector<uint8_t> plain = RandomBytes(16 * 9, 50);
    std::vector<uint8_t> data = plain;
    writer.EncryptBlocks(data.data(), data.size());
    EXPECT_NE(data, plain);

    ArchiveCipher reader;
    uint8_t checkValue[8], checksumKey[32];
    // Given the writer's salt, IV and exponent, the reader must reach the same check value and
    // checksum key, and undo the encryption over nine blocks.
    ASSERT_TRUE(reader.SetKey(5, pw, writer.Salt(), iv, writer.KdfLog2(), checksumKey, checkValue));
    EXPECT_EQ(ToHex(checkValue, 8), ToHex(writer.CheckValue(), 8));
    EXPECT_EQ(ToHex(checksumKey, 32), ToHex(writer.ChecksumKey(), 32));
    reader.DecryptBlocks(data.data(), data.size());
    EXPECT_EQ(data, plain);

    // A wrong password shows in the check value before any data is decrypted.
    ProtectedPassword wrong;
    wrong.Set(L"writer");
    // SetKey succeeds with the wrong password and no IV. Only the check value comparison exposes
    // the mismatch.
    ASSERT_TRUE(reader.SetKey(5, wrong, writer.Salt(), nullptr, writer.KdfLog2(), nullptr, checkValue));
    EXPECT_NE(ToHex(checkValue, 8), ToHex(writer.CheckValue(), 8));

    // Each stream and each password change draws fresh random values.
    ASSERT_TRUE(writer.StartStream(iv2));
    EXPECT_NE(ToHex(iv, 16), ToHex(iv2, 16));
    const std::string firstSalt = ToHex(writer.Salt(), 16);
    ASSERT_TRUE(writer.SetPassword(pw, TEST_KDF_LOG2));
    // Calling SetPassword again with the same password still draws a new salt.
    EXPECT_NE(ToHex(writer.Salt(), 16), firstSalt);

    ArchiveEncryptor refused;
    EXPECT_FALSE(refused.SetPassword(ProtectedPassword(), TEST_KDF_LOG2));
    // An unset password is refused, and StartStream then fails too. A stream needs an accepted
    // password first.
    EXPECT_FALSE(refused.StartStream(iv));
}

}  // namespace
