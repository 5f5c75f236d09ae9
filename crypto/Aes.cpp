// Table-driven AES and the key schedule. The tables are computed from GF(2^8) arithmetic the
// first time a cipher is initialised, not stored: there is nothing to mistype, and every
// value follows from the field polynomial 0x11B and the generator 3.
#include "crypto/Aes.h"

#include <cstring>

#include "crypto/CpuFeatures.h"
#include "platform/Memory.h"

namespace {

// The five tables are built together by BuildTables and only read afterwards. sbox and inverseSbox
// are inverse permutations of each other. enc and dec feed the round loops below. invMix is used
// only by AesInit, to convert round keys for decryption.
struct AesTables {
    uint8_t sbox[256];
    uint8_t inverseSbox[256];
    // Round tables in big-endian word layout: enc[k] / dec[k] is table 0 rotated right by 8k.
    uint32_t enc[4][256];  // S-box combined with MixColumns
    uint32_t dec[4][256];  // inverse S-box combined with InvMixColumns
    uint32_t invMix[4][256];  // InvMixColumns alone, for converting decryption round keys
};

// The n == 0 case is needed because x << 32 is undefined for a 32-bit value, and the table builder
// asks for a rotation of 0 when k is 0.
inline uint32_t Rotr(uint32_t x, unsigned n) { return n == 0 ? x : (x >> n) | (x << (32 - n)); }

AesTables BuildTables()
{
    AesTables t;
    uint8_t power[256], logarithm[256];
    // x starts at 3^0 = 1, and each step multiplies it by 3. Because 3 generates the field, the
    // 255 steps reach every nonzero byte exactly once, so logarithm gets a value for all of
    // 1..255. For example, the sequence runs 1, 3, 5, 15.
    uint8_t x = 1;
    for (unsigned i = 0; i < 255; i++) {
        power[i] = x;
        logarithm[x] = uint8_t(i);
        // x * 3 = x * 2 ^ x, reducing by the field polynomial.
        x = uint8_t(x ^ (x << 1) ^ ((x & 0x80) ? 0x1B : 0));
    }
    // 3^255 = 1, so index 255 wraps to power[0]. The inverse of 1 reads power[255 - 0], which is
    // 1. logarithm[0] only fills the slot; mul handles zero itself.
    power[255] = power[0];
    logarithm[0] = 0;
    auto mul = [&](uint8_t a, uint8_t b) -> uint8_t {
        // The zero test is required, because logarithm[0] is 0 and the sum of logs would otherwise
        // turn a zero factor into a nonzero product.
        if (a == 0 || b == 0) return 0;
        return power[(logarithm[a] + logarithm[b]) % 255];
    };
    for (unsigned i = 0; i < 256; i++) {
        // The inverse is 3^(255 - log i), and 0 is mapped to 0. The S-box value is that inverse
        // XORed with its four left rotations and 0x63. For example, i = 0 gives inverse 0, so
        // sbox[0] = 0x63.
        const uint8_t inverse = i == 0 ? 0 : power[255 - logarithm[i]];
        uint8_t s = inverse;
        for (unsigned r = 1; r <= 4; r++) s ^= uint8_t((inverse << r) | (inverse >> (8 - r)));
        s ^= 0x63;
        t.sbox[i] = s;
        // Filling inverseSbox by indexing with s writes every entry only because sbox is a
        // permutation of 0..255.
        t.inverseSbox[s] = uint8_t(i);
    }
    for (unsigned i = 0; i < 256; i++) {
        const uint8_t s = t.sbox[i];
        const uint8_t v = t.inverseSbox[i];
        const uint8_t b = uint8_t(i);
        // e is the MixColumns column (2s, s, s, 3s) for one substituted byte. d applies the
        // coefficients 14, 9, 13, 11 to the inverse S-box byte. m applies the same coefficients to
        // the bare byte, with no S-box, so that it can convert a key word.
        const uint32_t e = (uint32_t(mul(s, 2)) << 24) | (uint32_t(s) << 16) | (uint32_t(s) << 8) |
                           mul(s, 3);
        const uint32_t d = (uint32_t(mul(v, 14)) << 24) | (uint32_t(mul(v, 9)) << 16) |
                           (uint32_t(mul(v, 13)) << 8) | mul(v, 11);
        const uint32_t m = (uint32_t(mul(b, 14)) << 24) | (uint32_t(mul(b, 9)) << 16) |
                           (uint32_t(mul(b, 13)) << 8) | mul(b, 11);
        // Rotating by 8k places the column for state byte k, so the four lookups XOR to a whole
        // column. Rotr(e, 8) is the same as e for byte 1 of the state.
        for (unsigned k = 0; k < 4; k++) {
            t.enc[k][i] = Rotr(e, 8 * k);
            t.dec[k][i] = Rotr(d, 8 * k);
            t.invMix[k][i] = Rotr(m, 8 * k);
        }
    }
    return t;
}

// Built once, on the first AesInit; afterwards only read, from any thread.
const AesTables& Tables()
{
    // A function-local static is initialised once, and that initialisation is thread-safe, so
    // racing first callers all see the finished tables.
    static const AesTables tables = BuildTables();
    return tables;
}

inline uint32_t LoadBe32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void StoreBe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Round keys as big-endian words, converted once per call instead of once per block.
struct RoundWords {
    // The array is sized for the largest key, but only the first 4 * (rounds + 1) words are
    // filled.
    uint32_t w[4 * (AES_MAX_ROUNDS + 1)];
    explicit RoundWords(const AesCipher& cipher)
    {
        for (int32_t i = 0; i < 4 * (cipher.rounds + 1); i++)
            w[i] = LoadBe32(cipher.roundKeys[i / 4] + 4 * (i % 4));
    }
    // Wiping on destruction keeps the key words from outliving the call that converted them.
    ~RoundWords() { WipeMemory(w, sizeof(w)); }
};

// Decryption takes the round keys from last to first. The middle keys must already carry
// InvMixColumns, which AesInit applies for decryption ciphers.
void DecryptBlockTables(const AesTables& t, const uint32_t* keys, int32_t rounds,
                        const uint8_t in[16], uint8_t out[16])
{
    const uint32_t* rk = keys + 4 * rounds;
    uint32_t s0 = LoadBe32(in) ^ rk[0], s1 = LoadBe32(in + 4) ^ rk[1], s2 = LoadBe32(in + 8) ^ rk[2],
             s3 = LoadBe32(in + 12) ^ rk[3];
    for (int32_t r = rounds - 1; r > 0; r--) {
        rk = keys + 4 * r;
        // Each column takes bytes from columns j, j-1, j-2 and j-3, undoing ShiftRows. Encryption
        // reads columns j, j+1, j+2 and j+3.
        const uint32_t t0 = t.dec[0][s0 >> 24] ^ t.dec[1][(s3 >> 16) & 0xFF] ^
                            t.dec[2][(s2 >> 8) & 0xFF] ^ t.dec[3][s1 & 0xFF] ^ rk[0];
        const uint32_t t1 = t.dec[0][s1 >> 24] ^ t.dec[1][(s0 >> 16) & 0xFF] ^
                            t.dec[2][(s3 >> 8) & 0xFF] ^ t.dec[3][s2 & 0xFF] ^ rk[1];
        const uint32_t t2 = t.dec[0][s2 >> 24] ^ t.dec[1][(s1 >> 16) & 0xFF] ^
                            t.dec[2][(s0 >> 8) & 0xFF] ^ t.dec[3][s3 & 0xFF] ^ rk[2];
        const uint32_t t3 = t.dec[0][s3 >> 24] ^ t.dec[1][(s2 >> 16) & 0xFF] ^
                            t.dec[2][(s1 >> 8) & 0xFF] ^ t.dec[3][s0 & 0xFF] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    // The final round has no InvMixColumns, so it uses plain inverse S-box bytes and keys[0],
    // which AesInit leaves unconverted.
    rk = keys;
    const uint8_t* v = t.inverseSbox;
    auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) -> uint32_t {
        return (uint32_t(v[a >> 24]) << 24) | (uint32_t(v[(b >> 16) & 0xFF]) << 16) |
               (uint32_t(v[(c >> 8) & 0xFF]) << 8) | v[d & 0xFF];
    };
    StoreBe32(out, last(s0, s3, s2, s1) ^ rk[0]);
    StoreBe32(out + 4, last(s1, s0, s3, s2) ^ rk[1]);
    StoreBe32(out + 8, last(s2, s1, s0, s3) ^ rk[2]);
    StoreBe32(out + 12, last(s3, s2, s1, s0) ^ rk[3]);
}

void EncryptBlockTables(const AesTables& t, const uint32_t* keys, int32_t rounds,
                        const uint8_t in[16], uint8_t out[16])
{
    const uint32_t* rk = keys;
    uint32_t s0 = LoadBe32(in) ^ rk[0], s1 = LoadBe32(in + 4) ^ rk[1], s2 = LoadBe32(in + 8) ^ rk[2],
             s3 = LoadBe32(in + 12) ^ rk[3];
    for (int32_t r = 1; r < rounds; r++) {
        rk = keys + 4 * r;
        const uint32_t t0 = t.enc[0][s0 >> 24] ^ t.enc[1][(s1 >> 16) & 0xFF] ^
                            t.enc[2][(s2 >> 8) & 0xFF] ^ t.enc[3][s3 & 0xFF] ^ rk[0];
        const uint32_t t1 = t.enc[0][s1 >> 24] ^ t.enc[1][(s2 >> 16) & 0xFF] ^
                            t.enc[2][(s3 >> 8) & 0xFF] ^ t.enc[3][s0 & 0xFF] ^ rk[1];
        const uint32_t t2 = t.enc[0][s2 >> 24] ^ t.enc[1][(s3 >> 16) & 0xFF] ^
                            t.enc[2][(s0 >> 8) & 0xFF] ^ t.enc[3][s1 & 0xFF] ^ rk[2];
        const uint32_t t3 = t.enc[0][s3 >> 24] ^ t.enc[1][(s0 >> 16) & 0xFF] ^
                            t.enc[2][(s1 >> 8) & 0xFF] ^ t.enc[3][s2 & 0xFF] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    // The last round skips MixColumns: it uses S-box bytes alone with the final round key.
    rk = keys + 4 * rounds;
    const uint8_t* s = t.sbox;
    auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) -> uint32_t {
        return (uint32_t(s[a >> 24]) << 24) | (uint32_t(s[(b >> 16) & 0xFF]) << 16) |
               (uint32_t(s[(c >> 8) & 0xFF]) << 8) | s[d & 0xFF];
    };
    StoreBe32(out, last(s0, s1, s2, s3) ^ rk[0]);
    StoreBe32(out + 4, last(s1, s2, s3, s0) ^ rk[1]);
    StoreBe32(out + 8, last(s2, s3, s0, s1) ^ rk[2]);
    StoreBe32(out + 12, last(s3, s0, s1, s2) ^ rk[3]);
}

}  // namespace

AesCipher::~AesCipher() { AesClear(*this); }

// Setting rounds to 0 marks the cipher unusable, and both CBC functions then return without
// writing anything.
void AesClear(AesCipher& cipher)
{
    WipeMemory(cipher.roundKeys, sizeof(cipher.roundKeys));
    WipeMemory(cipher.iv, sizeof(cipher.iv));
    cipher.rounds = 0;
}

bool AesInit(AesCipher& cipher, bool forEncryption, const uint8_t* key, unsigned keyBits,
             const uint8_t* iv)
{
    const AesTables& t = Tables();
    // The cipher is cleared before the key size is checked, so a rejected size leaves rounds at 0
    // rather than an older key.
    AesClear(cipher);
    if (keyBits != 128 && keyBits != 192 && keyBits != 256) return false;
    // nk is 4, 6 or 8, giving 10, 12 or 14 rounds and 44, 52 or 60 key words.
    const unsigned nk = keyBits / 32;  // key words
    cipher.rounds = int32_t(nk + 6);
    cipher.cbc = true;
    cipher.forEncryption = forEncryption;
    cipher.useAesInstructions = HasAesInstructions();
    if (iv != nullptr) memcpy(cipher.iv, iv, AES_BLOCK_SIZE);

    const unsigned totalWords = 4 * (unsigned(cipher.rounds) + 1);
    uint32_t w[4 * (AES_MAX_ROUNDS + 1)];
    for (unsigned i = 0; i < nk; i++) w[i] = LoadBe32(key + 4 * i);
    uint8_t rcon = 1;
    // Every nk-th word is rotated, substituted and XORed with rcon, and rcon doubles in the field
    // each time: 1, 2, 4, and so on to 0x80, then 0x1B. Only 256-bit keys add a plain substitution
    // at i % 8 == 4.
    for (unsigned i = nk; i < totalWords; i++) {
        uint32_t temp = w[i - 1];
        if (i % nk == 0) {
            temp = (temp << 8) | (temp >> 24);
            temp = (uint32_t(t.sbox[temp >> 24]) << 24) | (uint32_t(t.sbox[(temp >> 16) & 0xFF]) << 16) |
                   (uint32_t(t.sbox[(temp >> 8) & 0xFF]) << 8) | t.sbox[temp & 0xFF];
            temp ^= uint32_t(rcon) << 24;
            rcon = uint8_t((rcon << 1) ^ ((rcon & 0x80) ? 0x1B : 0));
        } else if (nk > 6 && i % nk == 4) {
            temp = (uint32_t(t.sbox[temp >> 24]) << 24) | (uint32_t(t.sbox[(temp >> 16) & 0xFF]) << 16) |
                   (uint32_t(t.sbox[(temp >> 8) & 0xFF]) << 8) | t.sbox[temp & 0xFF];
        }
        w[i] = w[i - nk] ^ temp;
    }
    if (!forEncryption) {
        // Only rounds 1 to rounds-1 are converted. For AES-128 those are words 4..39; words 0..3
        // and 40..43 stay as they are.
        for (unsigned i = 4; i < totalWords - 4; i++) {
            const uint32_t x = w[i];
            w[i] = t.invMix[0][x >> 24] ^ t.invMix[1][(x >> 16) & 0xFF] ^
                   t.invMix[2][(x >> 8) & 0xFF] ^ t.invMix[3][x & 0xFF];
        }
    }
    for (unsigned i = 0; i < totalWords; i++) StoreBe32(cipher.roundKeys[i / 4] + 4 * (i % 4), w[i]);
    WipeMemory(w, sizeof(w));
    return true;
}

void AesDecryptCbc(AesCipher& cipher, const uint8_t* input, size_t length, uint8_t* output)
{
    const size_t blocks = length / AES_BLOCK_SIZE;
    // Bytes beyond the last whole block are neither read nor written. For example, a length of 40
    // processes 32 bytes.
    if (blocks == 0 || cipher.rounds == 0) return;
    // The path is read from the cipher on every call, so a caller may switch useAesInstructions
    // after AesInit.
    if (cipher.useAesInstructions) {
        AesDecryptCbcInstructions(cipher, input, blocks, output);
        return;
    }
    const AesTables& tables = Tables();
    const RoundWords keys(cipher);
    uint8_t saved[AES_BLOCK_SIZE];
    for (size_t b = 0; b < blocks; b++, input += AES_BLOCK_SIZE, output += AES_BLOCK_SIZE) {
        // Keep the ciphertext before the output may overwrite it (decryption in place).
        memcpy(saved, input, AES_BLOCK_SIZE);
        DecryptBlockTables(tables, keys.w, cipher.rounds, saved, output);
        if (cipher.cbc)
            for (unsigned i = 0; i < AES_BLOCK_SIZE; i++) output[i] ^= cipher.iv[i];
        // iv keeps the last ciphertext block, so a stream split into whole-block calls chains
        // correctly across those calls.
        memcpy(cipher.iv, saved, AES_BLOCK_SIZE);
    }
    WipeMemory(saved, sizeof(saved));
}

void AesEncryptCbc(AesCipher& cipher, const uint8_t* input, size_t length, uint8_t* output)
{
    const size_t blocks = length / AES_BLOCK_SIZE;
    if (blocks == 0 || cipher.rounds == 0) return;
    if (cipher.useAesInstructions) {
        AesEncryptCbcInstructions(cipher, input, blocks, output);
        return;
    }
    const AesTables& tables = Tables();
    const RoundWords keys(cipher);
    uint8_t block[AES_BLOCK_SIZE];
    for (size_t b = 0; b < blocks; b++, input += AES_BLOCK_SIZE, output += AES_BLOCK_SIZE) {
        // The plaintext is XORed with the previous ciphertext into a separate buffer before the
        // block is encrypted. Encrypting in place therefore works, and the output then becomes the
        // next iv.
        for (unsigned i = 0; i < AES_BLOCK_SIZE; i++)
            block[i] = uint8_t(input[i] ^ (cipher.cbc ? cipher.iv[i] : 0));
        EncryptBlockTables(tables, keys.w, cipher.rounds, block, output);
        memcpy(cipher.iv, output, AES_BLOCK_SIZE);
    }
    WipeMemory(block, sizeof(block));
}
