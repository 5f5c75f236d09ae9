// BLAKE2sp: eight BLAKE2s leaves over interleaved 64-byte blocks and one root over the leaf
// digests. Large updates spread the leaves over a worker pool; the result never depends on
// how many threads did the work.
#pragma once
#include <cstddef>
#include <cstdint>

#include "crypto/Blake2s.h"

class WorkerPool;

constexpr unsigned BLAKE2SP_LEAVES = 8;
constexpr size_t BLAKE2SP_STRIPE = BLAKE2SP_LEAVES * BLAKE2S_BLOCK_SIZE;  // 512 bytes
// Updates shorter than this are always hashed on the calling thread: waking threads would
// cost more than the hashing.
constexpr size_t BLAKE2SP_MIN_PARALLEL = 4096;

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
// setting (1 means all on the calling thread).
unsigned Blake2spParallelLanes(size_t size, uint32_t threads);
