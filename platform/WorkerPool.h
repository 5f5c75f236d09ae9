// WorkerPool: runs batches of small independent tasks on a fixed set of threads. The owner
// queues tasks, then waits for all of them; tasks never start while the owner is still queueing,
// because the threads are released only by the wait (or by StartTasks, which lets a batch run
// while the owner does other work until its wait). One pool per BLAKE2sp digest and one per
// threaded decoder. Threads start with the first queued task and live as long as the pool.
// A task that throws (an allocation failure or a ZOF_EXIT) does not end the process: the pool
// keeps the first failure and WaitForTasks raises it on the owner's thread, after every task
// of the batch has finished, as the memory error or the same ZOF_EXIT.
// The system primitives (thread, counting semaphore, manual-reset event, lock) come from
// platform/win32 or platform/posix behind PoolSystem.
#pragma once
#include <cstddef>
#include <cstdint>

using PoolTask = void (*)(void* parameter);

constexpr uint32_t MAX_POOL_THREADS = 64;
constexpr uint32_t POOL_QUEUE_SIZE = 64;
// Stack of each worker thread.
constexpr size_t POOL_THREAD_STACK = 0x10000;

struct PoolSystem;  // the system objects of one pool

class WorkerPool {
public:
    // 0 threads become 1, more than 64 become 64. Starts no thread.
    explicit WorkerPool(uint32_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void QueueTask(PoolTask task, void* parameter);
    // Releases every queued task and returns when all have finished.
    void WaitForTasks();
    // Releases every queued task and returns at once. Nothing is queued until WaitForTasks,
    // which then only waits.
    void StartTasks();

    uint32_t MaxThreads() const { return maxThreads; }
    uint32_t ThreadCount() const { return threadCount; }

private:
    struct QueuedTask {
        PoolTask task;
        void* parameter;
    };
    static void WorkerMain(void* pool);
    void StartThreads();
    void RunOneTask();

    uint32_t maxThreads;     // 1..64
    uint32_t threadCount;    // started so far; 0 until the first task is queued
    uint32_t pending;        // queued and not yet finished; owner-only between batches
    QueuedTask queue[POOL_QUEUE_SIZE];
    uint32_t queueHead;      // next entry to fill (owner)
    uint32_t queueTail;      // next entry to take (workers, under the lock)
    bool closing;
    bool started;            // a batch was released by StartTasks and not yet waited for
    int32_t failure;         // first failure of the batch: 0 none, -1 allocation, else ZOF_EXIT
    PoolSystem* system;
};

// The number of processors this process may run on, 1..64.
uint32_t ProcessorCount();
