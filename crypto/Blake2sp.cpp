// The BLAKE2sp tree: parameter blocks for the leaves and the root, the stripe buffer, and the
// lane tasks. A lane task touches only its own leaf and reads its own blocks of the caller's
// input, so the tasks of one group need no lock; the caller touches the state again only
// after all of them have finished.
#include "crypto/Blake2sp.h"

#include <cstring>

#include "crypto/CpuFeatures.h"
#include "crypto/LaneTasks.h"
#include "platform/Memory.h"

namespace {

// Parameter word 0: digest length 32, key length 0, fanout 8, depth 2.
constexpr uint32_t TREE_WORD0 = 0x02080020;
// Parameter word 3 carries node depth in bits 16..23 and inner length 32 in bits 24..31.
inline uint32_t TreeWord3(uint32_t nodeDepth) { return (nodeDepth | 0x2000u) << 16; }

struct LaneJob {
    Blake2sState* leaf;
    const uint8_t* start;  // the leaf's first block in the caller's data
    // Bytes counted from the start of the caller's data, not from `start`: every leaf then
    // takes exactly one block per whole stripe.
    size_t length;
};

void RunLane(void* parameter)
{
    const LaneJob& job = *static_cast<const LaneJob*>(parameter);
    const uint8_t* start = job.start;
    size_t length = job.length;
    const bool prefetch = ProcessorLevel() >= 1;
    while (length >= BLAKE2SP_STRIPE) {
        if (prefetch && length >= 2 * BLAKE2SP_STRIPE) __builtin_prefetch(start + BLAKE2SP_STRIPE);
        Blake2sFeedBlock(*job.leaf, start);
        start += BLAKE2SP_STRIPE;
        length -= BLAKE2SP_STRIPE;
    }
}

}  // namespace

unsigned Blake2spParallelLanes(size_t size, uint32_t threads)
{
    if (size < BLAKE2SP_MIN_PARALLEL) return 1;
    unsigned count = threads == 0 ? 1 : threads > BLAKE2SP_LEAVES ? BLAKE2SP_LEAVES : threads;
    // Six or seven lanes would leave a small second group; four splits the leaves evenly.
    if (count == 6 || count == 7) count = 4;
    return count;
}

void Blake2spInit(Blake2spState& state)
{
    for (uint32_t i = 0; i < BLAKE2SP_LEAVES; i++) {
        const uint32_t params[4] = {TREE_WORD0, 0, i, TreeWord3(0)};
        Blake2sInitParams(state.leaves[i], params, i == BLAKE2SP_LEAVES - 1);
    }
    const uint32_t rootParams[4] = {TREE_WORD0, 0, 0, TreeWord3(1)};
    Blake2sInitParams(state.root, rootParams, true);
    memset(state.buffer, 0, sizeof(state.buffer));
    state.buffered = 0;
    state.pool = nullptr;
    state.threads = 1;
}

void Blake2spUpdate(Blake2spState& state, const void* data, size_t size)
{
    const uint8_t* in = static_cast<const uint8_t*>(data);
    if (size == 0) return;  // data may be null then
    if (state.buffered > 0 && size >= BLAKE2SP_STRIPE - state.buffered) {
        const size_t take = BLAKE2SP_STRIPE - state.buffered;
        memcpy(state.buffer + state.buffered, in, take);
        for (unsigned i = 0; i < BLAKE2SP_LEAVES; i++)
            Blake2sFeedBlock(state.leaves[i], state.buffer + BLAKE2S_BLOCK_SIZE * i);
        state.buffered = 0;
        in += take;
        size -= take;
    }

    const unsigned count = Blake2spParallelLanes(size, state.threads);
    LaneJob jobs[BLAKE2SP_LEAVES];
    for (unsigned i = 0; i < BLAKE2SP_LEAVES; i++)
        jobs[i] = LaneJob{&state.leaves[i], in + BLAKE2S_BLOCK_SIZE * i, size};
    if (size >= BLAKE2SP_STRIPE) {
        for (unsigned first = 0; first < BLAKE2SP_LEAVES; first += count) {
            const unsigned group = BLAKE2SP_LEAVES - first < count ? BLAKE2SP_LEAVES - first : count;
            void* parameters[BLAKE2SP_LEAVES];
            for (unsigned k = 0; k < group; k++) parameters[k] = &jobs[first + k];
            RunLaneTasks(count < 2 ? nullptr : state.pool, RunLane, parameters, group);
        }
    }

    const size_t tail = size % BLAKE2SP_STRIPE;
    memcpy(state.buffer + state.buffered, in + size - tail, tail);
    state.buffered += uint32_t(tail);
}

void Blake2spFinal(Blake2spState& state, uint8_t digest[BLAKE2S_DIGEST_SIZE])
{
    uint8_t leafDigest[BLAKE2S_DIGEST_SIZE];
    for (unsigned i = 0; i < BLAKE2SP_LEAVES; i++) {
        const size_t offset = BLAKE2S_BLOCK_SIZE * i;
        if (state.buffered > offset) {
            const size_t left = state.buffered - offset;
            Blake2sUpdate(state.leaves[i], state.buffer + offset,
                          left < BLAKE2S_BLOCK_SIZE ? left : BLAKE2S_BLOCK_SIZE);
        }
        Blake2sFinal(state.leaves[i], leafDigest);
        Blake2sUpdate(state.root, leafDigest, sizeof(leafDigest));
    }
    Blake2sFinal(state.root, digest);
    WipeMemory(leafDigest, sizeof(leafDigest));
}

void Blake2spClear(Blake2spState& state)
{
    WipeMemory(state.leaves, sizeof(state.leaves));
    WipeMemory(&state.root, sizeof(state.root));
    WipeMemory(state.buffer, sizeof(state.buffer));
    state.buffered = 0;
}
