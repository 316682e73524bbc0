#include "RealtimeProbe.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

namespace realtimeprobe
{
bool available() { return false; }
bool setScope (const char*) { return false; }
void arm() {}
Counts disarm() { return {}; }
} // namespace realtimeprobe

#else

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <pthread.h>
#include <semaphore.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Every function of the probe that can be on the stack of a counted call
// lives in this section, so that the attribution can skip it.
#define PROBE_CODE __attribute__ ((section ("realtimeprobe_text"), noinline))
extern "C" const char __start_realtimeprobe_text[];
extern "C" const char __stop_realtimeprobe_text[];

namespace
{
bool isProbeCode (std::uintptr_t a) noexcept
{
    return a >= reinterpret_cast<std::uintptr_t> (__start_realtimeprobe_text)
        && a < reinterpret_cast<std::uintptr_t> (__stop_realtimeprobe_text);
}

// Initial-exec thread-local state of the program itself: reading it never
// allocates, even inside malloc.
__thread bool armed __attribute__ ((tls_model ("initial-exec"))) = false;
__thread long allocations __attribute__ ((tls_model ("initial-exec"))) = 0;
__thread long releases __attribute__ ((tls_model ("initial-exec"))) = 0;
__thread long locks __attribute__ ((tls_model ("initial-exec"))) = 0;

__thread bool inProbe __attribute__ ((tls_model ("initial-exec"))) = false;

// Address ranges of the loaded segments of one object.
struct Range
{
    std::uintptr_t start, end;
};
struct Ranges
{
    Range ranges[16];
    int count = 0;
    bool contains (std::uintptr_t a) const noexcept
    {
        for (int r = 0; r < count; ++r)
            if (a >= ranges[r].start && a < ranges[r].end)
                return true;
        return false;
    }
};
Ranges scopeRanges;     // the module counted
Ranges programRanges;   // the program itself (the host)
bool scoped = false;

// Which code made the call: the innermost frame that lies in the module or
// in the program, skipping the system libraries (the C and C++ runtimes
// allocate and lock on behalf of their callers) and the probe itself. So a
// host interface that the module calls back counts as the host's.
PROBE_CODE bool inScope() noexcept
{
    if (! scoped)
        return true;
    if (inProbe)
        return false;
    inProbe = true;
    void* frames[64];
    const int n = backtrace (frames, 64);
    bool found = false;
    for (int i = 0; i < n; ++i)
    {
        const auto a = reinterpret_cast<std::uintptr_t> (frames[i]);
        if (scopeRanges.contains (a))
        {
            found = true;
            break;
        }
        if (programRanges.contains (a) && ! isProbeCode (a))
            break;
    }
    inProbe = false;
    return found;
}

PROBE_CODE void countAllocation() noexcept { if (armed && inScope()) ++allocations; }
PROBE_CODE void countRelease() noexcept { if (armed && inScope()) ++releases; }
PROBE_CODE void countLock() noexcept { if (armed && inScope()) ++locks; }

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

bool setScope (const char* nameContains)
{
    scoped = false;
    scopeRanges.count = programRanges.count = 0;
    if (nameContains == nullptr || *nameContains == 0)
        return true;

    dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* data) -> int {
        const auto* wanted = static_cast<const char*> (data);
        const bool isProgram = info->dlpi_name == nullptr || info->dlpi_name[0] == 0;
        Ranges* target = isProgram && programRanges.count == 0 ? &programRanges
                       : (! isProgram && std::strstr (info->dlpi_name, wanted) != nullptr ? &scopeRanges : nullptr);
        if (target == nullptr)
            return 0;
        for (int i = 0; i < info->dlpi_phnum && target->count < 16; ++i)
            if (info->dlpi_phdr[i].p_type == PT_LOAD)
            {
                const auto start = (std::uintptr_t) (info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
                target->ranges[target->count++] = { start, start + (std::uintptr_t) info->dlpi_phdr[i].p_memsz };
            }
        return 0;
    }, const_cast<char*> (nameContains));

    // The unwinder loads itself on first use: let it do so now, not while counting.
    void* frames[4];
    backtrace (frames, 4);
    scoped = true;
    return scopeRanges.count > 0;
}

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

// The replacements are exported from the program (see RealtimeProbe.cmake),
// which builds everything else with hidden visibility.
#pragma GCC visibility push(default)

extern "C"
{
PROBE_CODE void* malloc (size_t size)
{
    countAllocation();
    return __libc_malloc (size);
}

PROBE_CODE void* calloc (size_t count, size_t size)
{
    countAllocation();
    return __libc_calloc (count, size);
}

PROBE_CODE void* realloc (void* p, size_t size)
{
    countAllocation();
    return __libc_realloc (p, size);
}

PROBE_CODE void* memalign (size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

PROBE_CODE void* aligned_alloc (size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

PROBE_CODE int posix_memalign (void** out, size_t alignment, size_t size)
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

PROBE_CODE void* valloc (size_t size)
{
    countAllocation();
    return __libc_valloc (size);
}

PROBE_CODE void* pvalloc (size_t size)
{
    countAllocation();
    return __libc_pvalloc (size);
}

PROBE_CODE void free (void* p)
{
    if (p != nullptr)
        countRelease();
    __libc_free (p);
}

PROBE_CODE int pthread_mutex_lock (pthread_mutex_t* m)
{
    static int (*real) (pthread_mutex_t*) = nullptr;
    countLock();
    return next (real, "pthread_mutex_lock") (m);
}

PROBE_CODE int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    static int (*real) (pthread_rwlock_t*) = nullptr;
    countLock();
    return next (real, "pthread_rwlock_rdlock") (l);
}

PROBE_CODE int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    static int (*real) (pthread_rwlock_t*) = nullptr;
    countLock();
    return next (real, "pthread_rwlock_wrlock") (l);
}

PROBE_CODE int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    static int (*real) (pthread_cond_t*, pthread_mutex_t*) = nullptr;
    countLock();
    return next (real, "pthread_cond_wait") (c, m);
}

PROBE_CODE int sem_wait (sem_t* s)
{
    static int (*real) (sem_t*) = nullptr;
    countLock();
    return next (real, "sem_wait") (s);
}
}

// The waits with a time limit. The C library offers each under one name per
// width of time_t: where time_t is 32 bits wide by default (32-bit x86),
// code built with 64-bit times (_TIME_BITS=64, as this project's 32-bit tree
// is) calls the __...64 forms, whose timespec is 64-bit, and other code
// (system libraries) the plain names. Each name is defined here under its
// own symbol (the headers would otherwise rename a plain definition to the
// 64-bit form) and forwards to the C library's function of the same name,
// so the caller's timespec reaches the function made for it unchanged. The
// time limit is passed through as an opaque pointer.
#define PROBE_TIMED_WAIT(id, symbol, params, args)              \
    extern "C" int id params __asm__ (symbol);                  \
    extern "C" PROBE_CODE int id params                         \
    {                                                           \
        static int (*real) params = nullptr;                    \
        countLock();                                            \
        return next (real, symbol) args;                        \
    }

// Every wait with a time limit, under the name prefix + name + suffix.
#define PROBE_TIMED_WAITS(id, prefix, suffix)                                                           \
    PROBE_TIMED_WAIT (id##_mutex_timedlock, prefix "pthread_mutex_timedlock" suffix,                    \
                      (pthread_mutex_t* m, const void* t), (m, t))                                      \
    PROBE_TIMED_WAIT (id##_mutex_clocklock, prefix "pthread_mutex_clocklock" suffix,                    \
                      (pthread_mutex_t* m, clockid_t clock, const void* t), (m, clock, t))              \
    PROBE_TIMED_WAIT (id##_rwlock_timedrdlock, prefix "pthread_rwlock_timedrdlock" suffix,              \
                      (pthread_rwlock_t* l, const void* t), (l, t))                                     \
    PROBE_TIMED_WAIT (id##_rwlock_timedwrlock, prefix "pthread_rwlock_timedwrlock" suffix,              \
                      (pthread_rwlock_t* l, const void* t), (l, t))                                     \
    PROBE_TIMED_WAIT (id##_rwlock_clockrdlock, prefix "pthread_rwlock_clockrdlock" suffix,              \
                      (pthread_rwlock_t* l, clockid_t clock, const void* t), (l, clock, t))             \
    PROBE_TIMED_WAIT (id##_rwlock_clockwrlock, prefix "pthread_rwlock_clockwrlock" suffix,              \
                      (pthread_rwlock_t* l, clockid_t clock, const void* t), (l, clock, t))             \
    PROBE_TIMED_WAIT (id##_cond_timedwait, prefix "pthread_cond_timedwait" suffix,                      \
                      (pthread_cond_t* c, pthread_mutex_t* m, const void* t), (c, m, t))                \
    PROBE_TIMED_WAIT (id##_cond_clockwait, prefix "pthread_cond_clockwait" suffix,                      \
                      (pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock, const void* t),          \
                      (c, m, clock, t))                                                                 \
    PROBE_TIMED_WAIT (id##_sem_timedwait, prefix "sem_timedwait" suffix,                                \
                      (sem_t* s, const void* t), (s, t))                                                \
    PROBE_TIMED_WAIT (id##_sem_clockwait, prefix "sem_clockwait" suffix,                                \
                      (sem_t* s, clockid_t clock, const void* t), (s, clock, t))

PROBE_TIMED_WAITS (probe, "", "")
#if defined(__TIMESIZE) && __TIMESIZE == 32
PROBE_TIMED_WAITS (probe_time64, "__", "64")
#endif

#pragma GCC visibility pop

#endif
