// A module for RealtimeProbeTest: the waits with a time limit, compiled with
// the tree's own time_t (and, in the 32-bit tree, once more with the 32-bit
// time_t that system libraries are built with), so that each calls the C
// library under the name such code calls.
#include "TimedWaitModule.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace
{
timespec after (clockid_t clock, int milliseconds)
{
    timespec t {};
    clock_gettime (clock, &t);
    t.tv_sec += milliseconds / 1000;
    t.tv_nsec += (long) (milliseconds % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L)
    {
        ++t.tv_sec;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

bool reached (clockid_t clock, const timespec& limit)
{
    timespec now {};
    clock_gettime (clock, &now);
    return now.tv_sec > limit.tv_sec || (now.tv_sec == limit.tv_sec && now.tv_nsec >= limit.tv_nsec);
}

int semaphoreResult (int r) { return r == 0 ? 0 : errno; }
} // namespace

extern "C" __attribute__ ((visibility ("default"))) int melvaneTimedWait (const char* function, const TimedWaitObjects* o,
                                                                         int milliseconds, bool* limitReached)
{
    const auto is = [function] (const char* name) { return std::strcmp (function, name) == 0; };
    // The functions without "clock" in their names measure their limit by
    // the real-time clock; the others are given the monotonic clock.
    const clockid_t clock = std::strstr (function, "clock") != nullptr ? CLOCK_MONOTONIC : CLOCK_REALTIME;
    const timespec limit = after (clock, milliseconds);
    int r = -1;
    if (is ("pthread_mutex_timedlock"))
        r = pthread_mutex_timedlock (o->heldMutex, &limit);
    else if (is ("pthread_mutex_clocklock"))
        r = pthread_mutex_clocklock (o->heldMutex, clock, &limit);
    else if (is ("pthread_rwlock_timedrdlock"))
        r = pthread_rwlock_timedrdlock (o->heldRwlock, &limit);
    else if (is ("pthread_rwlock_timedwrlock"))
        r = pthread_rwlock_timedwrlock (o->heldRwlock, &limit);
    else if (is ("pthread_rwlock_clockrdlock"))
        r = pthread_rwlock_clockrdlock (o->heldRwlock, clock, &limit);
    else if (is ("pthread_rwlock_clockwrlock"))
        r = pthread_rwlock_clockwrlock (o->heldRwlock, clock, &limit);
    else if (is ("pthread_cond_timedwait") || is ("pthread_cond_clockwait"))
    {
        if (pthread_mutex_trylock (o->condMutex) != 0)
            return -1;
        r = is ("pthread_cond_timedwait") ? pthread_cond_timedwait (o->cond, o->condMutex, &limit)
                                          : pthread_cond_clockwait (o->cond, o->condMutex, clock, &limit);
        pthread_mutex_unlock (o->condMutex);
    }
    else if (is ("sem_timedwait"))
        r = semaphoreResult (sem_timedwait (o->semaphore, &limit));
    else if (is ("sem_clockwait"))
        r = semaphoreResult (sem_clockwait (o->semaphore, clock, &limit));
    else
        return -1;
    *limitReached = reached (clock, limit);
    return r;
}
