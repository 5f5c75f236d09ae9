// BLAKE2sp spread over a real worker pool, and reached through the running data digest with
// and without a checksum key.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/ArchiveCipher.h"
#include "crypto/Blake2sp.h"
#include "crypto/Blake2spDigest.h"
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
    WorkerPool pool(8);
    // 4096 bytes is the smallest update that goes to the pool; the odd sizes leave tails.
    for (size_t size : {size_t(4096), size_t(70001)}) {
        const std::vector<uint8_t> data = RandomBytes(size, uint32_t(size));
        const std::string expected = Digest(data, data.size(), nullptr, 1);
        for (uint32_t threads = 1; threads <= 8; threads++) {
            EXPECT_EQ(Digest(data, data.size(), &pool, threads), expected)
                << size << " bytes, " << threads << " threads";
            EXPECT_EQ(Digest(data, 5000, &pool, threads), expected)
                << size << " bytes in 5000-byte pieces, " << threads << " threads";
        }
    }
    EXPECT_EQ(pool.ThreadCount(), 8u) << "the pool did receive lane tasks";
}

// The hooks are process-wide: restore whatever was installed before, so tests that check the
// digest without its BLAKE2sp code still see that state.
class DataDigestBlake : public testing::Test {
protected:
    void SetUp() override
    {
        previous = CurrentDigestHooks();
        InstallBlake2spDigest();
    }
    void TearDown() override { SetDigestHooks(previous); }
    const DigestHooks* previous = nullptr;
};

TEST_F(DataDigestBlake, ValueMatchesAndContinues)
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
