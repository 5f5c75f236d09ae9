// BLAKE2sp: eight BLAKE2s leaves over interleaved 64-byte blocks and one root over the leaf
// digests. The leaves are hashed side by side in vectors (all eight with AVX2, four with SSE2);
// without AVX2, large updates split them between threads of a worker pool. The result never
// depends on the form or on how many threads did the work.
#pragma once
#include <cstddef>
#include <cstdint>

#include "crypto/Blake2s.h"

class WorkerPool;

constexpr unsigned BLAKE2SP_LEAVES = 8;
constexpr size_t BLAKE2SP_STRIPE = BLAKE2SP_LEAVES * BLAKE2S_BLOCK_SIZE;  // 512 bytes
// Updates shorter than these are always hashed on the calling thread. Handing a batch to the
// pool and waiting for it costs some 10 to 20 microseconds; a second thread pays only when it
// saves more than that. One leaf at a time is slow, so it pays early; four SSE2 leaves per
// vector hash about 1 GiB/s and need some 64 KiB. The AVX2 form stays on the calling thread.
constexpr size_t BLAKE2SP_MIN_PARALLEL = 4096;
constexpr size_t BLAKE2SP_MIN_PARALLEL_SSE2_LANES = 64 * 1024;

// How the leaves are compressed. Every form gives the same digest; the processor rating picks
// the widest one it allows at start-up.
enum Blake2spForm {
    BLAKE2SP_FORM_PLAIN,       // one leaf at a time, plain code
    BLAKE2SP_FORM_SSE2,        // one leaf at a time, SSE2 rows
    BLAKE2SP_FORM_SSE2_LANES,  // four leaves per SSE2 vector
    BLAKE2SP_FORM_AVX2_LANES,  // eight leaves per AVX2 vector
};

// Copyable as a whole (the running digest finishes a copy); the pool pointer is borrowed.
struct Blake2spState {
    Blake2sState leaves[BLAKE2SP_LEAVES];  // leaf i hashes blocks i, i + 8, i + 16, ...
    Blake2sState root;
    alignas(64) uint8_t buffer[BLAKE2SP_STRIPE];  // input not yet given to the leaves
    uint32_t buffered;                            // 0..511 between calls
    WorkerPool* pool;                             // may be null: everything on this thread
    uint32_t threads;                             // leaves hashed at the same time, 1..8
};

void Blake2spInit(Blake2spState& state);
void Blake2spUpdate(Blake2spState& state, const void* data, size_t size);
// Writes the 32-byte digest. The state is spent afterwards.
void Blake2spFinal(Blake2spState& state, uint8_t digest[BLAKE2S_DIGEST_SIZE]);
// Wipes the hashed data's traces (chaining values, buffers).
void Blake2spClear(Blake2spState& state);

// How many lane tasks one update of `size` bytes runs side by side with the given thread
// setting and form (1 means all on the calling thread). Always 1, 2, 4 or 8, so that every
// task owns the same number of leaves and one batch covers them all.
unsigned Blake2spParallelLanes(size_t size, uint32_t threads, Blake2spForm form);

// The widest form this processor and system allow.
Blake2spForm Blake2spBestForm();
// The form later updates use.
Blake2spForm Blake2spCurrentForm();
// For tests and the benchmark, which compare the forms: makes later updates use `form`.
// Returns false, changing nothing, when the processor cannot run it. Call it only while no
// update is running.
bool Blake2spUseForm(Blake2spForm form);
