// Counts, on one thread at a time, what a real-time callback must never do:
// heap allocations and releases (malloc, calloc, realloc, the aligned
// allocators and free; operator new and delete end in them) and blocking
// lock calls (pthread mutex and read-write lock acquisitions, condition and
// semaphore waits, with or without a time limit, the latter under both the
// 32-bit-time and the 64-bit-time names where the C library has both;
// try-locks are not counted).
//
// The program that links RealtimeProbe.cpp (melvane_add_realtime_probe in
// cmake/RealtimeProbe.cmake, which also exports them) replaces these C
// library functions for the whole process, including modules it loads later;
// they forward to the C library and count only on a thread that armed the
// probe.
// Not available under AddressSanitizer or ThreadSanitizer, which own the
// allocator and the locks (available() then answers false and nothing is
// counted).
#pragma once

namespace realtimeprobe
{
struct Counts
{
    long allocations = 0;
    long releases = 0;
    long locks = 0;
};

bool available();

// Counts from now on only calls made from within the loaded object (a module
// the program loaded) whose file name contains nameContains: calls with a
// frame of that object on the calling thread's stack, whoever makes the call
// itself. Returns false when no such object is loaded. An empty name counts
// every call again. Call it before arming, off the audio thread.
bool setScope (const char* nameContains);

// Starts counting on the calling thread (from zero).
void arm();
// Stops counting on the calling thread and returns what it saw since arm.
Counts disarm();
} // namespace realtimeprobe
