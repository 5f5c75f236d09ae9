// Huffman lengths are built from a plain Huffman tree, then squeezed into maxBits by moving
// leaves between depths while watching the Kraft sum, and finally handed to symbols by
// frequency. Ties are broken by symbol value so equal inputs always give equal lengths.
#include "encode/HuffmanBuilder.h"
#include <algorithm>
#include <vector>

namespace {

struct Leaf {
    uint32_t freq;
    uint16_t symbol;
};

// Depth of each leaf in an unconstrained Huffman tree over leaves sorted by ascending freq.
// Two queues (leaves, merged nodes) give the tree in linear time after the sort.
void TreeDepths(const std::vector<Leaf>& leaves, std::vector<unsigned>& depth)
{
    const size_t n = leaves.size();
    std::vector<uint64_t> weight(2 * n);
    std::vector<size_t> parent(2 * n, 0);
    for (size_t i = 0; i < n; i++) weight[i] = leaves[i].freq;
    size_t leafNext = 0, nodeNext = n, nodeEnd = n;
    auto takeSmallest = [&]() {
        if (leafNext < n && (nodeNext >= nodeEnd || weight[leafNext] <= weight[nodeNext]))
            return leafNext++;
        return nodeNext++;
    };
    for (size_t k = 0; k + 1 < n; k++) {
        size_t a = takeSmallest();
        size_t b = takeSmallest();
        weight[nodeEnd] = weight[a] + weight[b];
        parent[a] = parent[b] = nodeEnd;
        nodeEnd++;
    }
    // The root is the last node; depths follow parents, which always have larger indices.
    std::vector<unsigned> nodeDepth(nodeEnd, 0);
    for (size_t i = nodeEnd - 1; i-- > 0;) nodeDepth[i] = nodeDepth[parent[i]] + 1;
    depth.assign(nodeDepth.begin(), nodeDepth.begin() + n);
}

}  // namespace

void BuildCodeLengths(const uint32_t* freqs, unsigned count, unsigned maxBits, uint8_t* lengths)
{
    std::vector<Leaf> leaves;
    for (unsigned s = 0; s < count; s++) {
        lengths[s] = 0;
        if (freqs[s] != 0) leaves.push_back({freqs[s], static_cast<uint16_t>(s)});
    }
    if (leaves.empty()) return;
    if (leaves.size() == 1) {
        // A one-symbol code would leave half the code space undecodable; a partner symbol
        // that never occurs makes it complete at the cost of nothing.
        unsigned s = leaves[0].symbol;
        lengths[s] = 1;
        lengths[s == 0 ? 1 : 0] = 1;
        return;
    }
    std::sort(leaves.begin(), leaves.end(), [](const Leaf& a, const Leaf& b) {
        return a.freq != b.freq ? a.freq < b.freq : a.symbol < b.symbol;
    });
    std::vector<unsigned> depth;
    TreeDepths(leaves, depth);

    // Count leaves per depth, clamping deep ones to maxBits; then restore the Kraft equality
    // (sum of 2^(maxBits - len) == 2^maxBits) by pushing leaves deeper, then pulling up.
    std::vector<uint32_t> perLength(maxBits + 1, 0);
    for (unsigned d : depth) perLength[std::min(d, maxBits)]++;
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
    size_t next = leaves.size();
    for (unsigned len = 1; len <= maxBits; len++)
        for (uint32_t k = 0; k < perLength[len]; k++) lengths[leaves[--next].symbol] = static_cast<uint8_t>(len);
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
