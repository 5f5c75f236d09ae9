// Runs a group of independent tasks and returns when all of them have finished: on the given
// worker pool when there is one, otherwise one after another on the calling thread.
#pragma once

class WorkerPool;

void RunLaneTasks(WorkerPool* pool, void (*task)(void*), void* const* parameters, unsigned count);
