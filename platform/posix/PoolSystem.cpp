// The worker pool's system objects on POSIX: pthreads with a 64 KiB stack, a POSIX counting
// semaphore, and a manual-reset event made of a mutex, a condition variable and a flag.
#include "platform/PoolSystem.h"

#include <cerrno>
#include <climits>
#include <new>
#include <pthread.h>
#include <semaphore.h>

#include "platform/WorkerPool.h"

// One per pool: thread handles by index, the release semaphore that wakes workers, a pool mutex,
// and the done event made of doneLock, doneChanged and done.
struct PoolSystem {
    // StartPoolThread fills a slot and JoinPoolThread reads it with the same index.
    pthread_t threads[MAX_POOL_THREADS];
    sem_t release;
    pthread_mutex_t lock;
    pthread_mutex_t doneLock;
    pthread_cond_t doneChanged;
    bool done;  // the event's state, guarded by doneLock
};

namespace {

// Heap block carrying the entry and argument into the new thread.
struct ThreadStart {
    void (*entry)(void*);
    void* argument;
};

void* ThreadMain(void* p)
{
    // Copied out first so the thread frees the block exactly once, before the entry runs.
    ThreadStart start = *static_cast<ThreadStart*>(p);
    delete static_cast<ThreadStart*>(p);
    start.entry(start.argument);
    return nullptr;
}

}  // namespace

// The thread count is not used; the semaphore starts at zero, so waiting workers block until
// ReleasePoolSemaphore posts.
PoolSystem* CreatePoolSystem(uint32_t)
{
    PoolSystem* s = new (std::nothrow) PoolSystem;
    if (s == nullptr) return nullptr;
    if (sem_init(&s->release, 0, 0) != 0) {
        delete s;
        return nullptr;
    }
    pthread_mutex_init(&s->lock, nullptr);
    pthread_mutex_init(&s->doneLock, nullptr);
    pthread_cond_init(&s->doneChanged, nullptr);
    // WaitPoolDone therefore returns at once until ResetPoolDone is called.
    s->done = true;  // initially signalled
    return s;
}

// No thread is joined here.
void DestroyPoolSystem(PoolSystem* s)
{
    if (s == nullptr) return;
    pthread_cond_destroy(&s->doneChanged);
    pthread_mutex_destroy(&s->doneLock);
    pthread_mutex_destroy(&s->lock);
    sem_destroy(&s->release);
    delete s;
}

bool StartPoolThread(PoolSystem* s, uint32_t index, void (*entry)(void*), void* argument, size_t stackSize)
{
    // On success the new thread owns start and frees it; on failure it is freed below.
    ThreadStart* start = new (std::nothrow) ThreadStart{entry, argument};
    if (start == nullptr) return false;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // The sanitizers need more than the pool's small stack; the size is a floor, not a cap.
    size_t size = stackSize < static_cast<size_t>(PTHREAD_STACK_MIN) ? static_cast<size_t>(PTHREAD_STACK_MIN) : stackSize;
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the stack is eight times larger, so a 64 KiB floor becomes 512 KiB.
    size *= 8;
#endif
    pthread_attr_setstacksize(&attributes, size);
    int result = pthread_create(&s->threads[index], &attributes, ThreadMain, start);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        delete start;
        return false;
    }
    return true;
}

bool JoinPoolThread(PoolSystem* s, uint32_t index)
{
    return pthread_join(s->threads[index], nullptr) == 0;
}

void LockPool(PoolSystem* s)
{
    pthread_mutex_lock(&s->lock);
}

void UnlockPool(PoolSystem* s)
{
    pthread_mutex_unlock(&s->lock);
}

// One post per released worker; a failed post stops at once, keeping earlier posts, so count 3
// failing on the second leaves one.
bool ReleasePoolSemaphore(PoolSystem* s, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++)
        if (sem_post(&s->release) != 0) return false;
    return true;
}

bool WaitPoolSemaphore(PoolSystem* s)
{
    // A signal interrupting sem_wait (EINTR) retries; any other error gives false.
    for (;;) {
        if (sem_wait(&s->release) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// After this, WaitPoolDone blocks until SetPoolDone runs.
void ResetPoolDone(PoolSystem* s)
{
    pthread_mutex_lock(&s->doneLock);
    s->done = false;
    pthread_mutex_unlock(&s->doneLock);
}

void SetPoolDone(PoolSystem* s)
{
    pthread_mutex_lock(&s->doneLock);
    s->done = true;
    // The broadcast wakes every waiter, as a manual-reset event does; done stays true until the
    // next reset.
    pthread_cond_broadcast(&s->doneChanged);
    pthread_mutex_unlock(&s->doneLock);
}

bool WaitPoolDone(PoolSystem* s)
{
    pthread_mutex_lock(&s->doneLock);
    while (!s->done) pthread_cond_wait(&s->doneChanged, &s->doneLock);
    pthread_mutex_unlock(&s->doneLock);
    return true;
}
