// The monitor on POSIX: a pthread mutex and condition variable.
#include "platform/Monitor.h"

#include <new>
#include <pthread.h>

// Holds the pthread objects behind one Monitor, made in the constructor and freed in the
// destructor.
struct MonitorSystem {
    pthread_mutex_t lock;
    pthread_cond_t changed;
};

Monitor::Monitor() : system(new MonitorSystem)
{
    // A failed init frees the block and throws bad_alloc, so a constructed Monitor has both
    // objects ready.
    if (pthread_mutex_init(&system->lock, nullptr) != 0) {
        delete system;
        throw std::bad_alloc();
    }
    // The mutex is already live here, so it is destroyed before the block is freed.
    if (pthread_cond_init(&system->changed, nullptr) != 0) {
        pthread_mutex_destroy(&system->lock);
        delete system;
        throw std::bad_alloc();
    }
}

Monitor::~Monitor()
{
    pthread_cond_destroy(&system->changed);
    pthread_mutex_destroy(&system->lock);
    delete system;
}

void Monitor::Lock()
{
    pthread_mutex_lock(&system->lock);
}

void Monitor::Unlock()
{
    pthread_mutex_unlock(&system->lock);
}

void Monitor::Wait()
{
    // The caller must hold Lock; the wait drops the mutex and retakes it before returning, and may
    // wake with nothing changed.
    pthread_cond_wait(&system->changed, &system->lock);
}

void Monitor::WakeAll()
{
    pthread_cond_broadcast(&system->changed);
}
