// The one place where BLAKE2sp meets the worker pool.
#include "crypto/LaneTasks.h"

#include "platform/WorkerPool.h"

void RunLaneTasks(WorkerPool* pool, void (*task)(void*), void* const* parameters, unsigned count)
{
    if (pool == nullptr || count < 2) {
        for (unsigned i = 0; i < count; i++) task(parameters[i]);
        return;
    }
    for (unsigned i = 0; i < count; i++) pool->QueueTask(task, parameters[i]);
    pool->WaitForTasks();
}
