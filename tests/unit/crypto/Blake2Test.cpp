// BLAKE2s and BLAKE2sp: published answers, agreement of the plain, SSE2 and lane compressions,
// and the same digest in every form, however the input is split and however many lanes run
// side by side.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/Blake2s.h"
#include "crypto/Blake2sLanes.h"
#include "crypto/Blake2sp.h"
#include "crypto/CpuFeatures.h"
#include "tests/unit/crypto/HexBytes.h"

namespace {

std::string Blake2sHex(const std::vector<uint8_t>& data, size_t digestLength = 32,
                       const std::vector<uint8_t>& key = {})
{
    Blake2sState s;
    Blake2sInit(s, digestLength, key.empty() ? nullptr : key.data(), key.size());
    Blake2sUpdate(s, data.data(), data.size());
    uint8_t d[32];
    Blake2sFinal(s, d);
    return ToHex(d, digestLength);
}

TEST(Blake2s, AbcVector)
{
    EXPECT_EQ(Blake2sHex(Bytes("abc")),
              "508c5e8c327c14e2e1a72ba34eeb452f37458b209ed63a294d999b4c86675982");
}

// The self-test of the BLAKE2s definition: unkeyed and keyed digests of every listed length
// over inputs of several lengths, all hashed into one final digest.
std::vector<uint8_t> SelfTestSequence(size_t length, uint32_t seed)
{
    std::vector<uint8_t> out(length);
    uint32_t a = 0xDEAD4BAD * seed, b = 1;
    for (size_t i = 0; i < length; i++) {
        const uint32_t t = a + b;
        a = b;
        b = t;
        out[i] = uint8_t(t >> 24);
    }
    return out;
}

TEST(Blake2s, DefinitionSelfTest)
{
    Blake2sState all;
    Blake2sInit(all, 32);
    for (size_t outLength : {16u, 20u, 28u, 32u}) {
        for (size_t inLength : {0u, 3u, 64u, 65u, 255u, 1024u}) {
            const std::vector<uint8_t> in = SelfTestSequence(inLength, uint32_t(inLength));
            std::vector<uint8_t> d = FromHex(Blake2sHex(in, outLength));
            Blake2sUpdate(all, d.data(), d.size());
            const std::vector<uint8_t> key = SelfTestSequence(outLength, uint32_t(outLength));
            d = FromHex(Blake2sHex(in, outLength, key));
            Blake2sUpdate(all, d.data(), d.size());
        }
    }
    uint8_t result[32];
    Blake2sFinal(all, result);
    EXPECT_EQ(ToHex(result, 32), "6a411f08ce25adcdfb02aba641451cec53c598b24f4fc787fbdc88797f4c1dfe");
}

TEST(Blake2s, PlainAndSse2CompressionsAgree)
{
    printf("note: processor level %u, running form %s\n", unsigned(ProcessorLevel()),
           Blake2sUsesSse2() ? "SSE2" : "plain");
    if (ProcessorLevel() < 2) GTEST_SKIP() << "the processor has no SSE2";
    for (uint32_t seed = 0; seed < 200; seed++) {
        Blake2sState a;
        const std::vector<uint8_t> words = RandomBytes(sizeof(a.h) + 16, seed);
        Blake2sInit(a, 32);
        memcpy(a.h, words.data(), sizeof(a.h));
        memcpy(a.t, words.data() + sizeof(a.h), 8);
        // The flags take their real values only: 0 or all ones.
        a.f[0] = (seed & 1) ? 0xFFFFFFFFu : 0;
        a.f[1] = (seed & 2) ? 0xFFFFFFFFu : 0;
        Blake2sState b = a;
        const std::vector<uint8_t> block = RandomBytes(64, seed + 1000);
        Blake2sCompressPlain(a, block.data());
        Blake2sCompressSse2(b, block.data());
        ASSERT_EQ(0, memcmp(a.h, b.h, sizeof(a.h))) << "seed " << seed;
    }
}

std::string Blake2spHex(const std::vector<uint8_t>& data, size_t step, uint32_t threads)
{
    Blake2spState s;
    Blake2spInit(s);
    s.threads = threads;
    for (size_t pos = 0; pos < data.size(); pos += step)
        Blake2spUpdate(s, data.data() + pos, std::min(step, data.size() - pos));
    uint8_t d[32];
    Blake2spFinal(s, d);
    return ToHex(d, 32);
}

TEST(Blake2sp, PublishedDigests)
{
    Blake2spState s;
    Blake2spInit(s);
    Blake2spUpdate(s, nullptr, 0);  // an empty update is allowed with no buffer at all
    uint8_t d[32];
    Blake2spFinal(s, d);
    EXPECT_EQ(ToHex(d, 32), "dd0e891776933f43c7d032b08a917e25741f8aa9a12c12e1cac8801500f2ca4f");
    EXPECT_EQ(Blake2spHex({}, 1, 1),
              "dd0e891776933f43c7d032b08a917e25741f8aa9a12c12e1cac8801500f2ca4f");
    EXPECT_EQ(Blake2spHex(Bytes("abc"), 3, 1),
              "70f75b58f1fecab821db43c88ad84edde5a52600616cd22517b7bb14d440a7d5");
}

// An independent rendering of the tree: the input split into 64-byte blocks dealt round-robin
// to the leaves, each leaf hashed in one call.
std::string Blake2spByHand(const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> leafInput[8];
    for (size_t pos = 0; pos < data.size(); pos += 64)
        leafInput[(pos / 64) % 8].insert(leafInput[(pos / 64) % 8].end(), data.begin() + pos,
                                         data.begin() + std::min(pos + 64, data.size()));
    Blake2sState root;
    const uint32_t rootParams[4] = {0x02080020, 0, 0, 0x2001u << 16};
    Blake2sInitParams(root, rootParams, true);
    for (uint32_t i = 0; i < 8; i++) {
        Blake2sState leaf;
        const uint32_t params[4] = {0x02080020, 0, i, 0x2000u << 16};
        Blake2sInitParams(leaf, params, i == 7);
        Blake2sUpdate(leaf, leafInput[i].data(), leafInput[i].size());
        uint8_t d[32];
        Blake2sFinal(leaf, d);
        Blake2sUpdate(root, d, 32);
    }
    uint8_t d[32];
    Blake2sFinal(root, d);
    return ToHex(d, 32);
}

TEST(Blake2sp, SplitsAndThreadCountsGiveOneDigest)
{
    const std::vector<uint8_t> data = RandomBytes(3 * 4096 + 777, 21);
    const std::string expected = Blake2spByHand(data);
    EXPECT_EQ(Blake2spHex(data, data.size(), 1), expected);
    for (size_t step : {size_t(1), size_t(63), size_t(64), size_t(65), size_t(511), size_t(512),
                        size_t(513), size_t(4095), size_t(4096), size_t(5000)}) {
        for (uint32_t threads = 1; threads <= 8; threads++)
            ASSERT_EQ(Blake2spHex(data, step, threads), expected)
                << "step " << step << ", threads " << threads;
    }
    // Every split 1..stripe on a shorter input, one thread.
    const std::vector<uint8_t> small(data.begin(), data.begin() + 1500);
    const std::string smallExpected = Blake2spByHand(small);
    for (size_t step = 1; step <= BLAKE2SP_STRIPE; step++)
        ASSERT_EQ(Blake2spHex(small, step, 1), smallExpected) << "step " << step;
}

TEST(Blake2sp, CopyFinishesWithoutDisturbingTheRunningState)
{
    const std::vector<uint8_t> data = RandomBytes(10000, 22);
    Blake2spState s;
    Blake2spInit(s);
    Blake2spUpdate(s, data.data(), 6000);
    Blake2spState copy = s;
    uint8_t d[32];
    Blake2spFinal(copy, d);
    EXPECT_EQ(ToHex(d, 32), Blake2spByHand(std::vector<uint8_t>(data.begin(), data.begin() + 6000)));
    Blake2spUpdate(s, data.data() + 6000, 4000);
    Blake2spFinal(s, d);
    EXPECT_EQ(ToHex(d, 32), Blake2spByHand(data));
}

// The lane forms against the plain compression, leaf by leaf, on random chaining values and a
// counter that wraps its low word inside the run (the carry must reach the high word).
TEST(Blake2sLanes, MatchPlainCompressionLeafByLeaf)
{
    struct Form {
        const char* name;
        void (*compress)(Blake2sState*, const LaneBlocks&);
        unsigned leaves;
        bool available;
    };
    const Form forms[] = {
        {"SSE2, four leaves", Blake2sCompressLanes4Sse2, 4, ProcessorLevel() >= 2},
        {"AVX2, eight leaves", Blake2sCompressLanes8Avx2, 8, HasAvx2()},
    };
    const size_t blocks = 3;
    for (const Form& form : forms) {
        if (!form.available) {
            printf("note: %s not run, the processor or system lacks it\n", form.name);
            continue;
        }
        for (uint32_t seed = 0; seed < 20; seed++) {
            const std::vector<uint8_t> data = RandomBytes(blocks * BLAKE2SP_STRIPE, seed);
            const std::vector<uint8_t> words = RandomBytes(8 * sizeof(Blake2sState::h), seed + 50);
            Blake2sState lanes[8], plain[8];
            for (unsigned k = 0; k < 8; k++) {
                Blake2sInit(lanes[k], 32);
                memcpy(lanes[k].h, words.data() + k * sizeof(lanes[k].h), sizeof(lanes[k].h));
                lanes[k].t[0] = 0xFFFFFFC0u - 64 * (seed % 2);  // wraps on the 1st or 2nd block
                lanes[k].t[1] = seed;
                plain[k] = lanes[k];
            }
            form.compress(lanes, LaneBlocks{data.data(), blocks, BLAKE2S_BLOCK_SIZE, BLAKE2SP_STRIPE});
            for (unsigned k = 0; k < form.leaves; k++) {
                for (size_t n = 0; n < blocks; n++) {
                    plain[k].t[0] += 64;
                    if (plain[k].t[0] < 64) plain[k].t[1]++;
                    Blake2sCompressPlain(plain[k], data.data() + n * BLAKE2SP_STRIPE + k * 64);
                }
                ASSERT_EQ(0, memcmp(lanes[k].h, plain[k].h, sizeof(plain[k].h)))
                    << form.name << ", seed " << seed << ", leaf " << k;
                ASSERT_EQ(lanes[k].t[0], plain[k].t[0]) << form.name;
                ASSERT_EQ(lanes[k].t[1], plain[k].t[1]) << form.name;
            }
            // Leaves beyond the form's width are not touched.
            for (unsigned k = form.leaves; k < 8; k++)
                ASSERT_EQ(0, memcmp(lanes[k].h, words.data() + k * sizeof(lanes[k].h), sizeof(lanes[k].h)))
                    << form.name << ", leaf " << k;
        }
    }
}

// Switches the BLAKE2sp form for one test and restores the start-up choice after it.
class FormScope {
public:
    explicit FormScope(Blake2spForm form) : previous(Blake2spCurrentForm()), usable(Blake2spUseForm(form)) {}
    ~FormScope() { Blake2spUseForm(previous); }
    bool Usable() const { return usable; }

private:
    Blake2spForm previous;
    bool usable;
};

const struct {
    Blake2spForm form;
    const char* name;
} FORMS[] = {
    {BLAKE2SP_FORM_PLAIN, "plain"},
    {BLAKE2SP_FORM_SSE2, "SSE2"},
    {BLAKE2SP_FORM_SSE2_LANES, "SSE2 lanes"},
    {BLAKE2SP_FORM_AVX2_LANES, "AVX2 lanes"},
};

// Every form, on lengths around the block and stripe sizes, in one call and in pieces, with
// one to eight threads allowed (tasks run in turn: no pool). The single-leaf forms split the
// leaves between tasks here; the SSE2 lanes split only updates of 64 KiB or more, which the
// pool test covers, and the AVX2 form never splits.
TEST(Blake2sp, EveryFormGivesTheSameDigests)
{
    printf("note: the processor allows up to form %d\n", int(Blake2spBestForm()));
    std::vector<std::pair<std::vector<uint8_t>, std::string>> inputs;
    for (size_t length : {size_t(1), size_t(63), size_t(64), size_t(65), size_t(511), size_t(512),
                          size_t(513), size_t(1000), size_t(1024), size_t(4095), size_t(4097),
                          size_t(9 * 512 + 64), size_t(70001)}) {
        std::vector<uint8_t> data = RandomBytes(length, uint32_t(length) + 7);
        std::string expected = Blake2spByHand(data);
        inputs.emplace_back(std::move(data), std::move(expected));
    }
    for (const auto& form : FORMS) {
        FormScope scope(form.form);
        if (!scope.Usable()) {
            printf("note: form %s not run, the processor or system lacks it\n", form.name);
            continue;
        }
        for (const auto& [data, expected] : inputs) {
            for (size_t step : {data.size(), size_t(100), size_t(512), size_t(1536), size_t(4097)}) {
                for (uint32_t threads : {1u, 2u, 4u, 8u}) {
                    ASSERT_EQ(Blake2spHex(data, step, threads), expected)
                        << form.name << ", " << data.size() << " bytes in pieces of " << step
                        << ", threads " << threads;
                }
            }
        }
    }
}

TEST(Blake2sp, ParallelLaneRule)
{
    struct Case {
        size_t size;
        uint32_t threads;
        Blake2spForm form;
        unsigned lanes;
    };
    const Case cases[] = {
        // One leaf at a time: every thread helps, in equal tasks.
        {4095, 8, BLAKE2SP_FORM_SSE2, 1}, {4096, 8, BLAKE2SP_FORM_SSE2, 8},
        {4096, 1, BLAKE2SP_FORM_PLAIN, 1}, {100000, 7, BLAKE2SP_FORM_PLAIN, 4},
        {100000, 5, BLAKE2SP_FORM_PLAIN, 4}, {100000, 3, BLAKE2SP_FORM_SSE2, 2},
        {100000, 20, BLAKE2SP_FORM_PLAIN, 8}, {100000, 0, BLAKE2SP_FORM_PLAIN, 1},
        // SSE2 lanes: two tasks of four leaves at most, and only on larger updates; AVX2 lanes
        // never split.
        {BLAKE2SP_MIN_PARALLEL_SSE2_LANES - 1, 8, BLAKE2SP_FORM_SSE2_LANES, 1},
        {BLAKE2SP_MIN_PARALLEL_SSE2_LANES, 8, BLAKE2SP_FORM_SSE2_LANES, 2},
        {BLAKE2SP_MIN_PARALLEL_SSE2_LANES, 1, BLAKE2SP_FORM_SSE2_LANES, 1},
        {4096, 8, BLAKE2SP_FORM_AVX2_LANES, 1}, {size_t(64) << 20, 8, BLAKE2SP_FORM_AVX2_LANES, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Blake2spParallelLanes(c.size, c.threads, c.form), c.lanes)
            << c.size << " bytes, " << c.threads << " threads, form " << int(c.form);
}

}  // namespace
