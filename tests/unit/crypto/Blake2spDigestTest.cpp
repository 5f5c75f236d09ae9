// BLAKE2sp spread over a real worker pool, and reached through the running data digest with
// and without a checksum key.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/ArchiveCipher.h"
#include "crypto/Blake2sp.h"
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

}  // namespace
