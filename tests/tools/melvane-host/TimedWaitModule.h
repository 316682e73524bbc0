// The interface of the module that RealtimeProbeTest loads: it makes one
// wait with a time limit, by the C library function's name, on objects the
// test owns (their layout does not depend on the width of time_t).
#pragma once

#include <pthread.h>
#include <semaphore.h>

struct TimedWaitObjects
{
    pthread_mutex_t* heldMutex;     // locked by another thread
    pthread_rwlock_t* heldRwlock;   // write-locked by another thread
    pthread_cond_t* cond;           // never signalled
    pthread_mutex_t* condMutex;     // free: the module takes it (with a try-lock) around the wait
    sem_t* semaphore;               // at zero
};

// Calls the function named, with a time limit of that many milliseconds from
// now, on the clock the function measures it by. Returns the error the call
// gave (0 for none, a semaphore's errno), or -1 for an unknown name; sets
// limitReached to whether that clock had reached the limit when it returned.
using TimedWaitFunction = int (*) (const char* function, const TimedWaitObjects* objects, int milliseconds,
                                   bool* limitReached);
#define MELVANE_TIMED_WAIT_ENTRY "melvaneTimedWait"
