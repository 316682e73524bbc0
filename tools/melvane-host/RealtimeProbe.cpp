#include "RealtimeProbe.h"

#if defined(__SANITIZE_ADDRESS__)

namespace realtimeprobe
{
bool available() { return false; }
void arm() {}
Counts disarm() { return {}; }
} // namespace realtimeprobe

#else

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <cerrno>
#include <cstddef>
#include <ctime>

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void* __libc_valloc (size_t);
void* __libc_pvalloc (size_t);
void __libc_free (void*);
}

namespace
{
// Initial-exec thread-local state of the program itself: reading it never
// allocates, even inside malloc.
__thread bool armed __attribute__ ((tls_model ("initial-exec"))) = false;
__thread long allocations __attribute__ ((tls_model ("initial-exec"))) = 0;
__thread long releases __attribute__ ((tls_model ("initial-exec"))) = 0;
__thread long locks __attribute__ ((tls_model ("initial-exec"))) = 0;

inline void countAllocation() noexcept { if (armed) ++allocations; }
inline void countRelease() noexcept { if (armed) ++releases; }
inline void countLock() noexcept { if (armed) ++locks; }

// The next definition of a lock function (the C library's), looked up once.
template <typename Fn>
Fn next (Fn& cache, const char* name) noexcept
{
    if (cache == nullptr)
        cache = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
    return cache;
}
} // namespace

namespace realtimeprobe
{
bool available() { return true; }

void arm()
{
    allocations = releases = locks = 0;
    armed = true;
}

Counts disarm()
{
    armed = false;
    return { allocations, releases, locks };
}
} // namespace realtimeprobe

extern "C"
{
void* malloc (size_t size)
{
    countAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    countAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, size_t size)
{
    countAllocation();
    return __libc_realloc (p, size);
}

void* memalign (size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, size_t alignment, size_t size)
{
    countAllocation();
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr && size != 0)
        return ENOMEM;
    *out = p;
    return 0;
}

void* valloc (size_t size)
{
    countAllocation();
    return __libc_valloc (size);
}

void* pvalloc (size_t size)
{
    countAllocation();
    return __libc_pvalloc (size);
}

void free (void* p)
{
    if (p != nullptr)
        countRelease();
    __libc_free (p);
}

int pthread_mutex_lock (pthread_mutex_t* m)
{
    static int (*real) (pthread_mutex_t*) = nullptr;
    countLock();
    return next (real, "pthread_mutex_lock") (m);
}

int pthread_mutex_timedlock (pthread_mutex_t* m, const struct timespec* t)
{
    static int (*real) (pthread_mutex_t*, const struct timespec*) = nullptr;
    countLock();
    return next (real, "pthread_mutex_timedlock") (m, t);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    static int (*real) (pthread_rwlock_t*) = nullptr;
    countLock();
    return next (real, "pthread_rwlock_rdlock") (l);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    static int (*real) (pthread_rwlock_t*) = nullptr;
    countLock();
    return next (real, "pthread_rwlock_wrlock") (l);
}

int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    static int (*real) (pthread_cond_t*, pthread_mutex_t*) = nullptr;
    countLock();
    return next (real, "pthread_cond_wait") (c, m);
}

int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
{
    static int (*real) (pthread_cond_t*, pthread_mutex_t*, const struct timespec*) = nullptr;
    countLock();
    return next (real, "pthread_cond_timedwait") (c, m, t);
}

int sem_wait (sem_t* s)
{
    static int (*real) (sem_t*) = nullptr;
    countLock();
    return next (real, "sem_wait") (s);
}

int sem_timedwait (sem_t* s, const struct timespec* t)
{
    static int (*real) (sem_t*, const struct timespec*) = nullptr;
    countLock();
    return next (real, "sem_timedwait") (s, t);
}
}

#endif
