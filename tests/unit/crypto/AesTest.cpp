// AES known answers in both forms, the CBC chain across calls, partial blocks, in-place
// decryption, and agreement of the table and instruction forms on random data.
#include <gtest/gtest.h>

#include "crypto/Aes.h"
#include "crypto/CpuFeatures.h"
#include "tests/unit/crypto/HexBytes.h"

namespace {

// One known-answer case, all in hex: the key (32, 48 or 64 digits for 128, 192 or 256 bits), one
// 16-byte plaintext block and the ciphertext expected for it.
struct KnownAnswer {
    const char* name;
    const char* key;
    const char* plain;
    const char* cipher;
};

const KnownAnswer KNOWN_ANSWERS[] = {
    {"AES-128 cipher example", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {"AES-128 example vector", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"AES-192 example vector", "000102030405060708090a0b0c0d0e0f1011121314151617",
     "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"AES-256 example vector",
     "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
};

// Runs the check with the table form and, when the processor has them, the instructions.
template <typename Check>
void ForEachForm(Check check)
{
    // The table form runs on every machine, so known answers are checked even where the
    // instruction form cannot be.
    check(false);
    if (HasAesInstructions()) check(true);
}

TEST(Aes, KnownAnswersBothDirectionsBothForms)
{
    if (!HasAesInstructions()) printf("note: no AES instructions here, table form only\n");
    ForEachForm([](bool instructions) {
        for (const KnownAnswer& k : KNOWN_ANSWERS) {
            const std::vector<uint8_t> key = FromHex(k.key), plain = FromHex(k.plain);
            const std::vector<uint8_t> cipher = FromHex(k.cipher);
            uint8_t out[16];
            AesCipher dec;
            // The size is passed in bits, so a 16-byte key gives 128; with nullptr as the IV the
            // single-block CBC result is expected to equal the listed ciphertext.
            ASSERT_TRUE(AesInit(dec, false, key.data(), unsigned(key.size() * 8), nullptr));
            // The form is set after AesInit, so each pass uses the one ForEachForm chose.
            dec.useAesInstructions = instructions;
            AesDecryptCbc(dec, cipher.data(), 16, out);
            EXPECT_EQ(ToHex(out, 16), k.plain) << k.name << (instructions ? " (instructions)" : "");
            // A second cipher object is used so the decryption's chain state does not carry into
            // encryption.
            AesCipher enc;
            ASSERT_TRUE(AesInit(enc, true, key.data(), unsigned(key.size() * 8), nullptr));
            enc.useAesInstructions = instructions;
            AesEncryptCbc(enc, plain.data(), 16, out);
            EXPECT_EQ(ToHex(out, 16), k.cipher) << k.name << (instructions ? " (instructions)" : "");
        }
    });
}

TEST(Aes, RejectsOtherKeySizes)
{
    const uint8_t key[32] = {};
    AesCipher c;
    // 64 is not one of 128, 192 or 256, so initialization must fail.
    EXPECT_FALSE(AesInit(c, false, key, 64, nullptr));
    uint8_t block[16] = {1, 2, 3};
    // block[0] still being 1 afterwards shows the failed cipher wrote nothing.
    AesDecryptCbc(c, block, 16, block);  // an unusable cipher leaves data alone
    EXPECT_EQ(block[0], 1);
}

TEST(Aes, CbcChainPiecesPartialBlocksAndInPlace)
{
    const std::vector<uint8_t> key = RandomBytes(32, 11), iv = RandomBytes(16, 12);
    // 37 blocks is not a multiple of 8, so the stream has a tail beyond the 8-block groups.
    const std::vector<uint8_t> plain = RandomBytes(16 * 37, 13);
    std::vector<uint8_t> cipher(plain.size());
    AesCipher enc;
    // The ciphertext is made once with the table form; each form must then decrypt it back to the
    // same plaintext.
    AesInit(enc, true, key.data(), 256, iv.data());
    enc.useAesInstructions = false;
    AesEncryptCbc(enc, plain.data(), plain.size(), cipher.data());

    ForEachForm([&](bool instructions) {
        // Whole stream at once, into a separate buffer.
        AesCipher whole;
        AesInit(whole, false, key.data(), 256, iv.data());
        whole.useAesInstructions = instructions;
        std::vector<uint8_t> out(cipher.size());
        AesDecryptCbc(whole, cipher.data(), cipher.size(), out.data());
        EXPECT_EQ(out, plain);

        // In place, in pieces of 16, 32 and 15 bytes: a 15-byte call decrypts nothing and
        // keeps the chain; a 20-byte call decrypts one block.
        AesCipher pieces;
        AesInit(pieces, false, key.data(), 256, iv.data());
        pieces.useAesInstructions = instructions;
        std::vector<uint8_t> buf = cipher;
        // The first two calls decrypt bytes 0..15, then 16..47, carrying the chain between calls.
        AesDecryptCbc(pieces, buf.data(), 16, buf.data());
        AesDecryptCbc(pieces, buf.data() + 16, 32, buf.data() + 16);
        // These are bytes 48..62, copied before the 15-byte call so they can be compared after it.
        const std::vector<uint8_t> untouched(buf.begin() + 48, buf.begin() + 63);
        AesDecryptCbc(pieces, buf.data() + 48, 15, buf.data() + 48);
        EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 48, buf.begin() + 63), untouched);
        // Of these 20 bytes only block 48..63 is decrypted; bytes 64..67 stay encrypted until the
        // next call, which starts at 64.
        AesDecryptCbc(pieces, buf.data() + 48, 20, buf.data() + 48);
        AesDecryptCbc(pieces, buf.data() + 64, buf.size() - 64, buf.data() + 64);
        EXPECT_EQ(buf, plain) << (instructions ? "instructions" : "tables");
    });
}

TEST(Aes, TableAndInstructionFormsAgreeOnRandomData)
{
    if (!HasAesInstructions()) GTEST_SKIP() << "the processor has no AES instructions";
    for (unsigned bits : {128u, 192u, 256u}) {
        // The key is bits / 8 bytes long: 16, 24 or 32.
        const std::vector<uint8_t> key = RandomBytes(bits / 8, bits), iv = RandomBytes(16, 99);
        // 8-block groups and a tail exercise both paths of the instruction form.
        const std::vector<uint8_t> data = RandomBytes(16 * 21, bits + 1);
        std::vector<uint8_t> a(data.size()), b(data.size());
        AesCipher ta, tb;
        AesInit(ta, false, key.data(), bits, iv.data());
        AesInit(tb, false, key.data(), bits, iv.data());
        ta.useAesInstructions = false;
        tb.useAesInstructions = true;
        AesDecryptCbc(ta, data.data(), data.size(), a.data());
        AesDecryptCbc(tb, data.data(), data.size(), b.data());
        EXPECT_EQ(a, b) << bits;
        // Equal chain values after the stream mean a further call would continue identically in
        // both forms.
        EXPECT_EQ(ToHex(ta.iv, 16), ToHex(tb.iv, 16)) << bits;

        AesCipher ea, eb;
        AesInit(ea, true, key.data(), bits, iv.data());
        AesInit(eb, true, key.data(), bits, iv.data());
        ea.useAesInstructions = false;
        eb.useAesInstructions = true;
        // Encryption has no known answer here; both forms are only required to agree, reusing a
        // and b as outputs.
        AesEncryptCbc(ea, data.data(), data.size(), a.data());
        AesEncryptCbc(eb, data.data(), data.size(), b.data());
        EXPECT_EQ(a, b) << bits;
    }
}

}  // namespace
