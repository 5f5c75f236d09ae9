// Processors this process may run on, from its affinity mask.
#include <sched.h>

#include "platform/WorkerPool.h"

uint32_t ProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    int count = CPU_COUNT(&set);
    if (count < 1) return 1;
    return count > static_cast<int>(MAX_POOL_THREADS) ? MAX_POOL_THREADS : static_cast<uint32_t>(count);
}
