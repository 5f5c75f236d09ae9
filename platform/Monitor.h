// A lock with one condition: a thread that needs something another thread makes waits on it
// (holding the lock to look, letting go while it sleeps) until the maker wakes it. Written once
// per system (platform/posix: a mutex and a condition variable; platform/win32: a critical
// section and a condition variable).
#pragma once

struct MonitorSystem;

class Monitor {
public:
    Monitor();  // throws std::bad_alloc when the system objects cannot be had
    ~Monitor();
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    void Lock();
    void Unlock();
    // With the lock held: lets it go until woken (or for no reason, as waits may), then holds
    // it again. Callers look at their condition again on return.
    void Wait();
    void WakeAll();

private:
    MonitorSystem* system;
};

// Holds a monitor's lock for a scope.
class MonitorLock {
public:
    explicit MonitorLock(Monitor& monitor) : monitor(monitor) { monitor.Lock(); }
    ~MonitorLock() { monitor.Unlock(); }
    MonitorLock(const MonitorLock&) = delete;
    MonitorLock& operator=(const MonitorLock&) = delete;

private:
    Monitor& monitor;
};
