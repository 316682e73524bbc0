// The console host's real-time probe, linked and exported as in the host:
// every wait with a time limit that a module loaded at run time makes is
// counted as a blocking lock call, and lasts its whole time limit (the probe
// hands the caller's timespec on to the C library function made for it).
// In the 32-bit tree the module is built with 64-bit times, as the plug-in
// is, and once more with the 32-bit times that system libraries use.
#include "tools/melvane-host/RealtimeProbe.h"
#include "tools/melvane-host/TimedWaitModule.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Module
{
    const char* label;
    const char* path;
};

const Module modules[] = {
    { "built as the tree's modules are", MELVANE_TIMED_WAIT_MODULE },
#ifdef MELVANE_TIMED_WAIT_TIME32_MODULE
    { "built with a 32-bit time_t", MELVANE_TIMED_WAIT_TIME32_MODULE },
#endif
};

std::string fileName (const std::string& path) { return path.substr (path.find_last_of ('/') + 1); }
} // namespace

TEST (RealtimeProbe, CountsEveryWaitWithATimeLimitAndKeepsItsLimit)
{
    ASSERT_TRUE (realtimeprobe::available());

    pthread_mutex_t heldMutex = PTHREAD_MUTEX_INITIALIZER, condMutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_rwlock_t heldRwlock = PTHREAD_RWLOCK_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    sem_t semaphore;
    ASSERT_EQ (sem_init (&semaphore, 0, 0), 0);
    ASSERT_EQ (pthread_mutex_lock (&heldMutex), 0);
    ASSERT_EQ (pthread_rwlock_wrlock (&heldRwlock), 0);
    const TimedWaitObjects objects { &heldMutex, &heldRwlock, &cond, &condMutex, &semaphore };

    const char* const functions[] = {
        "pthread_mutex_timedlock",    "pthread_mutex_clocklock",    "pthread_rwlock_timedrdlock",
        "pthread_rwlock_timedwrlock", "pthread_rwlock_clockrdlock", "pthread_rwlock_clockwrlock",
        "pthread_cond_timedwait",     "pthread_cond_clockwait",     "sem_timedwait",
        "sem_clockwait",
    };
    for (const Module& module : modules)
    {
        SCOPED_TRACE (std::string ("the module ") + module.label);
        void* handle = dlopen (module.path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (handle, nullptr) << dlerror();
        const auto wait = reinterpret_cast<TimedWaitFunction> (dlsym (handle, MELVANE_TIMED_WAIT_ENTRY));
        ASSERT_NE (wait, nullptr) << dlerror();
        ASSERT_TRUE (realtimeprobe::setScope (fileName (module.path).c_str()));

        for (const char* function : functions)
        {
            SCOPED_TRACE (function);
            // A limit with a fraction of a second: a timespec read with the
            // wrong width of time_t loses it, and the wait ends early.
            int result = -1;
            bool limitReached = false;
            realtimeprobe::Counts counts;
            std::thread waiter ([&] {
                realtimeprobe::arm();
                result = wait (function, &objects, 150, &limitReached);
                counts = realtimeprobe::disarm();
            });
            waiter.join();
            EXPECT_EQ (result, ETIMEDOUT);
            EXPECT_TRUE (limitReached) << "the wait ended before its time limit";
            EXPECT_EQ (counts.locks, 1);
        }
        realtimeprobe::setScope ("");
        dlclose (handle);
    }

    pthread_rwlock_unlock (&heldRwlock);
    pthread_mutex_unlock (&heldMutex);
    sem_destroy (&semaphore);
}
