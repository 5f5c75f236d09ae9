// Known answers for SHA-256, HMAC-SHA256 and PBKDF2-HMAC-SHA256, the pad caches, and the
// three chained outputs of the key derivation.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/CpuFeatures.h"
#include "crypto/Sha256.h"
#include "crypto/Sha256Internal.h"
#include "tests/unit/crypto/HexBytes.h"

namespace {

// Hashes the whole buffer in one update and returns the digest as 64 lowercase hex characters.
std::string Sha256Hex(const std::vector<uint8_t>& data)
{
    Sha256Context c;
    Sha256Init(c);
    Sha256Update(c, data.data(), data.size());
    uint8_t d[32];
    Sha256Final(c, d);
    return ToHex(d, 32);
}

TEST(Sha256, PublishedVectors)
{
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The trace prints the message size rather than the message, since one message is a million
    // characters long.
    for (const Case& c : cases) EXPECT_EQ(Sha256Hex(Bytes(c.message)), c.digest) << c.message.size();
}

TEST(Sha256, SplitUpdatesEqualOneShot)
{
    const std::vector<uint8_t> data = RandomBytes(1000, 1);
    const std::string expected = Sha256Hex(data);
    // Piece sizes 1 to 64 over 1000 bytes make updates end at every offset within a block, so the
    // buffering of partial blocks is exercised.
    for (size_t step = 1; step <= SHA256_BLOCK_SIZE; step++) {
        Sha256Context c;
        Sha256Init(c);
        for (size_t pos = 0; pos < data.size(); pos += step)
            Sha256Update(c, data.data() + pos, std::min(step, data.size() - pos));
        uint8_t d[32];
        Sha256Final(c, d);
        ASSERT_EQ(ToHex(d, 32), expected) << "step " << step;
    }
}

TEST(Sha256, PlainAndInstructionFormsAgree)
{
    if (!HasShaInstructions()) GTEST_SKIP() << "the processor has no SHA instructions";
    // The start state is 32 random bytes rather than the standard initial words, so agreement does
    // not depend on any particular state.
    for (uint32_t seed = 0; seed < 50; seed++) {
        const std::vector<uint8_t> words = RandomBytes(32, seed), data = RandomBytes(64 * 5, seed + 500);
        uint32_t a[8], b[8];
        memcpy(a, words.data(), 32);
        memcpy(b, words.data(), 32);
        Sha256CompressBlocksPlain(a, data.data(), 5);
        Sha256CompressBlocksInstructions(b, data.data(), 5);
        // Five blocks in one call also check that each form carries its state from block to block.
        ASSERT_EQ(0, memcmp(a, b, 32)) << "seed " << seed;
        // The word form takes the block already in host order.
        uint32_t w[16];
        // Builds the first block as sixteen big-endian words.
        for (int i = 0; i < 16; i++)
            w[i] = (uint32_t(data[4 * i]) << 24) | (uint32_t(data[4 * i + 1]) << 16) |
                   (uint32_t(data[4 * i + 2]) << 8) | data[4 * i + 3];
        // Both states are equal after the assertion above, so one more block through each form
        // must keep them equal.
        Sha256CompressBlocksPlain(a, data.data(), 1);
        Sha256CompressWordsInstructions(b, w);
        ASSERT_EQ(0, memcmp(a, b, 32)) << "seed " << seed;
    }
}

TEST(Sha256, FinalReinitialisesTheContext)
{
    Sha256Context c;
    Sha256Init(c);
    Sha256Update(c, "xyz", 3);
    uint8_t d[32];
    Sha256Final(c, d);
    // Final leaves the context freshly initialised, so this digest covers "abc" alone and the
    // "xyz" is gone.
    Sha256Update(c, "abc", 3);
    Sha256Final(c, d);
    EXPECT_EQ(ToHex(d, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

std::string HmacHex(const std::vector<uint8_t>& key, const std::vector<uint8_t>& data)
{
    uint8_t mac[32];
    HmacSha256(key.data(), key.size(), data.data(), data.size(), mac);
    return ToHex(mac, 32);
}

TEST(HmacSha256, PublishedCases)
{
    std::vector<uint8_t> key4;
    // Key bytes 1 to 25.
    for (uint8_t i = 1; i <= 25; i++) key4.push_back(i);
    struct Case {
        const char* name;
        std::vector<uint8_t> key, data;
        const char* mac;
    };
    const Case cases[] = {
        {"1", std::vector<uint8_t>(20, 0x0b), Bytes("Hi There"),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"2", Bytes("Jefe"), Bytes("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"3", std::vector<uint8_t>(20, 0xaa), std::vector<uint8_t>(50, 0xdd),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"4", key4, std::vector<uint8_t>(50, 0xcd),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"6", std::vector<uint8_t>(131, 0xaa),
         Bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"7", std::vector<uint8_t>(131, 0xaa),
         Bytes("This is a test using a larger than block-size key and a larger than block-size "
               "data. The key needs to be hashed before being used by the HMAC algorithm."),
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const Case& c : cases) EXPECT_EQ(HmacHex(c.key, c.data), c.mac) << "case " << c.name;
}

TEST(HmacSha256, LongKeyEqualsItsDigestAsKey)
{
    // A 100-byte key exceeds the block size, so HMAC replaces it with its own SHA-256 digest; the
    // two MACs must agree.
    const std::vector<uint8_t> key = RandomBytes(100, 7);
    uint8_t keyDigest[32];
    Sha256Context c;
    Sha256Init(c);
    Sha256Update(c, key.data(), key.size());
    Sha256Final(c, keyDigest);
    const std::vector<uint8_t> data = Bytes("message");
    EXPECT_EQ(HmacHex(key, data), HmacHex(std::vector<uint8_t>(keyDigest, keyDigest + 32), data));
}

TEST(HmacSha256, CachesAreFilledOnceAndThenReused)
{
    const std::vector<uint8_t> key = Bytes("Jefe");
    const std::vector<uint8_t> data = Bytes("what do ya want for nothing?");
    Sha256Context inner, outer;
    bool innerValid = false, outerValid = false;
    uint8_t first[32], second[32];
    // The caller owns the inner and outer pad contexts; the first call fills them and sets both
    // flags.
    HmacSha256(key.data(), key.size(), data.data(), data.size(), first, &inner, &innerValid,
               &outer, &outerValid);
    EXPECT_TRUE(innerValid);
    EXPECT_TRUE(outerValid);
    // With valid caches the key is not looked at: a different key must still give the
    // cached key's MAC.
    HmacSha256("other", 5, data.data(), data.size(), second, &inner, &innerValid, &outer,
               &outerValid);
    EXPECT_EQ(ToHex(first, 32), ToHex(second, 32));
    EXPECT_EQ(ToHex(first, 32), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

// Only the first output is compared with the published first 32 bytes of the derived key.
TEST(Pbkdf2Sha256Triple, PublishedVectors)
{
    struct Case {
        const char* password;
        const char* salt;
        uint32_t iterations;
        const char* firstBlock;
    };
    const Case cases[] = {
        {"passwd", "salt", 1, "55a1fa4ae808556f7f2768adb58865222bdc39ffaea92a38ec66276b6d81d7a5"},
        {"Password", "NaCl", 80000,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"},
    };
    for (const Case& c : cases) {
        uint8_t key[32], hashKey[32], check[32];
        Pbkdf2Sha256Triple(c.password, strlen(c.password), c.salt, strlen(c.salt), c.iterations,
                           key, hashKey, check);
        EXPECT_EQ(ToHex(key, 32), c.firstBlock) << c.password;
    }
}

// The second output equals the first output of a derivation with 16 more iterations, and the third
// one with 32 more. So with 1 iteration, hashKey equals the key from 17 iterations and check
// equals the key from 33.
TEST(Pbkdf2Sha256Triple, LaterOutputsContinueTheSameChain)
{
    const std::vector<uint8_t> salt = RandomBytes(16, 3);
    uint8_t key1[32], hash1[32], check1[32], key17[32], unused[32], key33[32];
    Pbkdf2Sha256Triple("pw", 2, salt.data(), salt.size(), 1, key1, hash1, check1);
    Pbkdf2Sha256Triple("pw", 2, salt.data(), salt.size(), 17, key17, unused, unused);
    Pbkdf2Sha256Triple("pw", 2, salt.data(), salt.size(), 33, key33, unused, unused);
    EXPECT_EQ(ToHex(hash1, 32), ToHex(key17, 32));
    EXPECT_EQ(ToHex(check1, 32), ToHex(key33, 32));

    // Independent check of one link: U1 = HMAC(password, salt || 00000001).
    std::vector<uint8_t> block = salt;
    // Appends the block index 1 as a big-endian 32-bit number.
    block.insert(block.end(), {0, 0, 0, 1});
    uint8_t u1[32];
    HmacSha256("pw", 2, block.data(), block.size(), u1);
    // With one iteration the key is U1 itself.
    EXPECT_EQ(ToHex(key1, 32), ToHex(u1, 32));
}

}  // namespace
