// The one place where BLAKE2sp meets the worker pool.
#include "crypto/LaneTasks.h"

void RunLaneTasks(WorkerPool* pool, void (*task)(void*), void* const* parameters, unsigned count)
{
    (void)pool;  // the pool is not wired yet: every group runs on the calling thread
    for (unsigned i = 0; i < count; i++) task(parameters[i]);
}
