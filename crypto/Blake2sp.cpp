// The BLAKE2sp tree: parameter blocks for the leaves and the root, the stripe buffer, and the
// lane tasks. All eight leaves always take the same number of blocks, so between updates they
// share one byte counter and hold back the same number of bytes (0 or one block); the vector
// forms rely on that. A lane task touches only its own leaves and reads only their blocks of
// the caller's input, so the tasks of one batch need no lock; the caller touches the state
// again only after all of them have finished.
#include "crypto/Blake2sp.h"

#include <atomic>
#include <cstring>

#include "crypto/Blake2sLanes.h"
#include "crypto/CpuFeatures.h"
#include "crypto/LaneTasks.h"
#include "platform/Memory.h"

namespace {

// Parameter word 0: digest length 32, key length 0, fanout 8, depth 2.
constexpr uint32_t TREE_WORD0 = 0x02080020;
// Parameter word 3 carries node depth in bits 16..23 and inner length 32 in bits 24..31.
inline uint32_t TreeWord3(uint32_t nodeDepth) { return (nodeDepth | 0x2000u) << 16; }

std::atomic<int>& FormSetting()
{
    static std::atomic<int> form(Blake2spBestForm());
    return form;
}

// Compresses run.blocks blocks into each of `count` consecutive leaves with the given form.
void CompressLeaves(Blake2sState* leaves, unsigned count, const LaneBlocks& run, Blake2spForm form)
{
    if (run.blocks == 0) return;
    unsigned k = 0;
    LaneBlocks part = run;
    if (form == BLAKE2SP_FORM_AVX2_LANES) {
        for (; k + 8 <= count; k += 8, part.data += 8 * run.leafStride)
            Blake2sCompressLanes8Avx2(leaves + k, part);
    }
    if (form == BLAKE2SP_FORM_SSE2_LANES || form == BLAKE2SP_FORM_AVX2_LANES) {
        for (; k + 4 <= count; k += 4, part.data += 4 * run.leafStride)
            Blake2sCompressLanes4Sse2(leaves + k, part);
    }
    // Leaves left over (a task with fewer than four, or the single-leaf forms) go one at a time.
    const auto compress = form == BLAKE2SP_FORM_PLAIN ? Blake2sCompressPlain : Blake2sCompressSse2;
    for (; k < count; k++, part.data += run.leafStride) {
        Blake2sState& leaf = leaves[k];
        const uint8_t* block = part.data;
        for (size_t n = 0; n < run.blocks; n++, block += run.blockStride) {
            leaf.t[0] += BLAKE2S_BLOCK_SIZE;
            if (leaf.t[0] < BLAKE2S_BLOCK_SIZE) leaf.t[1]++;
            compress(leaf, block);
        }
    }
}

// Feeds `stripes` whole stripes of `data` (data points at the first leaf's block) to `count`
// consecutive leaves. Each leaf's last block is held back, not compressed, because it may be
// the leaf's final block, which needs the finalisation flag.
void FeedStripes(Blake2sState* leaves, unsigned count, const uint8_t* data, size_t stripes,
                 Blake2spForm form)
{
    if (stripes == 0) return;
    if (leaves[0].buffered == BLAKE2S_BLOCK_SIZE) {
        // More input has come, so the held-back blocks are not the last ones.
        CompressLeaves(leaves, count, LaneBlocks{leaves[0].buffer, 1, sizeof(Blake2sState), 0}, form);
    }
    CompressLeaves(leaves, count, LaneBlocks{data, stripes - 1, BLAKE2S_BLOCK_SIZE, BLAKE2SP_STRIPE},
                   form);
    const uint8_t* last = data + (stripes - 1) * BLAKE2SP_STRIPE;
    for (unsigned k = 0; k < count; k++) {
        memcpy(leaves[k].buffer, last + BLAKE2S_BLOCK_SIZE * k, BLAKE2S_BLOCK_SIZE);
        leaves[k].buffered = BLAKE2S_BLOCK_SIZE;
    }
}

struct LaneJob {
    Blake2sState* leaves;  // the task's first leaf
    unsigned count;        // leaves in this task
    const uint8_t* start;  // the first leaf's first block in the caller's data
    size_t stripes;        // whole stripes of the caller's data
    Blake2spForm form;     // read once by the caller, so every task of a batch agrees
};

void RunLane(void* parameter)
{
    const LaneJob& job = *static_cast<const LaneJob*>(parameter);
    FeedStripes(job.leaves, job.count, job.start, job.stripes, job.form);
}

}  // namespace

Blake2spForm Blake2spBestForm()
{
    if (HasAvx2()) return BLAKE2SP_FORM_AVX2_LANES;
    if (ProcessorLevel() >= 2) return BLAKE2SP_FORM_SSE2_LANES;
    return BLAKE2SP_FORM_PLAIN;
}

Blake2spForm Blake2spCurrentForm() { return Blake2spForm(FormSetting().load(std::memory_order_relaxed)); }

bool Blake2spUseForm(Blake2spForm form)
{
    const bool allowed = form == BLAKE2SP_FORM_PLAIN ||
                         (form == BLAKE2SP_FORM_AVX2_LANES ? HasAvx2() : ProcessorLevel() >= 2);
    if (allowed) FormSetting().store(form, std::memory_order_relaxed);
    return allowed;
}

unsigned Blake2spParallelLanes(size_t size, uint32_t threads, Blake2spForm form)
{
    // With AVX2 one thread hashes all eight leaves in one vector. Two threads would each get
    // four leaves, half a vector's worth of work: even on idle processors that gained under a
    // tenth, and whenever the other processor was busy the batch waited for it and ran at
    // half speed. So this form never splits.
    if (form == BLAKE2SP_FORM_AVX2_LANES) return 1;
    const size_t minimum =
        form == BLAKE2SP_FORM_SSE2_LANES ? BLAKE2SP_MIN_PARALLEL_SSE2_LANES : BLAKE2SP_MIN_PARALLEL;
    if (size < minimum || threads < 2) return 1;
    // The SSE2 lanes need four leaves per task to fill a vector; with fewer a task falls back
    // to one leaf at a time, and four or eight such tasks hash slower than two lane tasks.
    if (form == BLAKE2SP_FORM_SSE2_LANES) return 2;
    // Tasks of equal size: three threads would leave one task with two leaves and the others
    // waiting for it, five to seven a small second batch, so round down to a power of two.
    if (threads >= BLAKE2SP_LEAVES) return BLAKE2SP_LEAVES;
    if (threads >= 4) return 4;
    return 2;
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
    const Blake2spForm form = Blake2spCurrentForm();
    if (state.buffered > 0 && size >= BLAKE2SP_STRIPE - state.buffered) {
        const size_t take = BLAKE2SP_STRIPE - state.buffered;
        memcpy(state.buffer + state.buffered, in, take);
        FeedStripes(state.leaves, BLAKE2SP_LEAVES, state.buffer, 1, form);
        state.buffered = 0;
        in += take;
        size -= take;
    }

    const size_t stripes = size / BLAKE2SP_STRIPE;
    if (stripes > 0) {
        const unsigned tasks = Blake2spParallelLanes(size, state.threads, form);
        const unsigned perTask = BLAKE2SP_LEAVES / tasks;
        LaneJob jobs[BLAKE2SP_LEAVES];
        void* parameters[BLAKE2SP_LEAVES];
        for (unsigned k = 0; k < tasks; k++) {
            jobs[k] = LaneJob{&state.leaves[k * perTask], perTask,
                              in + BLAKE2S_BLOCK_SIZE * k * perTask, stripes, form};
            parameters[k] = &jobs[k];
        }
        RunLaneTasks(tasks < 2 ? nullptr : state.pool, RunLane, parameters, tasks);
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
