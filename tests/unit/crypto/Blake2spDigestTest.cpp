// BLAKE2sp spread over a real worker pool, and reached through the running data digest with
// and without a checksum key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "crypto/ArchiveCipher.h"
#include "crypto/Blake2sp.h"
#include "crypto/Crc32.h"
#include "crypto/DataDigest.h"
#include "platform/WorkerPool.h"
#include "tests/unit/crypto/HexBytes.h"

namespace {

std::string Digest(const std::vector<uint8_t>& data, size_t step, WorkerPool* pool, uint32_t threads)
{
    Blake2spState s;
    Blake2spInit(s);
    s.pool = pool;
    s.threads = threads;
    for (size_t pos = 0; pos < data.size(); pos += step)
        Blake2spUpdate(s, data.data() + pos, std::min(step, data.size() - pos));
    uint8_t d[32];
    Blake2spFinal(s, d);
    return ToHex(d, 32);
}

TEST(Blake2spPool, EveryThreadCountGivesTheSingleThreadDigest)
{
    const Blake2spForm previous = Blake2spCurrentForm();
    // The smallest update the single-leaf form hands to the pool, and one above the SSE2 lanes'
    // limit that leaves a tail.
    const size_t sizes[] = {BLAKE2SP_MIN_PARALLEL, BLAKE2SP_MIN_PARALLEL_SSE2_LANES + 4465};
    std::vector<std::vector<uint8_t>> inputs;
    std::vector<std::string> expected;
    for (size_t size : sizes) {
        inputs.push_back(RandomBytes(size, uint32_t(size)));
        expected.push_back(Digest(inputs.back(), size, nullptr, 1));
    }
    for (Blake2spForm form : {BLAKE2SP_FORM_SSE2, BLAKE2SP_FORM_SSE2_LANES, BLAKE2SP_FORM_AVX2_LANES}) {
        if (!Blake2spUseForm(form)) {
            printf("note: form %d not run, the processor or system lacks it\n", int(form));
            continue;
        }
        WorkerPool pool(8);
        for (size_t i = 0; i < inputs.size(); i++) {
            for (uint32_t threads : {1u, 2u, 3u, 4u, 8u}) {
                EXPECT_EQ(Digest(inputs[i], inputs[i].size(), &pool, threads), expected[i])
                    << "form " << form << ", " << sizes[i] << " bytes, " << threads << " threads";
                EXPECT_EQ(Digest(inputs[i], 5000, &pool, threads), expected[i])
                    << "form " << form << ", " << sizes[i] << " bytes in 5000-byte pieces, "
                    << threads << " threads";
            }
        }
        // Each form has its own pool. The AVX2 form keeps every update on the calling thread,
        // so its pool never starts a thread; the others must have used theirs.
        EXPECT_EQ(pool.ThreadCount(), form == BLAKE2SP_FORM_AVX2_LANES ? 0u : 8u)
            << "form " << form;
    }
    Blake2spUseForm(previous);
}

TEST(DataDigestBlake, ValueMatchesAndContinues)
{
    const std::vector<uint8_t> data = RandomBytes(50000, 60);
    DataDigest digest;
    digest.Begin(CHECKSUM_BLAKE2SP, 20);
    EXPECT_EQ(digest.Threads(), 8u);
    digest.Update(data.data(), 30000);
    const ChecksumValue part = digest.Value();
    const ChecksumValue again = digest.Value();
    EXPECT_EQ(ToHex(part.digest, 32), ToHex(again.digest, 32));
    EXPECT_EQ(ToHex(part.digest, 32),
              Digest(std::vector<uint8_t>(data.begin(), data.begin() + 30000), 30000, nullptr, 1));
    digest.Update(data.data() + 30000, 20000);
    const ChecksumValue whole = digest.Value();
    EXPECT_EQ(ToHex(whole.digest, 32), Digest(data, data.size(), nullptr, 1));
    EXPECT_TRUE(digest.Matches(whole, nullptr));

    // With a checksum key the stored value is the keyed form, and the plain one no longer
    // matches.
    const std::vector<uint8_t> key = RandomBytes(32, 61);
    ChecksumValue keyed = whole;
    ConvertChecksum(keyed, key.data());
    EXPECT_TRUE(digest.Matches(keyed, key.data()));
    EXPECT_FALSE(digest.Matches(whole, key.data()));

    // A new entry starts over with the same state and pool.
    digest.Begin(CHECKSUM_BLAKE2SP, 1);
    EXPECT_EQ(ToHex(digest.Value().digest, 32),
              "dd0e891776933f43c7d032b08a917e25741f8aa9a12c12e1cac8801500f2ca4f");
}

// Fed in any pattern of pieces, with its own thread hashing in the background or not, the
// digest is the serial one; the caller's buffer may be overwritten as soon as an update
// returns, and values taken midway (or a new entry begun while a hash runs) change nothing.
TEST(DataDigestBlake, BackgroundHashingGivesTheSerialDigest)
{
    const size_t batch = 0x40000;  // the digest's hand-over size, so pieces straddle it
    const std::vector<uint8_t> data = RandomBytes(3 * batch + 4567, 62);
    const size_t lengths[] = {0, 1, 511, batch - 1, batch, batch + 1, 2 * batch, data.size()};
    const size_t pieces[] = {1, 63, 4096, batch - 7, batch, batch + 9, 1u << 21};
    for (size_t length : lengths) {
        const std::vector<uint8_t> input(data.begin(), data.begin() + long(length));
        const std::string expected = Digest(input, input.size() + 1, nullptr, 1);
        for (size_t piece : pieces) {
            // Tiny pieces only where they reach a hand-over without taking long.
            if ((piece == 1 && length > 511) || (piece == 63 && length > batch + 1)) continue;
            for (uint32_t threads : {1u, 2u, 8u}) {
                DataDigest digest;
                digest.Begin(CHECKSUM_BLAKE2SP, threads);
                std::vector<uint8_t> scratch(piece);
                for (size_t at = 0; at < length; at += piece) {
                    size_t n = std::min(piece, length - at);
                    std::copy(input.begin() + long(at), input.begin() + long(at + n), scratch.begin());
                    digest.Update(scratch.data(), n);
                    std::fill(scratch.begin(), scratch.end(), uint8_t(0xA5));
                    // A value midway leaves the running digest as it was.
                    if (at == 0 && n < length) {
                        const std::vector<uint8_t> head(input.begin(), input.begin() + long(n));
                        EXPECT_EQ(ToHex(digest.Value().digest, 32), Digest(head, n + 1, nullptr, 1));
                    }
                }
                EXPECT_EQ(ToHex(digest.Value().digest, 32), expected)
                    << length << " bytes in pieces of " << piece << ", " << threads << " threads";
            }
        }
    }
    // A new entry begun while the background thread still hashes starts from nothing.
    DataDigest digest;
    digest.Begin(CHECKSUM_BLAKE2SP, 4);
    digest.Update(data.data(), data.size());
    digest.Begin(CHECKSUM_BLAKE2SP, 4);
    digest.Update(data.data(), 2 * batch);
    EXPECT_EQ(ToHex(digest.Value().digest, 32),
              Digest(std::vector<uint8_t>(data.begin(), data.begin() + long(2 * batch)), batch, nullptr, 1));
    digest.Begin(CHECKSUM_CRC32, 4);
    digest.Update(data.data(), data.size());
    EXPECT_EQ(digest.Value().crc32, Crc32Of(data.data(), data.size()));
}

}  // namespace
