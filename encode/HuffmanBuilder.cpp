// Huffman lengths are built from a plain Huffman tree, then squeezed into maxBits by moving
// leaves between depths while watching the Kraft sum, and finally handed to symbols by
// frequency. Ties are broken by symbol value so equal inputs always give equal lengths.
#include "encode/HuffmanBuilder.h"
#include <algorithm>
#include <vector>

namespace {

// Alphabets up to this size are built in scratch space on the stack: the block writer asks for
// lengths many times per block while it weighs where blocks should end.
constexpr unsigned LOCAL_SYMBOLS = 512;

// Room for one build: leaves as sort keys, then the tree's weights, parents and depths.
struct Scratch {
    uint64_t* keys;     // n: frequency above, symbol in the low 16 bits
    uint64_t* weight;   // 2n
    uint32_t* parent;   // 2n
    uint8_t* depth;     // 2n
};

// Depth of each leaf in an unconstrained Huffman tree over leaves sorted by ascending freq.
// Two queues (leaves, merged nodes) give the tree in linear time after the sort.
void TreeDepths(size_t n, const Scratch& s)
{
    for (size_t i = 0; i < n; i++) s.weight[i] = s.keys[i] >> 16;
    size_t leafNext = 0, nodeNext = n, nodeEnd = n;
    auto takeSmallest = [&]() {
        if (leafNext < n && (nodeNext >= nodeEnd || s.weight[leafNext] <= s.weight[nodeNext]))
            return leafNext++;
        return nodeNext++;
    };
    for (size_t k = 0; k + 1 < n; k++) {
        size_t a = takeSmallest();
        size_t b = takeSmallest();
        s.weight[nodeEnd] = s.weight[a] + s.weight[b];
        s.parent[a] = s.parent[b] = static_cast<uint32_t>(nodeEnd);
        nodeEnd++;
    }
    // The root is the last node; depths follow parents, which always have larger indices.
    // Depths stay far below 255: a leaf d deep needs a total frequency of at least the d-th
    // Fibonacci number.
    s.depth[nodeEnd - 1] = 0;
    for (size_t i = nodeEnd - 1; i-- > 0;) s.depth[i] = static_cast<uint8_t>(s.depth[s.parent[i]] + 1);
}

void BuildWith(const uint32_t* freqs, unsigned count, unsigned maxBits, uint8_t* lengths, const Scratch& s)
{
    size_t n = 0;
    for (unsigned sym = 0; sym < count; sym++) {
        lengths[sym] = 0;
        if (freqs[sym] != 0) s.keys[n++] = (uint64_t(freqs[sym]) << 16) | sym;
    }
    if (n == 0) return;
    if (n == 1) {
        // A one-symbol code would leave half the code space undecodable; a partner symbol
        // that never occurs makes it complete at the cost of nothing.
        unsigned sym = static_cast<unsigned>(s.keys[0] & 0xFFFF);
        lengths[sym] = 1;
        lengths[sym == 0 ? 1 : 0] = 1;
        return;
    }
    // By frequency, ties by symbol: one key holds both.
    std::sort(s.keys, s.keys + n);
    TreeDepths(n, s);

    // Count leaves per depth, clamping deep ones to maxBits; then restore the Kraft equality
    // (sum of 2^(maxBits - len) == 2^maxBits) by pushing leaves deeper, then pulling up.
    uint32_t perLength[32] = {};
    for (size_t i = 0; i < n; i++) perLength[std::min<unsigned>(s.depth[i], maxBits)]++;
    const uint64_t full = 1ull << maxBits;
    uint64_t used = 0;
    for (unsigned len = 1; len <= maxBits; len++) used += uint64_t(perLength[len]) << (maxBits - len);
    while (used > full) {
        unsigned len = maxBits - 1;
        while (perLength[len] == 0) len--;
        perLength[len]--;
        perLength[len + 1]++;
        used -= 1ull << (maxBits - len - 1);
    }
    while (used < full) {
        unsigned len = maxBits;
        while (len >= 2 && (perLength[len] == 0 || (1ull << (maxBits - len)) > full - used)) len--;
        if (len < 2) break;
        perLength[len]--;
        perLength[len - 1]++;
        used += 1ull << (maxBits - len);
    }
    // Most frequent symbols take the shortest lengths.
    size_t next = n;
    for (unsigned len = 1; len <= maxBits; len++)
        for (uint32_t k = 0; k < perLength[len]; k++) lengths[s.keys[--next] & 0xFFFF] = static_cast<uint8_t>(len);
}

}  // namespace

void BuildCodeLengths(const uint32_t* freqs, unsigned count, unsigned maxBits, uint8_t* lengths)
{
    if (count <= LOCAL_SYMBOLS) {
        uint64_t keys[LOCAL_SYMBOLS], weight[2 * LOCAL_SYMBOLS];
        uint32_t parent[2 * LOCAL_SYMBOLS];
        uint8_t depth[2 * LOCAL_SYMBOLS];
        BuildWith(freqs, count, maxBits, lengths, {keys, weight, parent, depth});
        return;
    }
    std::vector<uint64_t> keys(count), weight(2 * size_t(count));
    std::vector<uint32_t> parent(2 * size_t(count));
    std::vector<uint8_t> depth(2 * size_t(count));
    BuildWith(freqs, count, maxBits, lengths, {keys.data(), weight.data(), parent.data(), depth.data()});
}

void BuildCanonicalCodes(const uint8_t* lengths, unsigned count, uint16_t* codes)
{
    uint32_t perLength[HUFFMAN_MAX_BITS + 1] = {};
    for (unsigned s = 0; s < count; s++) perLength[lengths[s] & 15]++;
    perLength[0] = 0;
    uint32_t nextCode[HUFFMAN_MAX_BITS + 1] = {};
    uint32_t code = 0;
    for (unsigned len = 1; len <= HUFFMAN_MAX_BITS; len++) {
        code = (code + perLength[len - 1]) << 1;
        nextCode[len] = code;
    }
    for (unsigned s = 0; s < count; s++) {
        unsigned len = lengths[s] & 15;
        codes[s] = len ? static_cast<uint16_t>(nextCode[len]++) : 0;
    }
}
