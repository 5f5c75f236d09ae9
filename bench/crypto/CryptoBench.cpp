// Reports the speed of the cipher and hashes beside OpenSSL's on the same buffers, as
// throughput and as ratios (ours time / OpenSSL time: below 1 is faster). Each figure is the
// best of several runs, which hides scheduling noise on a shared machine. It reports; it
// checks only that both sides computed the same bytes, so a fast wrong answer cannot pass.
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "crypto/Aes.h"
#include "crypto/Blake2sp.h"
#include "crypto/CpuFeatures.h"
#include "crypto/Sha256.h"
#include "platform/WorkerPool.h"

namespace {

double BestSeconds(int runs, const std::function<void()>& work)
{
    double best = 1e30;
    for (int r = 0; r < runs; r++) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

double MiBps(size_t bytes, double seconds) { return double(bytes) / (1024.0 * 1024.0) / seconds; }

void Fail(const char* what)
{
    fprintf(stderr, "crypto_bench: %s\n", what);
    exit(1);
}

void Line(const char* name, size_t bytes, double ours, double theirs, const char* theirName)
{
    printf("%-34s ours %9.1f MiB/s  %-16s %9.1f MiB/s  ratio %.2f\n", name, MiBps(bytes, ours),
           theirName, MiBps(bytes, theirs), ours / theirs);
}

}  // namespace

int main(int argc, char** argv)
{
    const size_t size = (argc > 1 ? size_t(atoi(argv[1])) : 32) * 1024 * 1024;
    const int runs = 5;
    std::vector<uint8_t> data(size), out(size), ref(size);
    for (size_t i = 0; i < size; i++) data[i] = uint8_t(i * 2654435761u >> 13);
    uint8_t key[32], iv[16];
    for (int i = 0; i < 32; i++) key[i] = uint8_t(i * 7 + 1);
    for (int i = 0; i < 16; i++) iv[i] = uint8_t(i * 13 + 5);

    printf("buffer %zu MiB, best of %d runs; processor level %u, AES instructions %s\n",
           size >> 20, runs, unsigned(ProcessorLevel()), HasAesInstructions() ? "yes" : "no");

    // AES-256-CBC decryption.
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const double sslAes = BestSeconds(runs, [&] {
        int got = 0;
        EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_DecryptUpdate(ctx, ref.data(), &got, data.data(), int(size));
    });
    EVP_CIPHER_CTX_free(ctx);
    for (bool instructions : {true, false}) {
        if (instructions && !HasAesInstructions()) continue;
        const double ours = BestSeconds(instructions ? runs : 1, [&] {
            AesCipher cipher;
            AesInit(cipher, false, key, 256, iv);
            cipher.useAesInstructions = instructions;
            AesDecryptCbc(cipher, data.data(), size, out.data());
        });
        if (out != ref) Fail("AES results differ from OpenSSL");
        Line(instructions ? "AES-256-CBC decrypt (instructions)" : "AES-256-CBC decrypt (tables)", size,
             ours, sslAes, "OpenSSL");
    }

    // SHA-256.
    uint8_t ourDigest[32], sslDigest[32];
    const double sslSha = BestSeconds(runs, [&] {
        unsigned len = 0;
        EVP_Digest(data.data(), size, sslDigest, &len, EVP_sha256(), nullptr);
    });
    const double ourSha = BestSeconds(runs, [&] {
        Sha256Context c;
        Sha256Init(c);
        Sha256Update(c, data.data(), size);
        Sha256Final(c, ourDigest);
    });
    if (memcmp(ourDigest, sslDigest, 32) != 0) Fail("SHA-256 results differ from OpenSSL");
    Line("SHA-256", size, ourSha, sslSha, "OpenSSL");

    // PBKDF2-HMAC-SHA256, 2^15 iterations, one 32-byte block. Ours also runs the 32 extra
    // links for the checksum key and check value; the ratio includes them.
    const char password[] = "benchmark password";
    const uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const int iterations = 1 << 15;
    uint8_t sslKey[32], ourKey[32], hashKey[32], check[32];
    const double sslKdf = BestSeconds(runs, [&] {
        PKCS5_PBKDF2_HMAC(password, int(strlen(password)), salt, sizeof(salt), iterations,
                          EVP_sha256(), 32, sslKey);
    });
    const double ourKdf = BestSeconds(runs, [&] {
        Pbkdf2Sha256Triple(password, strlen(password), salt, sizeof(salt), iterations, ourKey,
                           hashKey, check);
    });
    if (memcmp(ourKey, sslKey, 32) != 0) Fail("PBKDF2 results differ from OpenSSL");
    printf("%-34s ours %9.2f ms     OpenSSL          %9.2f ms     ratio %.2f\n",
           "PBKDF2-HMAC-SHA256 2^15", ourKdf * 1e3, sslKdf * 1e3, ourKdf / sslKdf);

    // BLAKE2sp in every form this processor runs on one thread, then the vector forms with all
    // threads allowed (the AVX2 form keeps to one by design), against OpenSSL SHA-256 (the
    // usual alternative). All must give one digest.
    const uint32_t processors = ProcessorCount();
    WorkerPool pool(BLAKE2SP_LEAVES);
    uint8_t firstDigest[32];
    bool haveFirst = false;
    auto blake = [&](Blake2spForm form, uint32_t threads, const char* formName) {
        if (!Blake2spUseForm(form)) return;
        uint8_t digest[32];
        const double ours = BestSeconds(runs, [&] {
            Blake2spState s;
            Blake2spInit(s);
            s.pool = threads > 1 ? &pool : nullptr;
            s.threads = threads;
            // Fed in 1 MiB pieces, as the extractor's output buffer does.
            for (size_t pos = 0; pos < size; pos += 1 << 20)
                Blake2spUpdate(s, data.data() + pos, std::min<size_t>(1 << 20, size - pos));
            Blake2spFinal(s, digest);
        });
        if (!haveFirst) memcpy(firstDigest, digest, 32);
        else if (memcmp(firstDigest, digest, 32) != 0) Fail("BLAKE2sp differs between forms or thread counts");
        haveFirst = true;
        char name[64];
        snprintf(name, sizeof(name), "BLAKE2sp %s, %u thread%s", formName, unsigned(threads),
                 threads > 1 ? "s" : "");
        Line(name, size, ours, sslSha, "OpenSSL SHA-256");
    };
    const Blake2spForm best = Blake2spBestForm();
    blake(BLAKE2SP_FORM_PLAIN, 1, "plain");
    blake(BLAKE2SP_FORM_SSE2, 1, "SSE2");
    blake(BLAKE2SP_FORM_SSE2_LANES, 1, "SSE2x4");
    blake(BLAKE2SP_FORM_AVX2_LANES, 1, "AVX2x8");
    if (processors > 1) {
        const uint32_t all = std::min<uint32_t>(processors, BLAKE2SP_LEAVES);
        blake(BLAKE2SP_FORM_SSE2_LANES, all, "SSE2x4");
        blake(BLAKE2SP_FORM_AVX2_LANES, all, "AVX2x8");
    }
    Blake2spUseForm(best);
    return 0;
}
