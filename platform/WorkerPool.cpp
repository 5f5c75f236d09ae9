// The worker pool's algorithm, once for both systems. The owner changes pending and queueHead
// only between batches (no task runs then); queueTail and the decrement of pending happen
// under the lock. The ring holds 64 entries, so a 65th task forces a wait first.
#include "platform/WorkerPool.h"

#include <new>

#include "platform/ErrorState.h"
#include "platform/PoolSystem.h"
#include "platform/SystemError.h"

namespace {

// Kept in `failure`: no failure, or an allocation failure; other values are ZOF_EXIT codes.
constexpr int32_t POOL_NO_FAILURE = 0;
constexpr int32_t POOL_OUT_OF_MEMORY = -1;

[[noreturn]] void WaitFailed()
{
    ShowText(L"\nWaitForMultipleObjects error %d, GetLastError %d", -1, static_cast<int>(LastSystemError()));
    EndRun(ZOF_EXIT_FATAL);
}

}  // namespace

WorkerPool::WorkerPool(uint32_t threads)
    : maxThreads(threads == 0 ? 1 : threads > MAX_POOL_THREADS ? MAX_POOL_THREADS : threads),
      threadCount(0), pending(0), queue{}, queueHead(0), queueTail(0), closing(false),
      started(false), failure(POOL_NO_FAILURE), system(nullptr)
{
    system = CreatePoolSystem(maxThreads);
    if (system == nullptr) {
        ShowText(L"\nThread pool initialization failed.");
        EndRun(ZOF_EXIT_FATAL);
    }
}

WorkerPool::~WorkerPool()
{
    // A failure of the last batch cannot be raised from a destructor; the owner saw it in its
    // own WaitForTasks, so only the threads are ended here.
    try {
        WaitForTasks();
    } catch (...) {
    }
    closing = true;
    if (threadCount != 0) {
        ReleasePoolSemaphore(system, MAX_POOL_THREADS);
        for (uint32_t i = 0; i < threadCount; i++) JoinPoolThread(system, i);
    }
    DestroyPoolSystem(system);
}

void WorkerPool::StartThreads()
{
    for (uint32_t i = 0; i < maxThreads; i++) {
        if (!StartPoolThread(system, i, &WorkerPool::WorkerMain, this, POOL_THREAD_STACK)) {
            ShowText(L"CreateThread failed");
            EndRun(ZOF_EXIT_FATAL);
        }
        threadCount++;
    }
}

void WorkerPool::QueueTask(PoolTask task, void* parameter)
{
    if (threadCount == 0) StartThreads();
    if (pending >= POOL_QUEUE_SIZE) WaitForTasks();
    queue[queueHead] = QueuedTask{task, parameter};
    pending++;
    queueHead = (queueHead + 1) % POOL_QUEUE_SIZE;
}

void WorkerPool::StartTasks()
{
    if (started || pending == 0) return;
    ResetPoolDone(system);
    if (!ReleasePoolSemaphore(system, pending)) WaitFailed();
    started = true;
}

void WorkerPool::WaitForTasks()
{
    // A started batch may have finished already (pending then reads 0 under the workers'
    // lock); its done event stays set until the next batch, so the wait returns at once.
    if (!started) {
        if (pending == 0) return;
        ResetPoolDone(system);
        if (!ReleasePoolSemaphore(system, pending)) WaitFailed();
    }
    started = false;
    if (!WaitPoolDone(system)) WaitFailed();
    // Every task of the batch has finished; a failure one of them met is raised here, on the
    // owner's thread, where the error state and the user interface live.
    int32_t met = failure;
    failure = POOL_NO_FAILURE;
    if (met == POOL_OUT_OF_MEMORY) ReportMemoryError();
    if (met != POOL_NO_FAILURE) EndRun(static_cast<ZOF_EXIT>(met));
}

void WorkerPool::RunOneTask()
{
    LockPool(system);
    QueuedTask item = queue[queueTail];
    queueTail = (queueTail + 1) % POOL_QUEUE_SIZE;
    UnlockPool(system);

    int32_t met = POOL_NO_FAILURE;
    try {
        item.task(item.parameter);
    } catch (const std::bad_alloc&) {
        met = POOL_OUT_OF_MEMORY;
    } catch (ZOF_EXIT code) {
        met = code == ZOF_EXIT_OK ? ZOF_EXIT_FATAL : code;
    } catch (...) {
        met = ZOF_EXIT_FATAL;
    }

    LockPool(system);
    if (met != POOL_NO_FAILURE && failure == POOL_NO_FAILURE) failure = met;
    pending--;
    bool last = pending == 0;
    UnlockPool(system);
    if (last) SetPoolDone(system);
}

void WorkerPool::WorkerMain(void* argument)
{
    WorkerPool* pool = static_cast<WorkerPool*>(argument);
    for (;;) {
        // A wait that fails on a worker cannot end the run from this thread (an exception
        // leaving a thread ends the process); the worker stops instead.
        if (!WaitPoolSemaphore(pool->system)) return;
        if (pool->closing) return;
        pool->RunOneTask();
    }
}
