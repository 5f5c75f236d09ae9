// The system objects behind one WorkerPool: its threads, a counting semaphore (one unit per
// released task), a manual-reset event (set when the batch is done) and a lock. Written once
// per system (platform/win32: CreateThread, semaphore, event, critical section; platform/posix:
// pthreads, a POSIX semaphore, a mutex with a condition variable). Waits that fail give false;
// the pool turns that into its failure text and ends the run.
#pragma once
#include <cstddef>
#include <cstdint>

struct PoolSystem;

// Null when the semaphore or the event cannot be made.
PoolSystem* CreatePoolSystem(uint32_t maxThreads);
void DestroyPoolSystem(PoolSystem* system);
bool StartPoolThread(PoolSystem* system, uint32_t index, void (*entry)(void*), void* argument, size_t stackSize);
bool JoinPoolThread(PoolSystem* system, uint32_t index);
void LockPool(PoolSystem* system);
void UnlockPool(PoolSystem* system);
bool ReleasePoolSemaphore(PoolSystem* system, uint32_t count);
bool WaitPoolSemaphore(PoolSystem* system);
void ResetPoolDone(PoolSystem* system);
void SetPoolDone(PoolSystem* system);
bool WaitPoolDone(PoolSystem* system);
