// The worker pool's system objects on Windows: CreateThread with a 64 KiB stack, an unnamed
// semaphore (initial 0, maximum 64), an unnamed manual-reset event (initially set) and a
// critical section. Every wait is WaitForSingleObject with INFINITE.
#include "platform/PoolSystem.h"

#include <new>

#include "platform/WorkerPool.h"
#include "platform/win32/WinInclude.h"

struct PoolSystem {
    // Indexed by the index passed to StartPoolThread, so that index must stay below
    // MAX_POOL_THREADS; JoinPoolThread closes each handle.
    HANDLE threads[MAX_POOL_THREADS];
    HANDLE release;
    // Manual-reset and created signaled, so WaitPoolDone returns at once until ResetPoolDone
    // clears it; it then stays clear until SetPoolDone.
    HANDLE allDone;
    CRITICAL_SECTION lock;
};

namespace {

struct ThreadStart {
    void (*entry)(void*);
    void* argument;
};

DWORD WINAPI ThreadMain(LPVOID p)
{
    // The start block is copied and freed before entry runs, since it was heap-allocated to
    // outlive StartPoolThread's frame.
    ThreadStart start = *static_cast<ThreadStart*>(p);
    delete static_cast<ThreadStart*>(p);
    start.entry(start.argument);
    return 0;
}

}  // namespace

PoolSystem* CreatePoolSystem(uint32_t)
{
    PoolSystem* s = new (std::nothrow) PoolSystem;
    if (s == nullptr) return nullptr;
    s->release = CreateSemaphoreW(nullptr, 0, MAX_POOL_THREADS, nullptr);
    s->allDone = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    // If either object failed, the one that was made is closed before the block is freed.
    if (s->release == nullptr || s->allDone == nullptr) {
        if (s->release != nullptr) CloseHandle(s->release);
        if (s->allDone != nullptr) CloseHandle(s->allDone);
        delete s;
        return nullptr;
    }
    InitializeCriticalSection(&s->lock);
    return s;
}

void DestroyPoolSystem(PoolSystem* s)
{
    // Thread handles are not closed here; JoinPoolThread does that.
    if (s == nullptr) return;
    DeleteCriticalSection(&s->lock);
    CloseHandle(s->release);
    CloseHandle(s->allDone);
    delete s;
}

bool StartPoolThread(PoolSystem* s, uint32_t index, void (*entry)(void*), void* argument, size_t stackSize)
{
    ThreadStart* start = new (std::nothrow) ThreadStart{entry, argument};
    if (start == nullptr) return false;
    HANDLE h = CreateThread(nullptr, stackSize, ThreadMain, start, 0, nullptr);
    if (h == nullptr) {
        // The thread never started, so nothing else would free the start block.
        delete start;
        return false;
    }
    s->threads[index] = h;
    return true;
}

bool JoinPoolThread(PoolSystem* s, uint32_t index)
{
    bool ok = WaitForSingleObject(s->threads[index], INFINITE) != WAIT_FAILED;
    // The handle is closed even when the wait failed, so each started index can be joined only
    // once.
    CloseHandle(s->threads[index]);
    return ok;
}

void LockPool(PoolSystem* s)
{
    EnterCriticalSection(&s->lock);
}

void UnlockPool(PoolSystem* s)
{
    LeaveCriticalSection(&s->lock);
}

bool ReleasePoolSemaphore(PoolSystem* s, uint32_t count)
{
    // The release fails if it would lift the count above the maximum of MAX_POOL_THREADS set at
    // creation.
    return ReleaseSemaphore(s->release, static_cast<LONG>(count), nullptr) != 0;
}

bool WaitPoolSemaphore(PoolSystem* s)
{
    return WaitForSingleObject(s->release, INFINITE) != WAIT_FAILED;
}

void ResetPoolDone(PoolSystem* s)
{
    ResetEvent(s->allDone);
}

void SetPoolDone(PoolSystem* s)
{
    SetEvent(s->allDone);
}

bool WaitPoolDone(PoolSystem* s)
{
    return WaitForSingleObject(s->allDone, INFINITE) != WAIT_FAILED;
}
