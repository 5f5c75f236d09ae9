// Code lengths must fit the extractor's 15-bit tables and fill the code space exactly, or some
// bit patterns would decode to nothing; within that, frequent symbols get short codes.
#include "encode/HuffmanBuilder.h"
#include <gtest/gtest.h>
#include <vector>

namespace {

// Each used length len claims 2^(HUFFMAN_MAX_BITS - len) of the code space and unused symbols
// claim none, so a complete code sums to exactly 2^HUFFMAN_MAX_BITS; lengths {3,3,2,1} give
// 2^12+2^12+2^13+2^14 = 2^15.
uint64_t KraftSum(const std::vector<uint8_t>& lengths)
{
    uint64_t sum = 0;
    for (uint8_t len : lengths)
        if (len) sum += 1ull << (HUFFMAN_MAX_BITS - len);
    return sum;
}

TEST(HuffmanBuilder, LengthsAreLimitedAndComplete)
{
    struct LengthCase {
        const char* name;
        std::vector<uint32_t> freqs;
    };
    // Fibonacci weights are as skewed as frequencies get, so only the length limit keeps these
    // codes within HUFFMAN_MAX_BITS.
    std::vector<uint32_t> fibonacci(40);
    fibonacci[0] = fibonacci[1] = 1;
    for (size_t i = 2; i < fibonacci.size(); i++) fibonacci[i] = fibonacci[i - 1] + fibonacci[i - 2];
    std::vector<uint32_t> powers(306, 0);
    // 31 used symbols spaced 9 apart, weighted 1 to 2^30, among 275 unused ones that must stay at
    // length 0.
    for (unsigned i = 0; i < 31; i++) powers[i * 9] = 1u << i;
    std::vector<uint32_t> flat(306, 7);
    const LengthCase cases[] = {
        {"fibonacci (unlimited depth 39)", fibonacci},
        {"powers of two, sparse", powers},
        {"flat", flat},
        {"two symbols", {0, 5, 0, 9}},
    };
    for (const LengthCase& c : cases) {
        std::vector<uint8_t> lengths(c.freqs.size());
        BuildCodeLengths(c.freqs.data(), static_cast<unsigned>(c.freqs.size()), HUFFMAN_MAX_BITS, lengths.data());
        EXPECT_EQ(KraftSum(lengths), 1ull << HUFFMAN_MAX_BITS) << c.name;
        for (size_t s = 0; s < lengths.size(); s++) {
            EXPECT_LE(lengths[s], HUFFMAN_MAX_BITS) << c.name;
            // Length 0 marks exactly the unused symbols, in both directions.
            EXPECT_EQ(lengths[s] != 0, c.freqs[s] != 0) << c.name << " symbol " << s;
            // More frequent never means longer.
            for (size_t t = 0; t < lengths.size(); t++) {
                // Unused symbols are skipped here, because their length of 0 would fail the
                // comparison.
                if (c.freqs[s] > c.freqs[t] && c.freqs[t] != 0) {
                    EXPECT_LE(lengths[s], lengths[t]) << c.name;
                }
            }
        }
    }
}

TEST(HuffmanBuilder, SmallAlphabetsAndCanonicalOrder)
{
    const uint32_t freqs[] = {1, 1, 2, 4, 0};
    uint8_t lengths[5];
    BuildCodeLengths(freqs, 5, HUFFMAN_MAX_BITS, lengths);
    // Merging 1+1 gives 2, then 2+2 gives 4, then 4+4; the weight-1 symbols sit three merges deep,
    // giving lengths 3, 3, 2, 1.
    EXPECT_EQ(std::vector<uint8_t>(lengths, lengths + 5), (std::vector<uint8_t>{3, 3, 2, 1, 0}));
    uint16_t codes[5];
    BuildCanonicalCodes(lengths, 5, codes);
    // Shorter codes first, equal lengths in symbol order: 3 -> 0, 2 -> 10, 0 -> 110, 1 -> 111.
    EXPECT_EQ(codes[3], 0b0);
    EXPECT_EQ(codes[2], 0b10);
    EXPECT_EQ(codes[0], 0b110);
    EXPECT_EQ(codes[1], 0b111);

    const uint32_t lone[] = {0, 0, 9};
    BuildCodeLengths(lone, 3, HUFFMAN_MAX_BITS, lengths);
    // One symbol alone cannot fill the code space, so symbol 0 is expected to join it at one bit
    // each.
    EXPECT_EQ(std::vector<uint8_t>(lengths, lengths + 3), (std::vector<uint8_t>{1, 0, 1}));
    const uint32_t none[] = {0, 0, 0};
    // With no used symbols, every length stays 0.
    BuildCodeLengths(none, 3, HUFFMAN_MAX_BITS, lengths);
    EXPECT_EQ(std::vector<uint8_t>(lengths, lengths + 3), (std::vector<uint8_t>{0, 0, 0}));
}

}  // namespace
