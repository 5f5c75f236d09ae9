// The monitor on Windows: a critical section and a condition variable (Windows 7 and later, as
// the whole build).
#include "platform/Monitor.h"

#include <new>

#include "platform/win32/WinInclude.h"

struct MonitorSystem {
    CRITICAL_SECTION lock;
    CONDITION_VARIABLE changed;
};

Monitor::Monitor() : system(new MonitorSystem)
{
    InitializeCriticalSection(&system->lock);
    InitializeConditionVariable(&system->changed);
}

Monitor::~Monitor()
{
    DeleteCriticalSection(&system->lock);
    delete system;
}

void Monitor::Lock()
{
    EnterCriticalSection(&system->lock);
}

void Monitor::Unlock()
{
    LeaveCriticalSection(&system->lock);
}

void Monitor::Wait()
{
    SleepConditionVariableCS(&system->changed, &system->lock, INFINITE);
}

void Monitor::WakeAll()
{
    WakeAllConditionVariable(&system->changed);
}
